#include "base/shutdown_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace vv {
namespace {

// This test program run again as a program whose orderly stop hangs
// (VV_SHUTDOWN_CHILD set): it says "ready", waits for the stop, says
// "stopping" and then takes 20 s to finish, like a goodbye to a server that
// does not answer. Exits before any test runs.
int runAsStoppingProgramWhenAsked() {
  if (!std::getenv("VV_SHUTDOWN_CHILD")) return 0;
  BlockShutdownSignals();
  Context ctx = ShutdownContext();
  auto say = [](const char* s) { (void)!::write(1, s, std::char_traits<char>::length(s)); };
  say("ready\n");
  ctx.Wait();
  say("stopping\n");
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::_Exit(0);
}
const int kRunAsChild = runAsStoppingProgramWhenAsked();

// The child's standard output up to and including the next line.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(ShutdownSignal, FirstSignalStopsInOrderSecondEndsAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::setenv("VV_SHUTDOWN_CHILD", "1", 1);
      ::execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(out[1]);
    EXPECT_EQ(readLine(out[0]), "ready");
    ::kill(pid, sig);
    EXPECT_EQ(readLine(out[0]), "stopping") << "the first signal starts the orderly stop";
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the second signal was not obeyed; exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

}  // namespace
}  // namespace vv
