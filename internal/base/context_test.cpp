/*
 * Runs contexts against real threads and short real waits: propagation down the tree, deadlines,
 * callbacks, detaching and remaining time. The last test uses the fake clock, where sleeps cost no
 * real time and a hook ends the context between them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "base/context.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  auto [parent, cancelParent] = WithCancel(Context::Background());
  auto [child, cancelChild] = WithCancel(parent);
  // With an hour to go, the grandchild can only end here through its parent's cancel.
  auto [grandchild, cancelGrandchild] = WithTimeout(child, 1h);
  cancelChild();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->Is(ErrCanceled()));
  EXPECT_TRUE(grandchild.Err()->Is(ErrCanceled()));
  // A context made from a cancelled parent starts cancelled.
  auto [late, cancelLate] = WithCancel(child);
  EXPECT_TRUE(late.Done());
  cancelParent();
  cancelGrandchild();
  cancelLate();
}

TEST(Context, DeadlineFiresOnItsOwnAndWakesSleepers) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30ms);
  auto start = std::chrono::steady_clock::now();
  // Asks for far longer than the 30ms deadline, so an early return shows that the timer woke the
  // sleeper. The 5s bound below leaves room for a slow machine.
  auto err = ctx.Sleep(10s);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(ErrDeadlineExceeded()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A child cannot outlive its parent's deadline.
  auto [child, cancelChild] = WithTimeout(ctx, 1h);
  // The child asked for an hour but takes over the error of its ended parent at creation.
  EXPECT_TRUE(child.Err()->Is(ErrDeadlineExceeded()));
  cancel();
  cancelChild();
}

TEST(Context, SleepReturnsNothingWhenTheTimePasses) {
  EXPECT_FALSE(Context::Background().Sleep(1ms));
}

TEST(Context, CancelFromAnotherThreadInterruptsSleep) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto err = ctx.Sleep(10s);
  t.join();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(ErrCanceled()));
}

TEST(Context, OnDoneRunsOnceAndUnregisters) {
  std::atomic<int> calls = 0, unregistered = 0;
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto reg = ctx.OnDone([&] { ++calls; });
  {
    // This registration dies at the closing brace, before the cancel, so its callback must not
    // run.
    auto gone = ctx.OnDone([&] { ++unregistered; });
  }
  cancel();
  ctx.Wait();
  // A second cancel finds the error already set, and calls stays at 1.
  cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(unregistered, 0);
  // Registering on an ended context runs the callback at once.
  auto late = ctx.OnDone([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(Context, WithoutCancelIgnoresTheParent) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Context detached = WithoutCancel(ctx);
  cancel();
  EXPECT_TRUE(ctx.Done());
  EXPECT_FALSE(detached.Done());
  EXPECT_FALSE(detached.Deadline());
  // A detached context can still be given limits of its own.
  auto [limited, cancelLimited] = WithTimeout(detached, 1h);
  EXPECT_FALSE(limited.Done());
  cancelLimited();
}

TEST(Context, RemainingIsBoundedByTheDeadline) {
  EXPECT_EQ(Remaining(Context::Background(), 5s), 5s);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1s);
  // Only bounds are checked, as real time passes between making the context and asking.
  EXPECT_LE(Remaining(ctx, 5s), 1s);
  EXPECT_GT(Remaining(ctx, 5s), 0s);
  cancel();
}

TEST(FakeClock, RecordsSleepsAndAdvances) {
  FakeClock clock;
  auto t0 = clock.Now();
  auto [ctx, cancel] = WithCancel(Context::Background());
  int n = 0;
  // The hook runs after the wait is recorded and the clock has moved. The second sleep therefore
  // still adds its 2s, giving 22s in all, yet reports the cancel.
  clock.onSleep = [&, c = cancel] {
    if (++n == 2) c();
  };
  EXPECT_FALSE(clock.Sleep(ctx, 20s));
  auto err = clock.Sleep(ctx, 2s);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(ErrCanceled()));
  EXPECT_EQ(clock.Now() - t0, 22s);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::nanoseconds>{20s, 2s}));
}

}  // namespace
}  // namespace vv
