// Self-update of the desktop program end to end: the release tarball of this
// build unpacked into a private home, paired to the sandbox, with automatic
// install at this very hour; the launch check finds the next release, which
// is installed and started in place of the running program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/build_settings.h"
#include "base/json.h"
#include "cli/release_fixture.h"
#include "cli/sandbox_fixture.h"
#include "testing/desk.h"
#include "testing/gui_test.h"

namespace vv::desktop {
namespace {

namespace rel = cli::testing;
using cli::testing::Process;
using namespace testing;

// The version of the one device the sandbox knows, from its last heartbeat.
std::string DeviceVersion(cli::testing::Sandbox& sandbox) {
  auto devices = sandbox.Admin("GET", "/admin/api/devices");
  const json::Value* list = devices.Find("devices");
  if (!list || list->items.size() != 1) return "";
  const json::Value* v = list->items[0].Find("version");
  return v ? v->text : "";
}

// Children of pid that have ended without being waited for.
int Zombies(pid_t pid) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string stat = rel::ReadAll(e.path().string() + "/stat");
    auto name = stat.rfind(')');
    if (name == std::string::npos) continue;
    std::istringstream fields(stat.substr(name + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    n += parent == pid && state == 'Z';
  }
  return n;
}

// A time zone in which it is now half past an hour, and that hour: an
// install set for it stays due for the whole test, however slow the machine.
struct HalfPast {
  std::string tz;
  int hour = 0;
};
HalfPast ZoneAtHalfPast() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  const int ahead = 30 - t.tm_min;  // minutes the zone is ahead of UTC: -29..30
  std::time_t local = now + ahead * 60;
  gmtime_r(&local, &t);
  // A POSIX zone names what is added to local time to reach UTC.
  char tz[32];
  std::snprintf(tz, sizeof tz, "VVT%c0:%02d", ahead > 0 ? '-' : '+', std::abs(ahead));
  return {tz, t.tm_hour};
}

// The release of this build unpacked and paired, with automatic install at
// this very hour and release (a tarball of the next version) published.
struct UpdatingDesk {
  const std::string current = build::kVersion, next = rel::NextPatch(build::kVersion);
  Desk desk;
  const std::string apps = desk.home.Dir() + "/apps";
  const std::string folder = rel::Unpack(desk.home, current, apps);
  cli::testing::Sandbox sandbox{desk.home, "DESK42"};
  std::vector<std::pair<std::string, std::string>> env = desk.Env();

  void Prepare(const std::string& release) {
    ASSERT_TRUE(sandbox.Started()) << sandbox.Output();
    auto failed = sandbox.PairAgent(desk.home);
    ASSERT_FALSE(failed) << *failed;
    sandbox.Admin("POST", "/admin/api/releases", R"({"version": ")" + next + R"(", "file": ")" + release + R"("})");
    // Automatic install at the hour it is now in the program's zone.
    const HalfPast zone = ZoneAtHalfPast();
    const std::string configFile = desk.AppDir() + "/config.json";
    std::string config = rel::ReadAll(configFile);
    ASSERT_NE(config.rfind('}'), std::string::npos) << config;
    config.erase(config.rfind('}'));
    std::ofstream(configFile) << config << R"(,"update_auto_install":true,"update_install_hour":)" << zone.hour
                              << "}\n";
    env.emplace_back("TZ", zone.tz);
  }
};

// The next release installed and started in place of the running program;
// showFirst brings the window on screen (by a second launch) before the
// launch check answers. The window comes back after the restart only if it
// was on screen.
void UpdateAtTheHour(bool showFirst) {
  SCOPED_TRACE(showFirst ? "window shown" : "window hidden");
  UpdatingDesk u;
  ASSERT_NO_FATAL_FAILURE(u.Prepare(rel::Tarball(u.next)));
  const std::string &current = u.current, &next = u.next, &apps = u.apps, &folder = u.folder;
  Desk& desk = u.desk;
  auto& sandbox = u.sandbox;
  // The launch check is held until the window is on screen.
  if (showFirst)
    sandbox.Admin("POST", "/admin/api/faults", R"({"delay_ms": 600000, "path_prefix": "/print-agent/update-manifest"})");

  const auto& env = u.env;
  Process program({folder + "/vedadu-vevad", "--hidden"}, env);
  ASSERT_TRUE(PumpUntil([&] { return Listening(desk.Socket()); }, 20s)) << program.Output();
  if (showFirst) {
    auto plain = cli::testing::RunProgram({folder + "/vedadu-vevad"}, env);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_TRUE(PumpUntil(ProgramWindowShown, 10s));
    sandbox.Admin("DELETE", "/admin/api/faults");
  }

  // Installed, started in place of the old program (same process), and the
  // new program's runner reports the new version.
  EXPECT_TRUE(PumpUntil([&] { return DeviceVersion(sandbox) == next; }, 60s))
      << rel::ReadAll(desk.LogFile()) << program.Output();
  // Swapped into the release folder once the new program has said it works,
  // which may come just after its first heartbeat.
  EXPECT_TRUE(PumpUntil([&] { return rel::MarkedVersion(folder) == next; }, 10s)) << rel::MarkedVersion(folder);
  EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0)).has_value()) << program.Output();
  const std::string log = rel::ReadAll(desk.LogFile());
  EXPECT_NE(log.find("auto-install update " + next), std::string::npos) << log;
  EXPECT_NE(log.find("install update: " + current + " -> " + next), std::string::npos) << log;
  EXPECT_TRUE(PumpUntil([&] { return rel::Leftovers(apps, folder).empty(); }, 10s)) << "the replaced release is removed";
  if (showFirst) {
    EXPECT_TRUE(PumpUntil(ProgramWindowShown, 20s)) << "the window is back";
  }

  // The new program holds the single-instance channel: a later launch hands
  // over to it and ends.
  ASSERT_TRUE(PumpUntil([&] { return Listening(desk.Socket()); }, 10s));
  auto later = cli::testing::RunProgram({folder + "/vedadu-vevad", "--hidden"}, env);
  EXPECT_EQ(later.exitCode, 0) << later.err;
  // Handled after its own start, where it would have shown the window.
  if (!showFirst) {
    EXPECT_FALSE(ProgramWindowShown()) << "a hidden window stays hidden";
  }
  EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0)).has_value()) << program.Output();
  // The old program's web engine helpers ended and were waited for.
  EXPECT_TRUE(PumpUntil([&] { return Zombies(program.Pid()) == 0; }, 10s)) << Zombies(program.Pid());

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0) << program.Output();
}

// A next release that dies as it starts (before any of its own code runs)
// or hangs: the previous release is put back and runs again by itself, says
// why in its log, and the automatic install leaves that version alone.
void DyingUpdateAtTheHour(const std::string& start) {
  SCOPED_TRACE("the new release: " + (start.empty() ? std::string("ends at once") : start));
  UpdatingDesk u;
  ASSERT_NO_FATAL_FAILURE(u.Prepare(rel::DyingRelease(u.desk.home.Dir(), u.next, start)));
  Process program({u.folder + "/vedadu-vevad", "--hidden"}, u.env);
  ASSERT_TRUE(PumpUntil([&] { return Listening(u.desk.Socket()); }, 20s)) << program.Output();
  const std::string why = start == "hang" ? "did not start within 60 s" : "stopped before it was ready";
  const std::string told = "update: version \"" + u.next + "\" " + why + "; the previous version runs again";
  EXPECT_TRUE(PumpUntil([&] { return rel::ReadAll(u.desk.LogFile()).find(told) != std::string::npos; }, 120s))
      << rel::ReadAll(u.desk.LogFile()) << program.Output();
  EXPECT_TRUE(program.Wait(std::chrono::seconds(10)).has_value()) << "the program the update replaced is gone";
  EXPECT_EQ(rel::MarkedVersion(u.folder), u.current);
  EXPECT_NE(rel::ReadAll(u.desk.AppDir() + "/rejected-updates").find(u.next), std::string::npos);
  // The previous release holds the single-instance channel again: a later
  // launch hands over to it and ends.
  ASSERT_TRUE(PumpUntil([&] { return Listening(u.desk.Socket()); }, 20s));
  auto later = cli::testing::RunProgram({u.folder + "/vedadu-vevad", "--hidden"}, u.env);
  EXPECT_EQ(later.exitCode, 0) << later.err;
  // It was started in the process group of the program it replaced.
  ::kill(-program.Pid(), SIGTERM);
  EXPECT_TRUE(PumpUntil([&] { return !Listening(u.desk.Socket()); }, 20s)) << "the previous release stopped";
}

TEST(ProgramUpdate, InstallsAtTheHourAndRestartsIntoTheNewReleaseWithTheWindowAsItWas) {
  if (auto missing = rel::MissingReleases(build::kVersion, rel::NextPatch(build::kVersion)); !missing.empty())
    GTEST_SKIP() << missing;
  for (bool showFirst : {false, true}) UpdateAtTheHour(showFirst);
}

TEST(ProgramUpdate, ANewReleaseThatDiesAsItStartsIsUndone) {
  if (auto missing = rel::MissingReleases(build::kVersion, rel::NextPatch(build::kVersion)); !missing.empty())
    GTEST_SKIP() << missing;
  for (const char* start : {"abort", "abort-later", "hang", ""}) DyingUpdateAtTheHour(start);
}

}  // namespace
}  // namespace vv::desktop
