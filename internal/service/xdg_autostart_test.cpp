/*
 * Checks the autostart entry from the quoting of one argument up to the file on disk and the
 * status drawn from it. The ExecArg tests call the free functions alone. The fixture tests go
 * through XdgAutostart in a temporary home, where EnableApp writes the entry that Status and
 * DisableApp then find by the same path.
 */
#include "service/xdg_autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "config/config.h"
#include "config/test_home.h"
#include "lock/lock.h"
#include "lock/other_process.h"

namespace vv::service {
namespace {

namespace fsys = std::filesystem;

// The marker text lets a comparison fail with a readable message when the file is absent.
std::string readFile(const std::string& path) {
  auto r = fs::ReadFile(path);
  return r ? *r : "<missing>";
}

// Tells a file left alone from one replaced by a new file with equal text, which reading it could
// not.
ino_t inode(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(ExecArg, QuotesAndEscapesByTheDesktopEntryRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/usr/bin/vedadu-vevad", "/usr/bin/vedadu-vevad"},
      {"/opt/Vedadu Vevad/vedadu-vevad", "\"/opt/Vedadu Vevad/vedadu-vevad\""},
      {"/opt/a$b`c\"d\\e", "\"/opt/a\\$b\\`c\\\"d\\\\e\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/100% sure/%u", "\"/opt/100%% sure/%%u\""},
      {"/opt/caf\xc3\xa9/x", "/opt/caf\xc3\xa9/x"},
      {"", "\"\""},
  };
  // A percent sign is doubled with or without quotes but does not call for them: "100%" stays
  // bare, while the space in "100% sure" brings the quotes. The empty argument needs them to
  // remain an argument at all.
  for (const auto& c : cases) EXPECT_EQ(execArg(c.in), c.want) << c.in;
}

TEST(ExecArg, PathsNoEntryCanHoldAreRefusedWithAReason) {
  // The tab is refused as well, although escapeValue has an escape for it: checkExecPath rejects
  // every byte below 0x20.
  for (std::string bad : {"/opt/a\nb/vedadu-vevad", "/opt/a\rb/vedadu-vevad", "/opt/a\tb/x", "/opt/\x7f/x"}) {
    auto r = checkExecPath(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().Message().find("line break"), std::string::npos) << r.error().Message();
  }
  EXPECT_TRUE(checkExecPath("/opt/100% sure/vedadu-vevad"));
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  config::testing::TempHome home;
  XdgAutostart xdg;
};

TEST_F(XdgAutostartTest, EntryTextIsExactAndWrittenOnce) {
  // The path holds one backslash; execArg makes it two and escapeValue four, spelled as eight in
  // the expected literal.
  ASSERT_TRUE(xdg.EnableApp("/opt/Vedadu Vevad/vedadu-vevad\\x"));
  EXPECT_EQ(xdg.entryPath(), home.configHome() + "/autostart/io.corvathis.agent.desktop");
  // The backslash is escaped once by the quoting and once more as a string value.
  EXPECT_EQ(readFile(xdg.entryPath()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vedadu Vevad\n"
            "Comment=Orvena printing and card payments\n"
            "Exec=\"/opt/Vedadu Vevad/vedadu-vevad\\\\\\\\x\" --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  struct stat st{};
  ::stat(xdg.entryPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  ino_t before = inode(xdg.entryPath());
  ASSERT_TRUE(xdg.EnableApp("/opt/Vedadu Vevad/vedadu-vevad\\x"));
  EXPECT_EQ(inode(xdg.entryPath()), before) << "an unchanged entry is not rewritten";
}

TEST_F(XdgAutostartTest, RefusedPathWritesNoEntry) {
  auto r = xdg.EnableApp("/opt/two\nlines/vedadu-vevad");
  ASSERT_FALSE(r);
  // The quoted path shows the line break as a backslash and an n, so the message itself stays on
  // one line.
  EXPECT_NE(r.error().Message().find("\"/opt/two\\nlines/vedadu-vevad\""), std::string::npos) << r.error().Message();
  EXPECT_FALSE(fsys::exists(xdg.entryPath()));
  EXPECT_EQ(xdg.Status(), kNotInstalled);
}

TEST_F(XdgAutostartTest, ReplacesTheCommandLineEditionsEntry) {
  fsys::create_directories(home.configHome() + "/autostart");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // EnableApp compares it.
  std::ofstream(xdg.entryPath()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/vedadu-vevad-cli run\n";
  ASSERT_TRUE(xdg.EnableApp("/usr/bin/vedadu-vevad"));
  EXPECT_EQ(readFile(xdg.entryPath()), DesktopEntryText("/usr/bin/vedadu-vevad"));
}

TEST_F(XdgAutostartTest, StatusFollowsTheEntryAndTheLock) {
  EXPECT_EQ(xdg.Status(), kNotInstalled);
  EXPECT_TRUE(xdg.DisableApp()) << "nothing to remove is fine";

  ASSERT_TRUE(xdg.EnableApp("/usr/bin/vedadu-vevad"));
  EXPECT_EQ(xdg.Status(), kInstalledNotRunning);

  auto dir = config::Dir();
  ASSERT_TRUE(dir);
  {
    // Lives only to the end of the block, so the status after it must see the lock free again.
    lock::testing::OtherProcessHolding other(*dir);
    EXPECT_EQ(xdg.Status(), kRunning);
  }
  EXPECT_EQ(xdg.Status(), kInstalledNotRunning);
  auto mine = lock::Acquire(*dir);
  ASSERT_TRUE(mine) << "the status check must not keep the lock";
  EXPECT_EQ(xdg.Status(), kRunning) << "held by this very process";
  (*mine)();

  // With the entry gone, Status answers before it looks at the lock.
  ASSERT_TRUE(xdg.DisableApp());
  EXPECT_EQ(xdg.Status(), kNotInstalled);
}

TEST_F(XdgAutostartTest, OnlyInstalledCopiesAreInstallable) {
  std::string release = home.root() + "/vedadu-vevad-1.0-linux-amd64";
  fsys::create_directories(release + "/bin");
  // An empty marker will do, since Installable tests only that it exists. The program files need
  // not exist either.
  std::ofstream(release + "/" + kReleaseMarker) << "";
  std::string loose = home.root() + "/build/bin";
  fsys::create_directories(loose);

  EXPECT_TRUE(xdg.Installable("/usr/bin/vedadu-vevad"));
  EXPECT_TRUE(xdg.Installable(release + "/vedadu-vevad"));
  // Here the marker is found in the parent of the program's folder, the second place looked at.
  EXPECT_TRUE(xdg.Installable(release + "/bin/vedadu-vevad"));
  EXPECT_FALSE(xdg.Installable(loose + "/vedadu-vevad"));
  EXPECT_FALSE(xdg.Installable("/usr/local/bin/vedadu-vevad"));
}

}  // namespace
}  // namespace vv::service
