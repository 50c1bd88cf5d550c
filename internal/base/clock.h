#pragma once
// The time source of the loops. Production code uses RealClock(); tests pass
// a FakeClock so that minutes of heartbeats and back-off run in microseconds
// and the exact sequence of waits can be asserted.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/context.h"

namespace vv {

using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime Now() = 0;
  // Waits for d or until ctx ends; nullopt when the full time passed.
  virtual std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds d) = 0;
};

Clock& RealClock();

// Virtual time: Sleep returns at once after moving the clock forward, and
// records every wait. onSleep (optional) runs after each wait, so a test can
// cancel a context or change the world after the n-th sleep.
class FakeClock : public Clock {
 public:
  explicit FakeClock(WallTime start = WallTime(std::chrono::hours(24 * 365 * 56)))
      : now_(start) {}
  WallTime Now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    if (auto e = ctx.Err()) return e;
    std::function<void()> hook;
    {
      std::lock_guard lk(mu_);
      now_ += std::chrono::duration_cast<WallTime::duration>(d);
      sleeps_.push_back(d);
      hook = onSleep;
    }
    if (hook) hook();
    return ctx.Err();
  }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard lk(mu_);
    now_ += std::chrono::duration_cast<WallTime::duration>(d);
  }
  std::vector<std::chrono::nanoseconds> Sleeps() {
    std::lock_guard lk(mu_);
    return sleeps_;
  }
  std::function<void()> onSleep;

 private:
  std::mutex mu_;
  WallTime now_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace vv
