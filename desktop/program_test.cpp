// The real program as a child process on the test's virtual display, with a
// private home: flags, single instance, log rotation and an orderly end.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/build_settings.h"
#include "base/fs.h"
#include "cli/sandbox_fixture.h"
#include "cli/test_process.h"
#include "lock/lock.h"
#include "testing/desk.h"
#include "testing/gui_test.h"

namespace vv::desktop {
namespace {

namespace fsys = std::filesystem;
using cli::testing::Home;
using cli::testing::Process;
using cli::testing::RunProgram;
using namespace testing;

std::string Program() { return cli::testing::BinDir() + "/vedadu-vevad"; }

// How long a program asked to end may take on a busy machine. Whether it
// kept to its own 3 s is told by its log, not by the test's clock.
constexpr auto kEnding = 20s;

// The program's shutdown saw every task end within its 3 s: it did not give
// up on work still running and leave it to the end of the process.
void ExpectEndedInOrder(const Desk& desk) {
  auto log = fs::ReadFile(desk.LogFile());
  ASSERT_TRUE(log) << "the program keeps a log";
  EXPECT_EQ(log->find("shutdown: work still running"), std::string::npos) << *log;
}

// The processes that pid started, and theirs, with pid first.
std::vector<pid_t> ProcessTree(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
  for (const auto& e : fsys::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string name, state;
    pid_t self = 0, parent = 0;
    if (stat >> self >> name >> state >> parent && state != "Z") parents.emplace_back(self, parent);
  }
  std::vector<pid_t> tree{pid};
  for (size_t i = 0; i < tree.size(); ++i)
    for (auto [p, parent] : parents)
      if (parent == tree[i]) tree.push_back(p);
  return tree;
}

// Whether the process has any of the web engine's libraries mapped.
bool MapsTheWebEngine(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libQt6WebEngine") != std::string::npos) return true;
  return false;
}

// Whether none of the processes runs any more (ended, or ended and not yet
// waited for).
bool AllEnded(const std::vector<pid_t>& pids) {
  return std::ranges::all_of(pids, [](pid_t p) { return test_support::ProcessGone(p, std::chrono::milliseconds(0)); });
}

// Starts the program and waits until it accepts later launches.
std::unique_ptr<Process> Start(const Desk& desk, std::vector<std::string> args = {}) {
  args.insert(args.begin(), Program());
  auto p = std::make_unique<Process>(args, desk.Env());
  PumpUntil([&] { return Listening(desk.Socket()); }, 20s);
  return p;
}

TEST(Program, VersionAndUninstallNeedNoWindow) {
  Desk desk;
  auto env = desk.Env();
  env.emplace_back("DISPLAY", "");  // a window could not even be opened
  auto version = RunProgram({Program(), "--version"}, env);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string(build::kVersion) + "\n");

  // Paired to a server that cannot be reached.
  fsys::create_directories(desk.AppDir());
  std::ofstream(desk.AppDir() + "/config.json") << R"({"server":"http://127.0.0.1:9","device_id":7})";
  std::ofstream(desk.AppDir() + "/token") << build::kTokenPrefix << "Unreachable0Server0Token0000000000";
  auto started = std::chrono::steady_clock::now();
  auto out = RunProgram({Program(), "--uninstall"}, env);
  EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
  EXPECT_FALSE(fsys::exists(desk.AppDir()));
  EXPECT_FALSE(fsys::exists(desk.LogFile())) << "the uninstall path opens no log";
}

TEST(Program, SecondLaunchForwardsToTheRunningCopy) {
  Desk desk;
  auto first = Start(desk, {"--hidden"});
  ASSERT_TRUE(fsys::exists(desk.Socket())) << first->Output();

  // A login-time start of a running copy changes nothing. The running copy
  // answers a launch only after it has handled the one before (and its own
  // start before that), so a second one's answer shows that neither the
  // hidden start nor the first hidden launch brought the window up.
  for (int launch = 0; launch < 2; ++launch) {
    auto hidden = RunProgram({Program(), "--hidden"}, desk.Env());
    EXPECT_EQ(hidden.exitCode, 0) << hidden.err;
  }
  EXPECT_FALSE(ProgramWindowShown());

  // A start by the user brings the window forward, and ends.
  auto plain = RunProgram({Program()}, desk.Env());
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(PumpUntil(ProgramWindowShown, 10s));
  EXPECT_FALSE(first->Wait(0ms).has_value()) << "the first copy goes on";
}

TEST(Program, SocketLeftByACrashIsTakenOver) {
  Desk desk;
  {
    auto crashed = Start(desk, {"--hidden"});
    crashed->Signal(SIGKILL);
    crashed->Wait(5s);
  }
  ASSERT_TRUE(fsys::exists(desk.Socket())) << "a killed copy leaves its socket behind";
  ASSERT_FALSE(Listening(desk.Socket()));
  auto next = Start(desk, {"--hidden"});
  auto second = RunProgram({Program(), "--hidden"}, desk.Env());
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_FALSE(next->Wait(0ms).has_value()) << next->Output();
}

TEST(Program, TerminationEndsInOrder) {
  Desk desk;
  auto p = Start(desk);
  ASSERT_TRUE(PumpUntil(ProgramWindowShown, 20s)) << p->Output();
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(kEnding), 0) << p->Output();
  ExpectEndedInOrder(desk);
  EXPECT_FALSE(fsys::exists(desk.Socket()));
}

TEST(Program, QuitStopsThePairedAgentAndFreesItsLock) {
  Desk desk;
  cli::testing::Sandbox sandbox(desk.home, "QUIT42");
  ASSERT_TRUE(sandbox.Started()) << sandbox.Output();
  auto failed = sandbox.PairAgent(desk.home);
  ASSERT_FALSE(failed) << *failed;

  auto p = Start(desk, {"--hidden"});
  auto lockHeld = [&] {
    auto release = lock::Acquire(desk.AppDir());
    if (release) (*release)();
    return !release.has_value();
  };
  ASSERT_TRUE(PumpUntil(lockHeld, 20s)) << "the runner takes agent.lock: " << p->Output();
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(kEnding), 0) << p->Output();
  ExpectEndedInOrder(desk);
  EXPECT_FALSE(lockHeld());
}

// A till runs all day with the window closed: then nothing of the program
// has the web engine loaded. The window's process (and the engine's
// helpers) come when the window is opened and go when it has been hidden.
TEST(Program, HiddenTheProgramIsOneProcessWithoutTheWebEngine) {
  Desk desk;
  auto p = Start(desk, {"--hidden"});
  ASSERT_TRUE(Listening(desk.Socket())) << p->Output();
  EXPECT_EQ(ProcessTree(p->Pid()).size(), 1u);
  EXPECT_FALSE(MapsTheWebEngine(p->Pid()));

  auto plain = RunProgram({Program()}, desk.Env());
  ASSERT_TRUE(PumpUntil(ProgramWindowShown, 20s)) << p->Output();
  auto tree = ProcessTree(p->Pid());
  ASSERT_GE(tree.size(), 2u) << "the window has a process of its own";
  EXPECT_FALSE(MapsTheWebEngine(p->Pid())) << "the agent process never loads the web engine";
  EXPECT_TRUE(MapsTheWebEngine(tree[1])) << "the window process shows the page with it";
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(kEnding), 0) << p->Output();
}

// Quit (SIGTERM takes the same way) with the window on screen and with the
// window closed: every process of the program ends, within its 3 s.
TEST(Program, QuitEndsEveryProcessOfTheProgram) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "window shown" : "window closed");
    Desk desk;
    auto p = Start(desk, shown ? std::vector<std::string>{} : std::vector<std::string>{"--hidden"});
    if (shown) {
      ASSERT_TRUE(PumpUntil(ProgramWindowShown, 20s)) << p->Output();
    }
    auto tree = ProcessTree(p->Pid());
    EXPECT_EQ(tree.size() > 1, shown);
    const auto asked = std::chrono::steady_clock::now();
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(kEnding), 0) << p->Output();
    EXPECT_TRUE(PumpUntil([&] { return AllEnded(tree); }, kEnding));
    // Measured here, where a busy machine may add to it: see measure-desktop.
    std::printf("every process ended %lld ms after the signal\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    ExpectEndedInOrder(desk);
  }
}

TEST(Program, LogIsRotatedOnlyWhenOverOneMebibyte) {
  for (size_t size : {size_t(1048576), size_t(1048577)}) {
    Desk desk;
    fsys::create_directories(fsys::path(desk.LogFile()).parent_path());
    std::ofstream(desk.LogFile()) << std::string(size, 'x');
    auto p = Start(desk, {"--hidden"});
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(10s), 0);
    bool rotated = fsys::exists(desk.LogFile() + ".1");
    EXPECT_EQ(rotated, size > 1048576) << size;
    if (rotated) {
      EXPECT_EQ(fsys::file_size(desk.LogFile() + ".1"), size);
    } else {
      EXPECT_GE(fsys::file_size(desk.LogFile()), size);
    }
  }
}

}  // namespace
}  // namespace vv::desktop
