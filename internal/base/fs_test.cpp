/*
 * Runs the atomic write and the plain read of base/fs.h against real files. Tests on the fixture
 * get a fresh folder under /tmp, removed afterwards; the power-cut test watches a folder of its
 * own and checks the states reported for it. Leftovers are found by listing the target's folder,
 * because the random suffix of a temporary name cannot be predicted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/power_cut/power_cut.h"
#include "base/test_temp_dir.h"

namespace vv::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/vv-fs-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Names in p's folder that start with p's name + ".tmp".
std::vector<std::string> temporaryFiles(const std::string& p) {
  std::filesystem::path path(p);
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    std::string name = e.path().filename().string();
    // For "token" this finds both a bare "token.tmp" and a name like "token.tmp-a1B2c3".
    if (name.starts_with(path.filename().string() + ".tmp")) out.push_back(name);
  }
  return out;
}

mode_t modeOf(const std::string& p) {
  struct stat st{};
  // lstat does not follow a link at p. If it fails, the zeroed st yields mode 0, which cannot pass
  // for 0600.
  lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(FsTest, WritesPrivatelyAndReplaces) {
  std::string p = dir_ + "/config.json";
  ASSERT_TRUE(WriteFileAtomic(p, "one"));
  ASSERT_TRUE(WriteFileAtomic(p, "two"));
  EXPECT_EQ(*ReadFile(p), "two");
  EXPECT_EQ(modeOf(p), 0600u);
  EXPECT_TRUE(temporaryFiles(p).empty());
}

// A power cut at any moment of a write leaves the old content or the new one
// (never an empty or partial file), and once the write returns, the new one.
TEST(AtomicWritePowerCut, LeavesTheOldOrTheNewContentAndAfterTheWriteTheNew) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
  };
  for (const Case& c : {Case{"first write", std::nullopt}, Case{"replacing a file", "old settings"}}) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    std::string p = dir / "config.json";
    if (c.before) {
      ASSERT_TRUE(WriteFileAtomic(p, *c.before));
    }
    // Watching starts after the old content is written, so only the second write is observed.
    auto cut = test_support::PowerCut::Watch(dir.path());
    ASSERT_TRUE(WriteFileAtomic(p, "new settings"));
    for (const test_support::FolderState& state : cut->States()) {
      auto file = state.find("config.json");
      // A missing file becomes nullopt, which equals c.before for a first write but fails when a
      // file is being replaced.
      std::optional<std::string> left = file == state.end() ? std::nullopt : file->second;
      EXPECT_TRUE(left == c.before || left == "new settings") << "a power cut leaves " << (left ? "\"" + *left + "\"" : "no file");
    }
    EXPECT_EQ(cut->Now()["config.json"], std::optional<std::string>("new settings"));
  }
}

TEST_F(FsTest, LeftoverTemporaryNamesAreNeitherUsedNorFollowed) {
  std::string target = dir_ + "/elsewhere";
  ASSERT_TRUE(WriteFileAtomic(target, "untouched"));
  std::string p = dir_ + "/token";
  // Writing through this link would change "elsewhere"; the write picks a longer, unique name
  // instead.
  ASSERT_EQ(symlink(target.c_str(), (p + ".tmp").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(p, "secret"));
  EXPECT_EQ(*ReadFile(p), "secret");
  EXPECT_EQ(modeOf(p), 0600u);
  EXPECT_EQ(*ReadFile(target), "untouched");
  // Only the planted link remains, since the write's own temporary file was renamed to "token".
  EXPECT_EQ(temporaryFiles(p), std::vector<std::string>{"token.tmp"});
}

TEST_F(FsTest, FailedRenameKeepsTheOldFile) {
  std::string p = dir_ + "/sub";
  std::filesystem::create_directories(p + "/child");  // a non-empty directory cannot be replaced by a file
  // The temporary file sits beside p, not inside it, so the rename is the first step to fail.
  auto r = WriteFileAtomic(p, "data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("rename"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(p + "/child"));
  EXPECT_TRUE(temporaryFiles(p).empty());
}

TEST_F(FsTest, ReadReportsMissingFiles) {
  auto r = ReadFile(dir_ + "/none");
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotExist(r.error()));
  // ErrnoText lowers the first letter of the system's text, hence "no".
  EXPECT_NE(r.error().Message().find("no such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace vv::fs
