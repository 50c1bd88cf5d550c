/*
 * Tests taking, refusing and dropping the agent lock, both across processes and within one.
 * startHolder forks a child that keeps the lock until the parent closes a pipe, which lets a test
 * choose when the holder dies. Every test works in a fresh directory removed afterwards.
 */
#include "lock/lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace vv::lock {
namespace {

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vv-lock-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Starts a child process that takes the lock, reports back, and ends
  // without releasing it once the returned pipe end is closed.
  pid_t startHolder(int& keepAlive) {
    // "ready" carries the child's result to the parent; "hold" keeps the child alive until the
    // parent closes its end.
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      auto release = Acquire(dir);
      char ok = release ? 'y' : 'n';
      (void)::write(ready[1], &ok, 1);
      // The read returns at end of file, which needs every write end closed, hence the child
      // closing its own copy of hold[1] above.
      char c;
      (void)::read(hold[0], &c, 1);  // until the parent lets go
      ::_exit(0);                    // no release: the system must drop the lock
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 0;
    // Blocks until the child has tried the lock, so callers need no sleep.
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
    keepAlive = hold[1];
    return pid;
  }

  std::string dir;
};

TEST_F(LockTest, SecondCopyWaitsUntilTheHolderEndsWithoutReleasing) {
  int keepAlive = -1;
  pid_t holder = startHolder(keepAlive);

  auto second = Acquire(dir);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrAlreadyRunning()));
  EXPECT_EQ(second.error().Message(), "agent is already running");

  ::close(keepAlive);
  int status = 0;
  // Closing the pipe only lets the child go; the lock is sure to be free once the child has ended.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  auto third = Acquire(dir);
  ASSERT_TRUE(third) << third.error().Message();
  (*third)();
}

TEST_F(LockTest, ReleaseLetsTheNextHolderInAndFileStays) {
  auto first = Acquire(dir);
  ASSERT_TRUE(first);
  struct stat st{};
  ASSERT_EQ(::stat((dir + "/agent.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // flock locks belong to the open file, not to the process, so a second open here conflicts as
  // another process would.
  EXPECT_TRUE(Acquire(dir).error().Is(ErrAlreadyRunning())) << "a second open file in the same process";
  (*first)();
  (*first)();  // harmless
  auto next = Acquire(dir);
  ASSERT_TRUE(next);
  (*next)();
  EXPECT_TRUE(std::filesystem::exists(dir + "/agent.lock"));
}

TEST_F(LockTest, OpenErrorsAreReturned) {
  // O_CREAT makes the file but not its directory, so open itself fails.
  auto r = Acquire(dir + "/missing");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Is(ErrAlreadyRunning()));
  EXPECT_NE(r.error().Message().find("agent.lock"), std::string::npos) << r.error().Message();
}

}  // namespace
}  // namespace vv::lock
