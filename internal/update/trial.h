#pragma once
// The trial of a new release. A release that passed every check can still
// die as it starts (a missing library, an abort before main, a hang): the
// program that would notice is the one that died. So the old program forks
// a watcher and replaces itself with the new program as it lies in its
// staging folder; the release folder keeps the previous release. The
// watcher outlives the exec: when the new program says it works
// (ConfirmStarted) it swaps the new release into the release folder and
// leaves; when the new program ends first, or has not said so within the
// limit, it ends it, adds the new version to the rejected ones and starts
// the previous release again with the old program's arguments, hand-over
// and listening socket. Until the confirmation nothing in the release
// folder has changed, so a power cut during the trial, too, leaves the
// previous release to start.
//
// Between fork and exec the watcher may only make system calls (the old
// program has other threads, whose locks a fork copies as they were):
// everything it needs is prepared before the fork.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "update/install.h"
#include "update/restart.h"

namespace vv::update {

// The descriptor the new program confirms its start on.
inline constexpr const char* kReadyVariable = "VV_READY_FD";
// The new program's path once its release is swapped in: where it belongs
// while it still runs from its staging folder.
inline constexpr const char* kReleaseProgramVariable = "VV_RELEASE_PROGRAM";
// Set for the previous release started again: "VERSION\nREASON".
inline constexpr const char* kFailedTrialVariable = "VV_UPDATE_FAILED";
inline constexpr std::chrono::seconds kTrialLimit{60};

struct TrialPlan {
  Installation installation;
  std::string staged;   // the new release folder, swapped in once confirmed
  std::string version;  // the new release's
  bool twoRenames = false;  // tests: the swap's fallback
  // How the previous release starts again: the old program's own arguments,
  // its hand-over descriptor and listening socket (kept open).
  ExecPlan previous;
  // The rejected-releases file and its content with version added.
  std::string rejectedFile, rejectedContent;
  std::chrono::milliseconds limit = kTrialLimit;
};

class Trial {
 public:
  // Forks the watcher; returns once it watches this process and holds
  // nothing of it but what the plan names.
  static Result<std::unique_ptr<Trial>> Start(const TrialPlan& plan);
  ~Trial();
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;

  // The variable that hands the confirmation channel to the new program, and
  // the descriptor that must stay open across the exec.
  std::string ReadyVariable() const;
  int ReadyDescriptor() const { return ready_; }

  // The new program was not started after all: the watcher leaves without
  // touching anything. Also what the destructor does when the process goes
  // on running.
  void Cancel();

 private:
  Trial(int ready, pid_t watcher) : ready_(ready), watcher_(watcher) {}
  int ready_;
  pid_t watcher_;
};

// In the new program, once it runs its agent and serves: the trial is over.
// Returns once the watcher has swapped the release in; true when this
// program was on trial, false (at once) otherwise.
bool ConfirmStarted();

// Whether this program runs from its staging folder: on trial, or after a
// swap that failed. Its release folder's leftovers are not to be swept then.
bool RunsFromStaging();

// Where this program belongs: the path given by the program that started it
// on trial, or "" when it was not started so. Read once, at start.
const std::string& ReleaseProgram();

// In a previous release that the watcher started again: what happened to the
// new one ("version 1.2.4 stopped before it was ready"); nothing otherwise.
std::optional<std::string> FailedTrial();

}  // namespace vv::update
