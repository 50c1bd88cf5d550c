#include "update/archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "update/test_support.h"

namespace vv::update {
namespace {

using namespace testing;
namespace stdfs = std::filesystem;

class Archive : public ::testing::Test {
 protected:
  TempDir dir;

  // Writes entries as an archive named name and unpacks it into a fresh folder.
  Result<std::string> unpack(const std::vector<Entry>& entries, const std::string& name = "r.tar.gz") {
    WriteArchive(dir / name, entries);
    // The counter gives out-1, out-2 and so on, because ExtractSingleFolder expects an empty
    // folder and a refused archive may leave part of its content behind.
    std::string dest = dir / ("out-" + std::to_string(++n_));
    stdfs::create_directory(dest);
    return ExtractSingleFolder(dir / name, dest);
  }

 private:
  int n_ = 0;
};

TEST_F(Archive, UnpacksOneFolder) {
  for (const char* name : {"r.tar.gz", "r.zip"}) {
    // "./rel/notes.txt" loses its "." part, so its first component is "rel" like the others and
    // the archive still counts as one folder.
    auto root = unpack({Dir("rel/"), File("rel/bin/prog", "#!/bin/sh\n", 0755), File("./rel/notes.txt", "hi")}, name);
    ASSERT_TRUE(root) << name << ": " << root.error().Message();
    EXPECT_EQ(stdfs::path(*root).filename(), "rel");
    EXPECT_EQ(ReadFile(*root + "/notes.txt"), "hi");
    EXPECT_EQ(stdfs::status(*root + "/bin/prog").permissions() & stdfs::perms::owner_exec, stdfs::perms::owner_exec);
  }
  // The folder itself need not be listed.
  auto implicit = unpack({File("rel/a", "1")});
  // "rel/a" has two components, which is enough to mark the top as a folder.
  ASSERT_TRUE(implicit) << implicit.error().Message();
}

// Nobody but the owner may change an installed release, whatever modes the
// archive asks for.
TEST_F(Archive, InstalledFilesAreWritableByTheOwnerOnly) {
  ::umask(0);
  Entry wideOpen = Dir("rel/sub/");
  wideOpen.perm = 0777;
  auto root = unpack({Dir("rel/"), wideOpen, File("rel/prog", "#!/bin/sh\n", 06777), File("rel/sub/data", "x", 0666)});
  ::umask(022);
  ASSERT_TRUE(root) << root.error().Message();
  auto mode = [](const std::string& p) { return static_cast<unsigned>(stdfs::status(p).permissions()); };
  EXPECT_EQ(mode(*root + "/prog"), 0755u);
  EXPECT_EQ(mode(*root + "/sub/data"), 0644u);
  EXPECT_EQ(mode(*root + "/sub"), 0755u);
}

TEST_F(Archive, RefusesWhatLeavesTheFolder) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* error;
  };
  // A lone file is refused only after the loop, when no entry has shown the top to be a folder. In
  // the chained case the first link ends the run, so "top/out" is never reached.
  const Case cases[] = {
      {"nothing", {}, "archive holds no entries"},
      {"two folders", {File("a/x", "1"), File("b/y", "2")}, "archive holds more than one top-level entry"},
      {"a folder and a file", {Dir("a/"), File("readme", "2")}, "archive holds more than one top-level entry"},
      {"only a file", {File("prog", "1")}, "archive's top-level entry \"prog\" is not a folder"},
      {"dot-dot", {Dir("a/"), File("a/../../x", "1")}, "archive entry \"a/../../x\" leaves the release folder"},
      {"leading dot-dot", {File("../x", "1")}, "archive entry \"../x\" leaves the release folder"},
      {"absolute", {File("/tmp/x", "1")}, "archive entry \"/tmp/x\" leaves the release folder"},
      // No links at all: each link may look harmless alone, yet chained
      // ones reach outside, and one may stand in for the program.
      {"link inside", {Dir("a/"), File("a/x", "1"), Symlink("a/l", "x")}, "archive entry \"a/l\" is a link"},
      {"chained links", {Dir("top/"), Dir("top/d/"), Symlink("top/d/up", ".."), Symlink("top/out", "d/up/../../etc")},
       "archive entry \"top/d/up\" is a link"},
      {"absolute link", {Dir("a/"), Symlink("a/l", "/etc/passwd")}, "archive entry \"a/l\" is a link"},
      {"hard link", {Dir("a/"), File("a/x", "1"), {Entry::Hardlink, "a/h", "a/x"}}, "archive entry \"a/h\" is a link"},
      {"device", {Dir("a/"), {Entry::CharDevice, "a/null", ""}}, "archive entry \"a/null\" is a device or special file"},
      {"fifo", {Dir("a/"), {Entry::Fifo, "a/p", ""}}, "archive entry \"a/p\" is a device or special file"},
  };
  for (const auto& c : cases) {
    auto r = unpack(c.entries);
    ASSERT_FALSE(r) << c.what;
    // The whole message is compared, so a case refused for some other reason fails.
    EXPECT_EQ(r.error().Message(), c.error) << c.what;
  }
  // Both dot-dot cases would land here: from "out-N", "a/../../x" climbs to the folder above it.
  EXPECT_FALSE(stdfs::exists(dir / "x")) << "nothing may be written beside the destination";
  auto notAnArchive = ExtractSingleFolder("/nonexistent.tgz", dir.path());
  EXPECT_FALSE(notAnArchive);
}

}  // namespace
}  // namespace vv::update
