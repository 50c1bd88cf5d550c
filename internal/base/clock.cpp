/*
 * Reads wall time from the system clock but waits through the context, whose steady clock ignores
 * wall-clock changes.
 */
#include "base/clock.h"

namespace vv {

namespace {
class SystemClock : public Clock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }
  std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    return ctx.Sleep(d);
  }
};
}  // namespace

Clock& RealClock() {
  static SystemClock c;
  return c;
}

}  // namespace vv
