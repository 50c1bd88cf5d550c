#pragma once
// The sandbox's state under one lock, and its optional state file.
#include <chrono>
#include <mutex>
#include <type_traits>
#include <string>
#include <utility>

#include "base/error.h"
#include "sandbox/state.h"

namespace vv::sandbox {

class Store {
 public:
  // An empty path keeps everything in memory only.
  explicit Store(std::string statePath);

  // Reads the state file when there is one, then writes it back, so that a
  // state file that cannot be written is found at start rather than lost
  // changes later. A missing file is a fresh start; an unreadable one is an
  // error, so that it is never overwritten blindly.
  Result<> Load();

  // Runs fn(State&) under the lock and returns what it returns. When the
  // lasting part of the state changed, the state file is rewritten before the
  // lock is released, so files follow the order of the changes.
  template <class F>
  auto Locked(F&& fn) {
    std::lock_guard lk(mu_);
    if constexpr (std::is_void_v<decltype(fn(state_))>) {
      fn(state_);
      persistLocked();
    } else {
      auto r = fn(state_);
      persistLocked();
      return r;
    }
  }

  // Milliseconds since the store was created: the clock of the logs.
  int64_t ElapsedMs() const;

 private:
  void persistLocked();
  Result<> saveLocked(std::string text);

  std::mutex mu_;
  State state_;
  std::string path_;
  std::string lastSaved_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Current wall time as RFC 3339 UTC, for records that outlive a restart.
std::string NowText();

}  // namespace vv::sandbox
