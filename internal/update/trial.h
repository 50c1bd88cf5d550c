#pragma once
// The trial of a new release. A release that passed every check before the
// swap can still die as it starts (a missing library, an abort before main,
// a hang): the program that would notice is the one that died. So the old
// program forks a watcher before it swaps the release in and replaces
// itself. The watcher outlives the exec: when the new program says it works
// (ConfirmStarted) it leaves; when the new program ends first, or has not
// said so within the limit, it ends it, puts the previous release back, adds
// the new version to the rejected ones and starts the previous release with
// the old program's arguments, hand-over and listening socket.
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
// Set for the previous release started again: "VERSION\nREASON".
inline constexpr const char* kFailedTrialVariable = "VV_UPDATE_FAILED";
inline constexpr std::chrono::seconds kTrialLimit{60};

struct TrialPlan {
  Installation installation;
  std::string staged;   // the new release folder, not yet swapped in
  std::string version;  // the new release's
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
// Does nothing in a program that was not started on trial.
void ConfirmStarted();

// In a previous release that the watcher started again: what happened to the
// new one ("version 1.2.4 stopped before it was ready"); nothing otherwise.
std::optional<std::string> FailedTrial();

}  // namespace vv::update
