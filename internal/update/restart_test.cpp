#include "update/restart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/test_support.h"

namespace vv::update {
namespace {

using testing::ReadFile;
using testing::TempDir;

// A child process replaces itself with a shell that reads the handed-over
// secret from its inherited descriptor and shows what its arguments were.
TEST(Restart, HandsTheSecretOverOutsideTheArguments) {
  TempDir dir;
  std::string out = dir / "out";
  std::string script = "cat <&$" + std::string(kHandoffVariable) + " > '" + out + "'; echo \" $0\" >> '" + out + "'";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ExecReplacement({"/bin/sh", {"sh", "-c", script, "first"}, "s3cret"});
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(out), "s3cret first\n");

  EXPECT_FALSE(CheckStartable(dir / "missing"));
  EXPECT_TRUE(CheckStartable("/bin/sh"));
}

size_t openDescriptors() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                              std::filesystem::directory_iterator()));
}

// A program that cannot be started leaves this one running, told why, with
// the hand-over's descriptor closed again.
TEST(Restart, AFailedExecReturnsItsErrorAndKeepsNothingOpen) {
  TempDir dir;
  std::string missing = dir / "missing";
  std::string out = dir / "out";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    size_t before = openDescriptors();
    Error err = ExecReplacement({missing, {"missing"}, "s3cret"});
    const bool closed = openDescriptors() == before;
    std::ofstream(out) << err.Message() << "\n" << (closed ? "closed" : "left open") << "\n";
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(out), "exec " + missing + ": no such file or directory\nclosed\n");
}

TEST(Restart, OwnArgumentsAreTheOnesThisProcessWasStartedWith) {
  EXPECT_EQ(OwnArguments(), ::testing::internal::GetArgvs());
}

}  // namespace
}  // namespace vv::update

namespace vv::update {
namespace {

// Descriptors the old program had open without close-on-exec (a log file, a
// socket) must not reach the new one; the hand-over does.
TEST(Restart, NoDescriptorLeaksIntoTheNewProgram) {
  TempDir dir;
  std::string out = dir / "out";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No O_CLOEXEC; numbered high, clear of what the shell opens itself.
    int leaky = ::dup2(::open("/dev/null", O_RDONLY), 50);
    std::string script = "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ $n -gt 2 ] && echo $n; done > '" + out +
                         "'; echo \"handoff $" + kHandoffVariable + " leaky " + std::to_string(leaky) + "\" >> '" +
                         out + "'";
    ExecReplacement({"/bin/sh", {"sh", "-c", script}, "x"});
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string text = ReadFile(out);
  auto last = text.rfind("handoff ");
  ASSERT_NE(last, std::string::npos) << text;
  std::istringstream tail(text.substr(last));
  std::string word, handoff, leaky;
  tail >> word >> handoff >> word >> leaky;
  std::istringstream open(text.substr(0, last));
  bool handedOver = false;
  for (std::string fd; open >> fd;) {
    EXPECT_NE(fd, leaky) << "the old program's descriptor leaked: " << text;
    handedOver = handedOver || fd == handoff;
  }
  EXPECT_TRUE(handedOver) << text;
}

}  // namespace
}  // namespace vv::update
