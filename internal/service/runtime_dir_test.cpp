/*
 * Runs RuntimeDir against real folders below a temporary home, steering it through the
 * environment. The fixture supplies folders of a chosen mode and the fallback path to expect. The
 * tests then compare the returned path and the modes on disk.
 */
#include "service/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/test_home.h"

namespace vv::service {
namespace {

namespace fsys = std::filesystem;

// The mask drops the file type bits, so the result compares directly with values such as 0700.
mode_t modeOf(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class RuntimeDirTest : public ::testing::Test {
 protected:
  std::string made(const std::string& name, mode_t mode) {
    std::string dir = home.root() + "/" + name;
    // Created first and given its mode afterwards, because the process umask would otherwise cut
    // bits from it.
    fsys::create_directories(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
  }
  // Equals RuntimeDir's second choice only while XDG_STATE_HOME names the "state" folder under the
  // temporary root.
  std::string fallback() const { return home.root() + "/state/VedaduVevad/run"; }
  config::testing::TempHome home;
};

TEST_F(RuntimeDirTest, APrivateXdgRuntimeDirIsUsed) {
  std::string run = made("run", 0700);
  home.set("XDG_RUNTIME_DIR", run);
  EXPECT_EQ(RuntimeDir(), run);
  EXPECT_FALSE(fsys::exists(fallback()));
}

TEST_F(RuntimeDirTest, AnythingElseFallsBackToAPrivateFolderInTheHome) {
  std::string open = made("open", 0755);
  std::string target = made("target", 0700);
  fsys::create_directory_symlink(target, home.root() + "/link");
  // Unset, empty, relative, too open, a link and a missing folder each fail a different condition.
  // The link's target is private, so only the link itself can be the reason. From the second pass
  // on the fallback exists already, which covers the EEXIST path.
  for (std::optional<std::string> xdg :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("run"),
        std::optional<std::string>(open), std::optional<std::string>(home.root() + "/link"),
        std::optional<std::string>(home.root() + "/missing")}) {
    home.set("XDG_RUNTIME_DIR", xdg);
    auto dir = RuntimeDir();
    ASSERT_TRUE(dir) << xdg.value_or("(unset)") << ": " << dir.error().Message();
    EXPECT_EQ(*dir, fallback()) << xdg.value_or("(unset)");
    EXPECT_EQ(modeOf(*dir), 0700u);
  }
  EXPECT_EQ(modeOf(open), 0755u) << "someone else's folder is left as it was";
}

TEST_F(RuntimeDirTest, OurOwnFallbackIsClosedUpWhenTooOpen) {
  home.set("XDG_RUNTIME_DIR", std::nullopt);
  fsys::create_directories(fallback());
  ::chmod(fallback().c_str(), 0777);
  // 0777 leaves 077 under the mask, so the chmod branch must run before checkPrivate can pass.
  EXPECT_EQ(RuntimeDir(), fallback());
  EXPECT_EQ(modeOf(fallback()), 0700u);
}

TEST_F(RuntimeDirTest, FoldersOfAnotherAccountAreNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const uid_t other = 65534;
  // Mode 0700 leaves the owner as the sole ground for refusal.
  std::string theirs = made("theirs", 0700);
  ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
  home.set("XDG_RUNTIME_DIR", theirs);
  EXPECT_EQ(RuntimeDir(), fallback());

  ::rmdir(fallback().c_str());
  // Remade because the call above created it for the current user. With another owner the chmod
  // branch is skipped and checkPrivate refuses.
  ASSERT_EQ(::mkdir(fallback().c_str(), 0700), 0);
  ASSERT_EQ(::chown(fallback().c_str(), other, other), 0);
  auto refused = RuntimeDir();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "runtime folder " + fallback() + " is not private to this user");
}

TEST_F(RuntimeDirTest, NoHomeNoFolder) {
  home.set("XDG_RUNTIME_DIR", std::nullopt);
  home.set("XDG_STATE_HOME", std::nullopt);
  home.set("HOME", std::nullopt);
  auto dir = RuntimeDir();
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().Message().find("home folder is unknown"), std::string::npos);
}

}  // namespace
}  // namespace vv::service
