// Self-update through the App: the commands, the events they cause, and the
// schedule on a virtual clock, against the sandbox publishing releases and
// with the real update component (the final exec is recorded instead).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/test_support.h"
#include "config/config.h"
#include "sandbox/test_support.h"
#include "update/archive.h"
#include "update/test_support.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;
using testing::Flag;
using testing::Text;
namespace ut = update::testing;

// Virtual time that stops after a number of ticks: the schedule then waits
// (for real) until it is cancelled, so a test can look at what happened.
class TickClock : public Clock {
 public:
  TickClock(WallTime start, int ticks) : fake_(start), left_(ticks) {}
  WallTime Now() override { return fake_.Now(); }
  std::optional<Error> Sleep(const Context& ctx, std::chrono::nanoseconds d) override {
    if (left_.fetch_sub(1) <= 0) {
      done_ = true;
      return ctx.Wait();
    }
    return fake_.Sleep(ctx, d);
  }
  bool WaitUntilDone() {
    for (int i = 0; i < 3000 && !done_; ++i) std::this_thread::sleep_for(10ms);
    return done_;
  }

 private:
  FakeClock fake_;
  std::atomic<int> left_;
  std::atomic<bool> done_{false};
};

// A local midnight in UTC, the zone the tests run in.
WallTime midnightUTC() { return WallTime(std::chrono::hours(24 * 20000)); }

class UpdateTest : public testing::AppTest {
 protected:
  sandbox::testing::Sandbox sb;
  ut::TempDir dir;
  std::string folder = dir / "apps/vedadu-vevad";
  std::string program = folder + "/vedadu-vevad-cli";
  std::vector<update::ExecPlan> execs;
  std::optional<std::string> execFails;  // the recorded exec fails with this
  std::mutex mu;

  UpdateTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ut::WriteArchive(dir / "installed.tgz", ut::ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.2.3"));
    std::filesystem::create_directories(dir / "apps");
    EXPECT_TRUE(update::ExtractSingleFolder(dir / "installed.tgz", dir / "apps"));
    auto saved = config::Update([&](config::Config& c) { c.Server = sb.server().URL(); });
    EXPECT_TRUE(saved.ok());
  }

  void publish(const std::string& version) {
    std::string file = dir / ("vedadu-vevad-" + version + ".tar.gz");
    ut::WriteArchive(file, ut::ReleaseEntries("vedadu-vevad-" + version, "vedadu-vevad-cli", version));
    auto a = sb.Admin("POST", "releases", R"({"version":")" + version + R"(","file":")" + file + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
  }

  ~UpdateTest() override { app.reset(); }

  // The App of version with its update side on clock, attached to the fake
  // shell; the program lives in the release folder.
  App& start(Clock* clock, const std::string& version = "1.2.3") {
    Options o;
    o.executable = [this] { return program; };
    o.hostname = [] { return std::string("till-host"); };
    o.autostart = &autostart;
    o.version = version;
    o.defaultServer = "https://api.example.test";
    app = std::make_unique<App>(log, "en", o);
    app->initUpdater = [this, clock](App& self) {
      UpdaterOptions uo;
      uo.clock = clock;
      uo.executable = program;
      uo.exec = [this](const update::ExecPlan& plan) -> Result<> {
        std::lock_guard lk(mu);
        execs.push_back(plan);
        if (execFails) return Fail(*execFails);
        return {};
      };
      self.setupUpdater(uo);
    };
    app->attach(shell);
    return *app;
  }

  // The restarts started within a few seconds: a restart follows its
  // command's answer after a moment.
  size_t restartsWithin(std::chrono::milliseconds limit, size_t expected) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lk(mu);
        if (execs.size() >= expected) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lk(mu);
    return execs.size();
  }

  int manifestRequests() {
    int n = 0;
    auto answer = sb.Admin("GET", "requests");
    for (const auto& r : answer.json.Find("requests")->items)
      if (r.Find("path")->text == "/print-agent/update-manifest") ++n;
    return n;
  }

  std::string installed() { return ut::ReadFile(folder + "/.vedadu-vevad-release"); }
};

TEST_F(UpdateTest, CheckInstallAndRestartFromTheInterface) {
  TickClock clock(midnightUTC(), 0);  // only the launch check
  start(&clock);
  ASSERT_TRUE(clock.WaitUntilDone());

  auto upToDate = Call("CheckForUpdates");
  EXPECT_TRUE(Flag(upToDate, "ok"));
  EXPECT_EQ(Text(upToDate, "detail"), "up_to_date");

  auto notReady = Call("RestartAfterUpdate");
  EXPECT_EQ(Text(notReady, "error"), "save_failed");
  EXPECT_EQ(Text(notReady, "detail"), "update not ready");

  publish("1.3.0");
  shell.Clear();
  auto found = Call("CheckForUpdates");
  EXPECT_EQ(Text(found, "detail"), "update_available");
  EXPECT_EQ(Text(testing::At(found, "state"), "latest_version"), "1.3.0");
  // The check reports what it found on the command's own thread, before the
  // answer: a change event it caused would be here already.
  EXPECT_TRUE(shell.Events("state").empty()) << "a user check answers with the state, without change events";

  auto done = Call("InstallUpdate");
  ASSERT_TRUE(Flag(done, "ok")) << Text(done, "detail");
  const json::Value& st = testing::At(done, "state");
  EXPECT_TRUE(Flag(st, "update_ready"));
  EXPECT_EQ(Text(st, "update_progress"), "100");
  EXPECT_EQ(installed(), "1.2.3\n") << "the restart swaps the release in";
  EXPECT_TRUE(log.Contains("install update: 1.2.3 -> 1.3.0"));
  bool sawProgress = false;
  for (const auto& e : shell.Events("state")) {
    auto v = json::Parse(e.json);
    if (v && Flag(*v, "update_busy") && !Flag(*v, "update_ready")) sawProgress = true;
  }
  EXPECT_TRUE(sawProgress) << "download progress reaches the interface";

  auto restarted = Call("RestartAfterUpdate");
  EXPECT_TRUE(Flag(restarted, "ok")) << Text(restarted, "detail");
  ASSERT_EQ(restartsWithin(20s, 1), 1u);
  EXPECT_EQ(execs[0].program, program);
  EXPECT_EQ(installed(), "1.3.0\n");
}

// The schedule's own check failing changes nothing the page shows: it is
// logged, and an install under way stays busy.
TEST_F(UpdateTest, AFailedScheduledCheckIsOnlyLogged) {
  ASSERT_EQ(sb.Admin("POST", "faults", R"({"status":500,"path_prefix":"/print-agent/update-manifest"})").status, 200);
  TickClock clock(midnightUTC(), 0);
  start(&clock);
  ASSERT_TRUE(clock.WaitUntilDone());
  EXPECT_TRUE(log.Contains("update check: endpoint: manifest request failed: HTTP 500"));
  auto st = Call("State");
  EXPECT_EQ(Text(st, "update_error"), "");
  EXPECT_FALSE(Flag(st, "update_busy"));
}

TEST_F(UpdateTest, FailuresAndSettings) {
  TickClock clock(midnightUTC(), 0);
  start(&clock);
  ASSERT_TRUE(clock.WaitUntilDone());

  ASSERT_EQ(sb.Admin("POST", "faults", R"({"status":500,"path_prefix":"/print-agent/update-manifest"})").status, 200);
  auto offline = Call("CheckForUpdates");
  EXPECT_EQ(Text(offline, "error"), "offline");
  EXPECT_EQ(Text(offline, "detail"), "endpoint: manifest request failed: HTTP 500");
  EXPECT_TRUE(log.Contains("check updates: endpoint: manifest request failed: HTTP 500"));

  publish("1.3.0");
  ASSERT_EQ(sb.Admin("POST", "releases/faults", R"({"wrong_digest":true})").status, 200);
  auto refused = Call("InstallUpdate");
  EXPECT_EQ(Text(refused, "error"), "save_failed");
  EXPECT_EQ(Text(refused, "detail"), "artifact digest mismatch");
  EXPECT_EQ(Text(testing::At(refused, "state"), "update_error"), "artifact digest mismatch");
  EXPECT_FALSE(Flag(testing::At(refused, "state"), "update_busy"));
  EXPECT_FALSE(Flag(testing::At(refused, "state"), "update_ready"));

  for (const char* bad : {"24", "-1"}) {
    auto r = Call("SetUpdateInstallHour", std::string("[") + bad + "]");
    EXPECT_EQ(Text(r, "detail"), "invalid hour") << bad;
  }
  EXPECT_TRUE(Flag(Call("SetUpdateInstallHour", "[23]"), "ok"));
  EXPECT_TRUE(Flag(Call("SetUpdateAutoCheck", "[false]"), "ok"));
  EXPECT_TRUE(Flag(Call("SetUpdateAutoInstall", "[true]"), "ok"));
  auto cfg = config::Load();
  EXPECT_TRUE(cfg->UpdateNoAutoCheck);
  EXPECT_TRUE(cfg->UpdateAutoInstall);
  EXPECT_EQ(cfg->UpdateInstallHour, 23);
  (void)config::Update([](config::Config& c) { c.UpdateInstallHour = 99; });
  EXPECT_EQ(Text(Call("State"), "update_install_hour"), "3");
}

// The answer goes out before the restart; a restart whose exec then fails
// puts the previous release back and leaves the old version serving, with
// the error shown and the page updated again.
TEST_F(UpdateTest, RestartFailingAfterTheAnswerKeepsTheOldVersionServing) {
  TickClock clock(midnightUTC(), 0);
  start(&clock);
  ASSERT_TRUE(clock.WaitUntilDone());
  publish("1.3.0");
  ASSERT_TRUE(Flag(Call("InstallUpdate"), "ok"));
  {
    std::lock_guard lk(mu);
    execFails = "exec: exec format error";
  }
  shell.Clear();

  auto restarted = Call("RestartAfterUpdate");
  EXPECT_TRUE(Flag(restarted, "ok")) << Text(restarted, "detail");
  {
    std::lock_guard lk(mu);
    EXPECT_TRUE(execs.empty()) << "the program is replaced only after the answer";
  }
  ASSERT_EQ(restartsWithin(20s, 1), 1u);
  const std::string why = "exec: exec format error; the previous release is back in place";
  EXPECT_TRUE(shell.WaitForState([&](const json::Value& st) {
    return Text(st, "update_error") == why && !Flag(st, "update_ready");
  })) << "the error reaches the page";
  EXPECT_TRUE(log.Contains("restart after update: " + why));
  EXPECT_EQ(installed(), "1.2.3\n");
  auto calls = shell.Calls();
  auto prepared = std::find(calls.begin(), calls.end(), "PrepareRestart");
  EXPECT_TRUE(prepared != calls.end() && std::find(prepared, calls.end(), "RestartAbandoned") != calls.end())
      << "the shell takes back its channels";

  EXPECT_EQ(Text(Call("RestartAfterUpdate"), "detail"), "update not ready");
  {
    std::lock_guard lk(mu);
    execFails.reset();
  }
  // The user's own install tries the release again.
  ASSERT_TRUE(Flag(Call("InstallUpdate"), "ok"));
  EXPECT_TRUE(Flag(Call("RestartAfterUpdate"), "ok"));
  EXPECT_EQ(restartsWithin(20s, 2), 2u);
}

// A release whose program names another version than the manifest: the
// automatic install tries it once in the install hour, then leaves it alone
// at every later tick (before, each restart found it "newer" again).
TEST_F(UpdateTest, AutoInstallLeavesAFailedReleaseAlone) {
  (void)config::Update([](config::Config& c) {
    c.UpdateAutoInstall = true;
    c.UpdateInstallHour = 3;
  });
  publish("1.3.0");
  ASSERT_EQ(sb.Admin("POST", "releases/faults", R"({"manifest_version":"1.4.0"})").status, 200);
  // From 03:00 for the whole hour.
  TickClock clock(midnightUTC() + 3h, 4);
  start(&clock);
  ASSERT_TRUE(clock.WaitUntilDone());
  auto downloads = [&] { return testing::At(sb.Admin("GET", "releases").json, "release").Find("downloads")->text; };
  EXPECT_EQ(downloads(), "1");
  EXPECT_TRUE(log.Contains("auto-install failed: save_failed the new program reports version \"1.3.0\", not the offered \"1.4.0\""));
  EXPECT_TRUE(log.Contains("auto-install skips rejected update 1.4.0"));
  EXPECT_TRUE(execs.empty());
  EXPECT_EQ(installed(), "1.2.3\n");

  auto again = Call("InstallUpdate");
  EXPECT_EQ(Text(again, "error"), "save_failed");
  EXPECT_EQ(downloads(), "2") << "the user's own install tries again";
}

TEST_F(UpdateTest, DevBuildNeitherChecksNorInstalls) {
  start(nullptr, "dev");
  auto check = Call("CheckForUpdates");
  EXPECT_TRUE(Flag(check, "ok"));
  EXPECT_EQ(Text(check, "detail"), "dev_build");
  auto install = Call("InstallUpdate");
  EXPECT_EQ(Text(install, "error"), "save_failed");
  EXPECT_EQ(Text(install, "detail"), "dev build cannot self-update");
  EXPECT_EQ(manifestRequests(), 0);
}

TEST_F(UpdateTest, DailyCheckOnlyWhenOnButTheLaunchCheckAlways) {
  // 50 hours of 15-minute ticks: a launch check, then one at 24 h and 48 h.
  for (bool autoCheck : {true, false}) {
    SCOPED_TRACE(autoCheck ? "automatic check on" : "off");
    (void)config::Update([&](config::Config& c) { c.UpdateNoAutoCheck = !autoCheck; });
    (void)sb.Admin("DELETE", "requests");
    TickClock clock(midnightUTC(), 200);
    start(&clock);
    ASSERT_TRUE(clock.WaitUntilDone());
    EXPECT_EQ(manifestRequests(), autoCheck ? 3 : 1);
    app.reset();
  }
}

TEST_F(UpdateTest, AutoInstallInTheFirstTickOfTheInstallHourOnly) {
  struct Case {
    int hour;
    std::chrono::hours from;
    int ticks;  // of 15 minutes
    bool installs;
  };
  for (const Case& c : {Case{3, 0h, 32, true},    // from 00:00 for 8 hours
                        Case{99, 0h, 32, true},   // hour 99 is not an hour: it acts as 3
                        Case{3, 4h, 88, false}})  // from 04:00 for 22 hours: 03:00 never comes
  {
    SCOPED_TRACE(c.hour);
    SCOPED_TRACE(c.from.count());
    (void)config::Update([&](config::Config& cfg) {
      cfg.UpdateAutoInstall = true;
      cfg.UpdateInstallHour = c.hour;
    });
    ut::WriteArchive(dir / "installed.tgz", ut::ReleaseEntries("vedadu-vevad", "vedadu-vevad-cli", "1.2.3"));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(update::ExtractSingleFolder(dir / "installed.tgz", dir / "apps"));
    publish("1.3.0");
    execs.clear();
    const size_t installLines = testing::CountLines(log, "auto-install update 1.3.0 at hour 03");
    TickClock clock(midnightUTC() + c.from, c.ticks);
    start(&clock);
    ASSERT_TRUE(clock.WaitUntilDone());
    if (c.installs) {
      ASSERT_EQ(restartsWithin(20s, 1), 1u) << "installed and restarted once";
      EXPECT_EQ(installed(), "1.3.0\n");
      EXPECT_EQ(testing::CountLines(log, "auto-install update 1.3.0 at hour 03"), installLines + 1);
    } else {
      EXPECT_TRUE(execs.empty());
      EXPECT_EQ(installed(), "1.2.3\n");
      EXPECT_TRUE(Flag(Call("State"), "update_available"));
    }
    app.reset();
  }
}

}  // namespace
}  // namespace vv::app
