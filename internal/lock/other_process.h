#pragma once
// Test support: another process holding "agent.lock" of a directory, as a
// second copy of the agent would. Uses flock(1), which takes the same
// whole-file lock as Acquire.
#include <chrono>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/proc.h"
#include "lock/lock.h"

namespace vv::lock::testing {

class OtherProcessHolding {
 public:
  // Returns once the other process holds the lock (or after 10 s).
  explicit OtherProcessHolding(const std::string& dir) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    cancel_ = cancel;
    thread_ = std::thread([ctx, path = dir + "/agent.lock"] {
      proc::Run(ctx, {.argv = {"flock", "--exclusive", path, "sleep", "600"}});
    });
    for (int i = 0; i < 1000; ++i) {
      auto mine = Acquire(dir);
      if (!mine && mine.error().Is(ErrAlreadyRunning())) return;
      if (mine) (*mine)();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OtherProcessHolding() { Release(); }

  // Ends the other process, which drops the lock.
  void Release() {
    if (!thread_.joinable()) return;
    cancel_();
    thread_.join();
  }

 private:
  CancelFunc cancel_;
  std::thread thread_;
};

}  // namespace vv::lock::testing
