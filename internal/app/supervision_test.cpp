// Runner supervision against the sandbox service: pairing starts it,
// revocation stops it, another copy holding the lock holds it back, and
// shutdown never waits for a stuck runner longer than 3 s.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/sandbox_support.h"
#include "base/stalled_listener.h"
#include "config/config.h"
#include "config/secret.h"
#include "lock/lock.h"
#include "lock/other_process.h"

namespace vv::app::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t CountLines(MemoryLogger& log, std::string_view needle) {
  size_t n = 0;
  for (auto& l : log.Lines()) n += l.find(needle) != std::string::npos;
  return n;
}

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
  EXPECT_EQ(autostart.Status(), service::kRunning) << "installed, and this process holds the lock";
  EXPECT_TRUE(WaitOnline());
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
  sandbox.Admin("POST", "revoke", "{}");
  json::Value r = Call("SetPaperWidth", "[58]");
  EXPECT_EQ(Text(r, "error"), "revoked");
  EXPECT_EQ(Text(r, "detail"), "device was disconnected on the website");
  // All of this happened before the answer came back.
  EXPECT_FALSE(Flag(At(r, "state"), "running"));
  EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  auto calls = shell.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowWindow"), calls.end());
}

TEST_F(PairedAppTest, WaitsForAnotherCopyThenStartsWithin5Seconds) {
  auto dir = config::Dir();
  ASSERT_TRUE(dir);
  lock::testing::OtherProcessHolding other(*dir);
  MakeApp();
  app->attach(shell);
  ASSERT_TRUE(Flag(PairThroughApp(), "ok"));
  ASSERT_TRUE(shell.WaitForState([](const json::Value& s) { return Text(s, "error") == "another_copy"; }));
  std::this_thread::sleep_for(6s);  // at least one more attempt
  EXPECT_EQ(CountLines(log, "waiting for another agent copy to exit: agent is already running"), 1u);
  EXPECT_EQ(Text(Call("State"), "error"), "another_copy");
  EXPECT_EQ(CountLines(log, "started, server"), 0u) << "the runner waits";

  other.Release();
  auto released = Clock::now();
  ASSERT_TRUE(shell.WaitForState(
      [](const json::Value& s) { return Flag(s, "running") && Text(s, "error") != "another_copy"; }, 10s));
  EXPECT_LE(Clock::now() - released, 5500ms);
  EXPECT_TRUE(WaitOnline());
}

TEST_F(PairedAppTest, StartingTwiceRunsOneRunner) {
  StartPaired();
  app->startRunner();
  app->startRunner();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(CountLines(log, "started, server"), 1u);
  app->stopRunner();
  auto t = Clock::now();
  app->stopRunner();
  EXPECT_LT(Clock::now() - t, 100ms) << "nothing to stop";
  EXPECT_FALSE(Flag(Call("State"), "running"));
}

TEST_F(PairedAppTest, ShutdownDoesNotWaitForAStuckRunner) {
  StartPaired();
  // A job for a printer that never answers: the runner hangs connecting.
  net::StalledListener printer;
  sandbox.Admin("POST", "jobs", R"({"printer":"tcp://)" + printer.Addr() + R"(","sample":"receipt"})");
  auto offered = [&] {
    auto jobs = sandbox.Admin("GET", "jobs").json.Find("jobs")->items;
    return !jobs.empty() && Text(jobs.back(), "status") == "offered";
  };
  for (int i = 0; i < 200 && !offered(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(offered());

  auto t = Clock::now();
  app->shutdown();
  EXPECT_LE(Clock::now() - t, 3500ms);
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
