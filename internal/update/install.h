#pragma once
// Where an update goes: the unpacked release folder that the running program
// lives in (directly or in a folder below it), recognised by the marker file
// that only the release packages carry. The new release is prepared in a private folder beside it and
// swapped in with one rename, so that a crash at any moment leaves a
// complete program in place.
#include <functional>
#include <string>

#include "base/error.h"
#include "service/autostart.h"
#include "update/content.h"
#include "update/manifest.h"

namespace vv::update {

using service::kReleaseMarker;
// Prefix of the private folders beside the release folder that hold a
// download in progress or, after the swap, the replaced release.
inline constexpr const char* kStagingPrefix = ".vedadu-vevad-update-";

struct Installation {
  std::string folder;   // the release folder, absolute
  std::string program;  // the running program inside it: "vedadu-vevad" or "bin/vedadu-vevad"
};

// The running program's path as it was when the program started; "" when unknown.
std::string ExecutablePath();

// The installation of the program at exePath, or why it cannot update itself.
Result<Installation> FindInstallation(const std::string& exePath);

// A new private (0700) folder beside the release folder.
Result<std::string> MakeStaging(const Installation& inst);

// Builds the new release folder inside staging from the verified download:
// an archive is unpacked (one top-level folder); a program goes into a copy
// of the current folder in place of the running one. The result must hold
// the program and the marker, both plain files.
Result<std::string> PrepareRelease(const Installation& inst, const std::string& staging,
                                   const std::string& download, Content content);

// Flushes every file and folder below folder, and folder itself, to disk,
// so that a power cut after the swap cannot leave empty files behind.
Result<> SyncTree(const std::string& folder);

struct SwapOptions {
  // Tests: the two-rename fallback of file systems without an atomic
  // exchange, and a call between its two renames.
  bool twoRenames = false;
  std::function<void()> betweenRenames;
};

// Puts newFolder in the release folder's place in one step and flushes the
// change to disk; the replaced release ends up at newFolder's path, where
// it stays (the way back) until RemoveLeftovers. Called again with the same
// folder, it puts the replaced release back.
Result<> SwapIn(const Installation& inst, const std::string& newFolder, const SwapOptions& options = {});

// The swap in system calls alone, for a forked copy of a threaded program
// (the update's watcher): newFolder and folder trade places in one
// exchange, or by two renames where the file system has none (folder to
// aside, newFolder into its place, aside to newFolder's path; the first put
// back should the second fail), and both parent folders are synced.
struct SwapPaths {
  const char *folder, *newFolder, *aside, *parent, *newParent;
};
struct SwapFailure {
  int err = 0;  // 0: swapped and on the disk
  const char* op = nullptr;
  const char* path = nullptr;
};
SwapFailure SwapFolders(const SwapPaths& paths, bool twoRenames, void (*betweenRenames)(void*) = nullptr,
                        void* arg = nullptr);

// Syncs the names in a folder (renames, new files) to disk, in system calls
// alone; 0 or the errno.
int SyncFolder(const char* path);

// Where the fallback keeps the replaced release between its two renames.
std::string SwapAsidePath(const std::string& newFolder);

// Removes staging folders beside the release folder: replaced releases and
// downloads that never finished. Only the program that now runs from the
// release folder calls it, at start.
void RemoveLeftovers(const Installation& inst);

}  // namespace vv::update
