#pragma once
// For tests: what a folder would hold after a power cut. A killed process
// leaves its writes in the page cache, so only a lost power shows whether
// the syncs are where they must be. While a PowerCut watches a folder, it
// notes every fsync and fdatasync of a file or folder inside it (in this
// process, whichever library calls them), and keeps the folder as the disk
// holds it: a file's content as of its last sync, a folder's names as of the
// folder's last sync. Everything in the folder when the watch begins counts
// as on the disk. What was written, renamed or created and not yet synced is
// lost, the strictest case that POSIX allows.
//
// A test program links vv_power_cut (vv_package(... TEST_DEPS vv_power_cut));
// it stands in for the C library's sync and file creation calls, which only
// pass through while nothing is watched. Symbolic links are left out.
//
//   auto cut = PowerCut::Watch(dir);
//   ... the code under test writes in dir ...
//   for (const FolderState& s : cut->States()) ... every state a power cut
//                                              could have left, oldest first
//   cut->Now()          the state a power cut now would leave
//   PowerCut::Restore(cut->Now(), other)  writes it into an empty folder, to
//                                         open it with the code under test
//
// One watch at a time per process.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv::test_support {

// A folder's content by path relative to it ("a", "sub", "sub/b"): a file's
// bytes, or nullopt for a folder.
using FolderState = std::map<std::string, std::optional<std::string>>;

class PowerCut {
 public:
  static std::unique_ptr<PowerCut> Watch(const std::string& folder);
  ~PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // The state when the watch began, then one after every sync since.
  std::vector<FolderState> States() const;
  FolderState Now() const;

  // Creates the files and folders of state inside folder (which exists).
  static void Restore(const FolderState& state, const std::string& folder);

 private:
  PowerCut() = default;
};

}  // namespace vv::test_support
