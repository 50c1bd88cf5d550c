// Runner supervision against the sandbox service: pairing starts it,
// revocation stops it, another copy holding the lock holds it back, and
// shutdown never waits for a stuck runner longer than 3 s.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "app/sandbox_support.h"
#include "base/test_silent_server.h"
#include "config/config.h"
#include "config/secret.h"
#include "lock/lock.h"
#include "lock/other_process.h"

namespace vv::app::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(PairedAppTest, PairingValidatesTheCodeAndNamesTheDevice) {
  hostname = "";
  MakeApp();
  app->attach(shell);
  ASSERT_TRUE(config::Update([&](config::Config& c) { c.Server = sandbox.server().URL(); }).ok());
  sandbox.Admin("DELETE", "requests");

  json::Value r = Call("Pair", R"(["   ", "x"])");
  EXPECT_EQ(Text(r, "error"), "bad_code");
  EXPECT_EQ(Text(r, "detail"), "");
  EXPECT_TRUE(sandbox.Admin("GET", "requests").json.Find("requests")->items.empty()) << "no request for a blank code";

  r = Call("Pair", R"(["NOPE99", "x"])");
  EXPECT_EQ(Text(r, "error"), "bad_code");
  EXPECT_EQ(Text(r, "detail"), "");

  sandbox.Admin("POST", "faults", R"({"status":429,"path_prefix":"/api/print-agent/pair"})");
  r = Call("Pair", R"(["NOPE99", "x"])");
  EXPECT_EQ(Text(r, "error"), "too_many");
  EXPECT_EQ(Text(r, "detail"), "");
  EXPECT_FALSE(config::LoadToken()) << "failed pairings leave no token";

  // No name and no host name: "Computer", trimmed code.
  std::string code = sandbox.Admin("POST", "codes").Text("code");
  r = Call("Pair", "[\"  " + code + " \", \"  \"]");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error") << " " << Text(r, "detail");
  auto devices = sandbox.Admin("GET", "devices").json.Find("devices")->items;
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(Text(devices.back(), "name"), "Computer");
  EXPECT_TRUE(log.Contains("paired as \"Computer\""));
  EXPECT_TRUE(Flag(At(r, "state"), "paired"));
  // The runner takes the lock after the answer; online, it surely holds it.
  EXPECT_TRUE(WaitOnline());
  EXPECT_EQ(autostart.Status(), service::kRunning) << "installed, and this process holds the lock";
}

TEST_F(PairedAppTest, LongNamesAreCutAtCodePoints) {
  MakeApp();
  std::string name;
  for (int i = 0; i < 130; ++i) name += "ა";  // three bytes each
  json::Value r = PairThroughApp(name);
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "detail");
  auto devices = sandbox.Admin("GET", "devices").json.Find("devices")->items;
  std::string want;
  for (int i = 0; i < 120; ++i) want += "ა";
  EXPECT_EQ(Text(devices.back(), "name"), want);
}

TEST_F(PairedAppTest, NetworkFailureWhilePairing) {
  MakeApp();
  ASSERT_TRUE(config::Update([](config::Config& c) { c.Server = "http://127.0.0.1:1"; }).ok());
  json::Value r = Call("Pair", R"(["ABC123", "x"])");
  EXPECT_EQ(Text(r, "error"), "network");
  EXPECT_NE(Text(r, "detail"), "");
}

TEST_F(PairedAppTest, RevokedOnTheWebsite) {
  StartPaired();
  ASSERT_EQ(autostart.Status(), service::kRunning);
  shell.Clear();
  sandbox.Admin("POST", "revoke", "{}");
  ASSERT_TRUE(shell.WaitForState([](const json::Value& s) { return !Flag(s, "paired") && !Flag(s, "running"); }, 30s));
  EXPECT_TRUE(Eventually([&] {
    auto c = shell.Calls();
    return std::find(c.begin(), c.end(), "ShowWindow") != c.end();
  })) << "the window opens";
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  EXPECT_FALSE(config::LoadToken());
  EXPECT_FALSE(Flag(Call("State"), "running"));
}

TEST_F(PairedAppTest, RevokedSeenByACommand) {
  StartPaired();
  shell.Clear();
  // The runner's next poll is held at the server, so that the command, not
  // the runner, is the first to hear of the revocation.
  sandbox.Admin("POST", "faults", R"({"delay_ms":600000,"count":1,"path_prefix":"/api/print-agent/jobs/next"})");
  ASSERT_TRUE(Eventually([&] { return sandbox.Admin("GET", "faults").json.Find("faults")->items.empty(); }))
      << "the runner's poll is held";
  sandbox.Admin("POST", "revoke", "{}");
  json::Value r = Call("SetPaperWidth", "[58]");
  sandbox.Admin("DELETE", "faults");
  EXPECT_EQ(Text(r, "error"), "revoked");
  EXPECT_EQ(Text(r, "detail"), "device was disconnected on the website");
  // All of this happened before the answer came back.
  EXPECT_FALSE(Flag(At(r, "state"), "running"));
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  auto calls = shell.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowWindow"), calls.end());
}

// Waits that end only when the test lets them, one at a time, so that a
// test sees each wait begin and decides when it has passed.
class GateClock : public vv::Clock {
 public:
  WallTime Now() override { return WallTime(); }
  std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lk(mu_);
      cv_.notify_all();
    });
    std::unique_lock lk(mu_);
    const size_t mine = waits_.size();
    waits_.push_back(d);
    cv_.notify_all();
    cv_.wait(lk, [&] { return passed_ > mine || ctx.Done(); });
    return passed_ > mine ? std::nullopt : ctx.Err();
  }
  // Waits until n waits have begun; their lengths.
  std::vector<std::chrono::nanoseconds> WaitForWaits(size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, 30s, [&] { return waits_.size() >= n; });
    return waits_;
  }
  // Lets the waits begun so far end.
  void Pass() {
    std::lock_guard lk(mu_);
    passed_ = waits_.size();
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::chrono::nanoseconds> waits_;
  size_t passed_ = 0;
};

// Another process holds agent.lock while the App pairs.
class AnotherCopyTest : public PairedAppTest {
 protected:
  AnotherCopyTest() { lockRetryClock = &retries; }
  ~AnotherCopyTest() override { app.reset(); }  // before the clock goes

  // Pairs and returns once the interface shows "another_copy".
  void PairWhileTheOtherCopyRuns() {
    MakeApp();
    app->attach(shell);
    ASSERT_TRUE(Flag(PairThroughApp(), "ok"));
    ASSERT_TRUE(shell.WaitForState([](const json::Value& s) { return Text(s, "error") == "another_copy"; }));
  }
  GateClock retries;
  lock::testing::OtherProcessHolding other{*config::Dir()};
};

TEST_F(AnotherCopyTest, WaitsForItThenStartsWithin5Seconds) {
  PairWhileTheOtherCopyRuns();
  ASSERT_EQ(retries.WaitForWaits(1).size(), 1u);
  retries.Pass();
  // A second wait begins only after the second try failed.
  ASSERT_EQ(retries.WaitForWaits(2), (std::vector<std::chrono::nanoseconds>{5s, 5s}));
  EXPECT_EQ(CountLines(log, "waiting for another agent copy to exit: agent is already running"), 1u);
  EXPECT_EQ(Text(Call("State"), "error"), "another_copy");
  EXPECT_EQ(CountLines(log, "started, server"), 0u) << "the runner waits";

  // The try after the current 5 s wait takes the lock.
  other.Release();
  retries.Pass();
  ASSERT_TRUE(shell.WaitForState(
      [](const json::Value& s) { return Flag(s, "running") && Text(s, "error") != "another_copy"; }, 30s));
  EXPECT_EQ(retries.WaitForWaits(0).size(), 2u) << "no further wait";
  EXPECT_TRUE(WaitOnline());
}

TEST_F(AnotherCopyTest, IsNamedAndForgottenWhenTheWaitEnds) {
  PairWhileTheOtherCopyRuns();
  json::Value holder = At(Call("State"), "another_copy");
  EXPECT_EQ(Text(holder, "program"), "flock") << "the other copy is flock(1) holding the lock";
  EXPECT_GT(std::stoll(Text(holder, "pid")), 0);
  EXPECT_EQ(Text(holder, "service"), "");

  // Unpairing ends the wait: the banner goes with it.
  json::Value r = Call("Unpair");
  ASSERT_TRUE(Flag(r, "ok"));
  EXPECT_NE(Text(At(r, "state"), "error"), "another_copy");
  EXPECT_EQ(At(r, "state").Find("another_copy"), nullptr);
}

TEST_F(PairedAppTest, ShutdownEndsRunningCommandsWithTheApp) {
  StartPaired();
  test_support::SilentServer silent;
  ASSERT_TRUE(config::Update([&](config::Config& c) { c.Server = silent.URL(); }).ok());
  std::vector<std::jthread> commands;
  for (const char* name : {"CheckServer", "RefreshPrinters"})
    commands.emplace_back([&, name] { (void)app->Call(name, ""); });
  commands.emplace_back([&] { (void)app->Call("SetPrintingEnabled", "[true]"); });
  ASSERT_TRUE(silent.WaitForRequests(3)) << "the commands reach the server";

  // True only when everything ended within shutdown's own limit.
  EXPECT_TRUE(app->shutdown()) << "nothing is left running";
  for (auto& c : commands) c.join();
  auto refused = app->Call("State", "");
  ASSERT_FALSE(refused) << "nothing starts once the App is ending";
  EXPECT_EQ(refused.error().Message(), "the application is quitting");
  auto lock = lock::Acquire(*config::Dir());
  EXPECT_TRUE(lock) << "the lock is released";
  if (lock) (*lock)();
}

TEST_F(PairedAppTest, StartingTwiceRunsOneRunner) {
  StartPaired();
  app->startRunner();
  app->startRunner();
  app->stopRunner();
  // A second runner would still run: no one is left to stop it.
  EXPECT_TRUE(app->tasksEnded(30s)) << "a runner is left running";
  EXPECT_EQ(CountLines(log, "started, server"), 1u);
  app->stopRunner();  // nothing to stop
  EXPECT_FALSE(Flag(Call("State"), "running"));
}

TEST_F(PairedAppTest, ShutdownDoesNotWaitForAStuckRunner) {
  StartPaired();
  // The runner prints a job, then hangs in its acknowledgement, which
  // outlives cancellation on purpose (a printed job is still reported). The
  // server holds it until the sandbox stops, after the test.
  agent::testing::TestPrinter printer;
  json::Value state = sandbox.Admin("GET", "state").json;
  std::string next = std::to_string(std::stoll(Text(At(state, "last_ids"), "job")) + 1);
  sandbox.Admin("POST", "faults", R"({"delay_ms":600000,"path_prefix":"/api/print-agent/jobs/)" + next + R"(/ack"})");
  json::Value queued = sandbox.Admin("POST", "jobs", R"({"printer":")" + printer.Name() + R"(","sample":"receipt"})").json;
  ASSERT_EQ(Text(At(At(queued, "job"), "job"), "id"), next);
  ASSERT_EQ(printer.Received().size(), 1u);
  // The fault is used up once the acknowledgement has arrived and is held.
  for (int i = 0; i < 3000 && !sandbox.Admin("GET", "faults").json.Find("faults")->items.empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(sandbox.Admin("GET", "faults").json.Find("faults")->items.empty()) << "the acknowledgement never came";

  auto t = Clock::now();
  // False: the held acknowledgement still runs, so shutdown did not wait
  // for it to end.
  EXPECT_FALSE(app->shutdown()) << "the acknowledgement is left to end with the process";
  EXPECT_GE(Clock::now() - t, 2900ms) << "the runner was not stuck";
  auto dir = config::Dir();
  auto lock = lock::Acquire(*dir);
  EXPECT_TRUE(lock) << "the lock is released";
  if (lock) (*lock)();
}

TEST_F(PairedAppTest, UnpairCommand) {
  StartPaired();
  json::Value r = Call("Unpair");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_FALSE(Flag(At(r, "state"), "paired"));
  EXPECT_FALSE(Flag(At(r, "state"), "running"));
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  EXPECT_TRUE(log.Contains("unpaired from the app"));
  auto devices = sandbox.Admin("GET", "devices").json.Find("devices")->items;
  EXPECT_EQ(Text(devices.back(), "status"), "unpaired");
}

TEST_F(PairedAppTest, UninstallRemovesEverything) {
  StartPaired();
  app.reset();  // the program is not running while it uninstalls
  ASSERT_EQ(autostart.Status(), service::kInstalledNotRunning);
  auto dir = config::Dir();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(Uninstall(autostart));
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  EXPECT_FALSE(std::filesystem::exists(*dir));
  auto devices = sandbox.Admin("GET", "devices").json.Find("devices")->items;
  EXPECT_EQ(Text(devices.back(), "status"), "unpaired");

  // Without a server the local steps still happen.
  ASSERT_TRUE(config::Update([](config::Config& c) { c.Server = "http://127.0.0.1:1"; }).ok());
  ASSERT_TRUE(autostart.EnableApp("/usr/bin/vedadu-vevad"));
  ASSERT_TRUE(Uninstall(autostart));
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

}  // namespace
}  // namespace vv::app::testing
