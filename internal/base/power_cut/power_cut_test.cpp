/*
 * Checks the power cut recorder by really writing, renaming and syncing files in a temporary
 * folder and comparing the state it would leave. One helper writes a file with or without a sync,
 * the other syncs a folder's names. Each case's result then goes through Restore and a second
 * watch, so recording and writing back are held to the same expected state.
 */
#include "base/power_cut/power_cut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/test_temp_dir.h"

namespace vv::test_support {
namespace {

// With sync set, only the content is kept; the folder's entry for path needs syncFolder as well.
void write(const std::string& path, const std::string& text, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (sync) {
    ASSERT_EQ(::fsync(fd), 0);
  }
  ::close(fd);
}

void syncFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::fdatasync(fd), 0);
  ::close(fd);
}

// What the recorder keeps of each kind of step: the rules that the tests of
// crash safety rely on. Each case starts from a folder holding "release/"
// (with "program": "v1") and "settings": "old".
TEST(PowerCut, KeepsOnlyWhatWasSynced) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> steps;
    FolderState left;
  };
  const FolderState untouched{{"release", std::nullopt}, {"release/program", "v1"}, {"settings", "old"}};
  const Case cases[] = {
      {"a write that was not synced", [](auto& d) { write(d + "/settings", "new", false); }, untouched},
      {"a synced write", [](auto& d) { write(d + "/settings", "new", true); },
       {{"release", std::nullopt}, {"release/program", "v1"}, {"settings", "new"}}},
      {"a new synced file in a folder that was not synced", [](auto& d) { write(d + "/extra", "x", true); },
       untouched},
      {"a new file not synced in a synced folder",
       [](auto& d) {
         // The folder's sync records the name extra, but the file's content was never synced, so
         // it is left empty.
         write(d + "/extra", "x", false);
         syncFolder(d);
       },
       {{"extra", ""}, {"release", std::nullopt}, {"release/program", "v1"}, {"settings", "old"}}},
      {"a rename over a file, the folder not synced",
       [](auto& d) {
         // The sync keeps "new" under the identity of the temporary file, while the folder's last
         // synced names still lead settings to the old file.
         write(d + "/settings.tmp", "new", true);
         ASSERT_EQ(::rename((d + "/settings.tmp").c_str(), (d + "/settings").c_str()), 0);
       },
       untouched},
      // The file system hands the freed number of "settings" to the next
      // new file: that file's content is not the old name's.
      {"a file removed and a new one synced, the folder not synced",
       [](auto& d) {
         ASSERT_EQ(::unlink((d + "/settings").c_str()), 0);
         write(d + "/other", "x", true);
       },
       untouched},
      {"a folder exchanged for a synced new one, the parent synced",
       [](auto& d) {
         ASSERT_EQ(::mkdir((d + "/next").c_str(), 0700), 0);
         write(d + "/next/program", "v2", true);
         syncFolder(d + "/next");
         // The exchange swaps the names and not the folders behind them, so one sync of the parent
         // records both: release leads to v2 and next to v1.
         ASSERT_EQ(::renameat2(AT_FDCWD, (d + "/next").c_str(), AT_FDCWD, (d + "/release").c_str(), RENAME_EXCHANGE),
                   0);
         syncFolder(d);
       },
       {{"next", std::nullopt}, {"next/program", "v1"}, {"release", std::nullopt}, {"release/program", "v2"},
        {"settings", "old"}}},
      {"a new folder renamed in whose own names were never synced",
       [](auto& d) {
         ASSERT_EQ(::mkdir((d + "/next").c_str(), 0700), 0);
         write(d + "/next/program", "v2", true);
         ASSERT_EQ(::rename((d + "/release").c_str(), (d + "/previous").c_str()), 0);
         ASSERT_EQ(::rename((d + "/next").c_str(), (d + "/release").c_str()), 0);
         // This records release as the new folder, for which no names are stored, so program is
         // missing although its content was synced.
         syncFolder(d);
       },
       {{"previous", std::nullopt}, {"previous/program", "v1"}, {"release", std::nullopt}, {"settings", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "release").c_str(), 0700), 0);
    write(dir / "release/program", "v1", false);
    write(dir / "settings", "old", false);
    auto cut = PowerCut::Watch(dir.path());
    c.steps(dir.path());
    EXPECT_EQ(cut->Now(), c.left);

    // The state is copied before the reset, which frees the recording; the reset must come before
    // the next Watch, which throws while another watch exists.
    FolderState left = cut->Now();
    cut.reset();
    TempDir restored;
    PowerCut::Restore(left, restored.path());
    auto again = PowerCut::Watch(restored.path());
    EXPECT_EQ(again->Now(), c.left) << "restored as it was left";
  }
}

}  // namespace
}  // namespace vv::test_support
