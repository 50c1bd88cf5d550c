/*
 * Runs real programs, mostly /bin/sh one-liners, through Run and compares the resulting Output
 * with what the script is known to do. The fixture gives each test a fresh directory, which holds
 * generated scripts and also the files through which a script passes a process id back to the
 * test. Cancellation and timing are judged by effects that can be observed: whether a process
 * still exists, whether a context has ended, whether a marker file appeared. Two tests also ask
 * the kernel for leftover children, which works only while the test process has no other child of
 * its own.
 */
#include "base/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/test_child_process.h"
#include "base/text.h"

namespace vv::proc {
namespace {

using namespace std::chrono_literals;

class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vv-proc-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes an executable /bin/sh script and returns its path.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the script is flushed and no
    // longer open for writing when it is executed; Linux refuses to execute a file that is open
    // for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  static Output sh(const std::string& code, const Context& ctx = Context::Background()) {
    return proc::Run(ctx, Command{.argv = {"/bin/sh", "-c", code}});
  }

  std::string dir_;
};

// With WNOHANG, waitpid returns 0 while a child still runs and a pid for a zombie; only the ECHILD
// failure means that no child is left.
bool noUnreapedChildren() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST_F(ProcTest, CapturesOutputsSeparatelyWithEnvironmentAndDirectory) {
  // $1 is expected to arrive as "a b" in one piece, which shows that arguments are not split on
  // spaces.
  auto prog = script("show", "echo \"out $VV_GREETING $HOME\"; pwd; echo \"err $1\" >&2");
  auto r = proc::Run(Context::Background(), Command{.argv = {prog, "a b"},
                                              .env = {{"VV_GREETING", "hello"}, {"HOME", "/nowhere"}},
                                              .dir = dir_});
  EXPECT_TRUE(r.Ok()) << r.error->Message();
  EXPECT_EQ(r.exitCode, 0);
  // canonical resolves symbolic links, so the comparison also holds where /tmp is itself a link.
  EXPECT_EQ(r.out, "out hello /nowhere\n" + std::filesystem::canonical(dir_).string() + "\n");
  EXPECT_EQ(r.err, "err a b\n");
}

TEST_F(ProcTest, MergedStderrKeepsWriteOrder) {
  auto r = proc::Run(Context::Background(), Command{.argv = {"/bin/sh", "-c", "echo one; echo two >&2; echo three"},
                                              .mergeStderr = true});
  EXPECT_EQ(r.out, "one\ntwo\nthree\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ProcTest, LargeInputAndOutputsDoNotDeadlock) {
  // Each stream is far larger than a pipe buffer: the child blocks unless all
  // three pipes are pumped at once.
  std::string input(900 << 10, 'x');  // under the cap of kept output
  // Varying bytes at every 1000th position (0, 247, 243, ...) make a lost or reordered chunk show
  // up in the comparison.
  for (size_t i = 0; i < input.size(); i += 1000) input[i] = static_cast<char>(i % 251);
  auto r = proc::Run(Context::Background(),
               Command{.argv = {"/bin/sh", "-c", "tee /dev/stderr"}, .stdinData = input});
  ASSERT_TRUE(r.Ok()) << r.error->Message();
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, input);
}

TEST_F(ProcTest, ChildThatIgnoresItsInputIsNotAnError) {
  // 4 MiB is more than a pipe holds by default, so input is still unwritten when the child exits;
  // Run drops the rest without reporting an error.
  auto r = proc::Run(Context::Background(),
               Command{.argv = {"/bin/sh", "-c", "echo done"}, .stdinData = std::string(4 << 20, 'y')});
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.out, "done\n");
}

TEST_F(ProcTest, StdinIsEmptyWithoutData) {
  auto r = sh("wc -c");
  EXPECT_EQ(std::string(text::TrimSpace(r.out)), "0");
}

TEST_F(ProcTest, ExitStatusAndSignals) {
  struct Case {
    std::string code;
    int exitCode;
    std::string error;  // empty: success
  };
  for (const auto& c : std::vector<Case>{{"exit 0", 0, ""},
                                         {"echo partial; exit 3", 3, "exit status 3"},
                                         {"exit 255", 255, "exit status 255"},
                                         {"kill -TERM $$", -1, "signal: terminated"},
                                         {"kill -KILL $$", -1, "signal: killed"}}) {
    auto r = sh(c.code);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.code;
    if (c.error.empty()) {
      EXPECT_TRUE(r.Ok()) << c.code;
    } else {
      ASSERT_FALSE(r.Ok()) << c.code;
      EXPECT_EQ(r.error->Message(), c.error);
      EXPECT_TRUE(IsExitError(*r.error));
    }
  }
  EXPECT_EQ(sh("echo partial; exit 3").out, "partial\n");
}

// Once the program has started a background child, its context ends
// (a deadline ends a context the same way).
TEST_F(ProcTest, EndedContextKillsTheWholeGroupAndReaps) {
  std::string pidFile = dir_ + "/grandchild";
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread canceller([&, cancel = cancel] {
    // Waits at most 6000 times 10 ms, about a minute, and then cancels anyway so that the test
    // cannot hang here.
    for (int i = 0; i < 6000 && !std::filesystem::exists(pidFile); ++i) std::this_thread::sleep_for(10ms);
    cancel();
  });
  // The pid goes to a .tmp file that is then renamed, so the canceller never sees the file before
  // the pid is in it.
  auto r = sh("echo started; sleep 30 & echo $! > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; wait",
              ctx);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.error->Message(), "signal: killed");
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.out, "started\n");
  pid_t grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(test_support::ProcessGone(grandchild)) << "background child of the killed program still runs";
  EXPECT_TRUE(noUnreapedChildren());
}

TEST_F(ProcTest, ReturnsWhenTheChildExitsThoughABackgroundProcessHoldsItsOutput) {
  // Like a bank program that starts a helper and exits: the helper inherits
  // stdout and stderr and keeps them open.
  std::string pidFile = dir_ + "/helper";
  // The limit is shorter than the helper's 30 s sleep: a Run that waited for the pipes to close
  // would outlast it, and the context would have ended by the check below.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20s);
  auto r = sh("echo result; echo note >&2; sleep 30 & echo $! > " + pidFile + "; exit 4", ctx);
  pid_t helper = 0;
  std::ifstream(pidFile) >> helper;
  // The guard matters because kill with pid 0 would signal the test's own process group.
  if (helper > 0) kill(helper, SIGKILL);
  EXPECT_FALSE(ctx.Err().has_value()) << "Run waited for the helper until its limit";
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "result\n");
  EXPECT_EQ(r.err, "note\n");
  EXPECT_TRUE(noUnreapedChildren());
}

TEST_F(ProcTest, OutputIsCappedPerStream) {
  // Of the 3000000 bytes 1048576 are kept and the rest is dropped; the 5 bytes on the other stream
  // stay whole, though cut is one flag for both.
  auto r = sh("head -c 3000000 /dev/zero; head -c 5 /dev/zero >&2");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.out.size(), kMaxOutput);
  EXPECT_EQ(r.err.size(), 5u);
  EXPECT_TRUE(r.cut);
  EXPECT_FALSE(sh("echo short").cut);
}

TEST_F(ProcTest, EndedContextStartsNothing) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  std::string marker = dir_ + "/ran";
  auto r = sh("touch " + marker, ctx);
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(r.error->Is(ErrCanceled()));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcTest, StartFailures) {
  auto missing = proc::Run(Context::Background(), Command{.argv = {"vv-no-such-program-here"}});
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.error->Message(), "exec: \"vv-no-such-program-here\": executable file not found in $PATH");
  EXPECT_FALSE(IsExitError(*missing.error));
  EXPECT_EQ(missing.exitCode, -1);

  // A name with a slash skips the PATH search, so this failure comes from posix_spawn and carries
  // the "fork/exec" prefix.
  auto missingPath = proc::Run(Context::Background(), Command{.argv = {dir_ + "/absent"}});
  ASSERT_FALSE(missingPath.Ok());
  EXPECT_EQ(missingPath.error->Message(), "fork/exec " + dir_ + "/absent: no such file or directory");

  auto badDir = proc::Run(Context::Background(), Command{.argv = {"/bin/true"}, .dir = dir_ + "/nodir"});
  ASSERT_FALSE(badDir.Ok());
  EXPECT_EQ(badDir.error->Message(), "chdir " + dir_ + "/nodir: no such file or directory");

  EXPECT_EQ(proc::Run(Context::Background(), Command{}).error->Message(), "exec: no command");
}

TEST_F(ProcTest, ProgramIsFoundOnTheChildsPath) {
  script("vv-fake-tool", "echo fake \"$@\"");
  auto r = proc::Run(Context::Background(), Command{.argv = {"vv-fake-tool", "-e"}, .env = {{"PATH", dir_ + ":/bin:/usr/bin"}}});
  ASSERT_TRUE(r.Ok()) << r.error->Message();
  EXPECT_EQ(r.out, "fake -e\n");

  // A file that is not executable is passed over.
  std::ofstream(dir_ + "/vv-plain") << "echo no\n";
  // The stream creates the file without execute permission, which LookPath requires of a
  // candidate.
  EXPECT_FALSE(LookPath("vv-plain", dir_));
}

TEST_F(ProcTest, AgentDescriptorsDoNotLeakIntoTheChild) {
  int leaky = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Numbers 0 to 2 are replaced in the child by its standard streams, so only a descriptor from 3
  // up can show a leak.
  ASSERT_GE(leaky, 3);
  auto r = sh("ls /proc/$$/fd");
  close(leaky);
  ASSERT_TRUE(r.Ok());
  std::istringstream fds(r.out);
  std::string fd;
  while (fds >> fd) EXPECT_NE(fd, std::to_string(leaky));
  EXPECT_NE(r.out.find("2"), std::string::npos);
}

}  // namespace
}  // namespace vv::proc
