/*
 * Runs the file helpers in a fresh directory per test, removed afterwards. Besides content and
 * mode, the write tests look for stray ".tmp" names, to show that success and failure both clean
 * up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"

namespace vv::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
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
    if (name.starts_with(path.filename().string() + ".tmp")) out.push_back(name);
  }
  return out;
}

mode_t modeOf(const std::string& p) {
  struct stat st{};
  // lstat reports on the name itself, so a symbolic link would not pass for the file it points to.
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

TEST_F(FsTest, LeftoverTemporaryNamesAreNeitherUsedNorFollowed) {
  std::string target = dir_ + "/elsewhere";
  ASSERT_TRUE(WriteFileAtomic(target, "untouched"));
  std::string p = dir_ + "/token";
  // Plants a link at the bare ".tmp" name. The writer's own names go on with "-" and six generated
  // characters, so it neither opens nor replaces this one.
  ASSERT_EQ(symlink(target.c_str(), (p + ".tmp").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(p, "secret"));
  EXPECT_EQ(*ReadFile(p), "secret");
  EXPECT_EQ(modeOf(p), 0600u);
  EXPECT_EQ(*ReadFile(target), "untouched");
  // Only the planted link remains; the writer's temporary file became "token".
  EXPECT_EQ(temporaryFiles(p), std::vector<std::string>{"token.tmp"});
}

TEST_F(FsTest, FailedRenameKeepsTheOldFile) {
  std::string p = dir_ + "/sub";
  std::filesystem::create_directories(p + "/child");  // a non-empty directory cannot be replaced by a file
  // Writing and syncing succeed and the rename fails, so a complete temporary file exists and must
  // be removed.
  auto r = WriteFileAtomic(p, "data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("rename"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(p + "/child"));
  EXPECT_TRUE(temporaryFiles(p).empty());
}

TEST_F(FsTest, ReadReportsMissingFiles) {
  auto r = ReadFile(dir_ + "/none");
  ASSERT_FALSE(r);
  // Checks the errno payload; the next line checks the text, with its first letter lowered by
  // ErrnoText.
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_NE(r.error().Message().find("no such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace vv::fs
