/*
 * Tests the lock lookup against the live system and its parsers against literal text. The fixture
 * gives each live test its own temporary directory, where Acquire makes the lock that FindHolder
 * should see. The parsing tests need no lock or files.
 */
#include "lock/holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "lock/lock.h"

namespace vv::lock {
namespace {

class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vv-holder-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(HolderTest, NamesThisProcessWhileItHoldsTheLock) {
  EXPECT_FALSE(FindHolder(dir)) << "no lock file yet";
  auto release = Acquire(dir);
  ASSERT_TRUE(release);
  auto holder = FindHolder(dir);
  ASSERT_TRUE(holder) << "the lock table of this system does not show the lock";
  EXPECT_EQ(holder->pid, ::getpid());
  // This is the file name of the running test binary, so renaming that binary means changing this
  // string.
  EXPECT_EQ(holder->program, "vv_lock_test");
  (*release)();
  // The lock file still exists after release, so this nullopt comes from the lock table and not
  // from a failed stat.
  EXPECT_FALSE(FindHolder(dir));
}

// The old probe took a shared lock for a moment, and an agent starting in
// that moment found the lock taken. Looking must never get in the way.
TEST_F(HolderTest, LookingNeverMakesAStartingCopyFail) {
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  std::thread looker([&] {
    while (!stop) {
      (void)FindHolder(dir);
      ++looks;
    }
  });
  // Each round takes and frees the lock while the other thread keeps looking; one refused Acquire
  // fails the test.
  for (int i = 0; i < 2000; ++i) {
    auto release = Acquire(dir);
    ASSERT_TRUE(release) << "attempt " << i << ": " << release.error().Message();
    (*release)();
  }
  stop = true;
  looker.join();
  // Guards against passing without a single look having happened.
  EXPECT_GT(looks.load(), 0);
}

TEST(HolderParsing, ExclusiveWholeFileLocksOnly) {
  // Matches "fe:01" in the table, which is written in hexadecimal.
  const dev_t dev = makedev(0xfe, 0x01);
  const std::string table =
      "1: POSIX  ADVISORY  WRITE 100 fe:01:42 0 EOF\n"        // another kind of lock
      "2: FLOCK  ADVISORY  READ  200 fe:01:42 0 EOF\n"        // shared
      "3: FLOCK  ADVISORY  WRITE 300 fe:01:43 0 EOF\n"        // another file
      "4: FLOCK  ADVISORY  WRITE 400 fe:02:42 0 EOF\n"        // another device
      "4: -> FLOCK  ADVISORY  WRITE 500 fe:01:42 0 EOF\n"     // waiting, not holding
      "5: FLOCK  ADVISORY  WRITE 600 fe:01:42 0 EOF\n";
  // Pids 100 to 500 each belong to a line that differs in one respect, so a wrong answer shows
  // which check failed.
  EXPECT_EQ(exclusiveHolder(table, dev, 42), 600);
  EXPECT_EQ(exclusiveHolder(table, dev, 44), std::nullopt);
  EXPECT_EQ(exclusiveHolder("", dev, 42), std::nullopt);
  // "garbage" has too few fields and "x" is not a pid; both lines are skipped. The last one also
  // has no newline.
  EXPECT_EQ(exclusiveHolder("garbage\n5: FLOCK ADVISORY WRITE x fe:01:42 0 EOF", dev, 42), std::nullopt);
}

TEST(HolderParsing, ProgramAndService) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would be cut at the first one.
  EXPECT_EQ(programFrom("/usr/bin/vedadu-vevad-cli\0run\0"s), "vedadu-vevad-cli run");
  EXPECT_EQ(programFrom("/usr/bin/vedadu-vevad\0--hidden\0"s), "vedadu-vevad");
  EXPECT_EQ(programFrom("vedadu-vevad"s), "vedadu-vevad");
  EXPECT_EQ(programFrom(""), "");

  EXPECT_EQ(serviceFrom("0::/user.slice/user-1000.slice/user@1000.service/app.slice/vedadu-vevad-agent.service\n"),
            "vedadu-vevad-agent.service");
  EXPECT_EQ(serviceFrom("0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-12.scope\n"), "");
  EXPECT_EQ(serviceFrom("0::/user.slice/user-1000.slice/user@1000.service\n"), "");
  EXPECT_EQ(serviceFrom("0::/\n"), "");
  EXPECT_EQ(serviceFrom(""), "");
}

}  // namespace
}  // namespace vv::lock
