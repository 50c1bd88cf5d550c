#include "update/restart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  EXPECT_FALSE(OwnArguments().empty());
}

}  // namespace
}  // namespace vv::update
