/*
 * Writes a message holding terminal escapes and a newline through FileLogger, then reads the file
 * back to see that it stayed one line.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/test_temp_dir.h"

namespace vv {
namespace {

TEST(FileLogger, AMessageQuotingOutsideTextIsOneLineWithoutControlCharacters) {
  test_support::TempDir dir;
  auto log = FileLogger::Open(dir / "agent.log");
  ASSERT_TRUE(log);
  log->Logf("job 9: type {}", "receipt\x1b]0;owned\a\x1b[2J\n2026/01/01 00:00:00 forged line");
  log->Log("next");
  log.reset();
  auto text = fs::ReadFile(dir / "agent.log");
  ASSERT_TRUE(text);
  const size_t firstEnd = text->find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string first = text->substr(0, firstEnd);
  // Only the end is compared, since the line starts with the time of writing.
  EXPECT_TRUE(first.ends_with(R"( job 9: type receipt\x1b]0;owned\a\x1b[2J\n2026/01/01 00:00:00 forged line)")) << first;
  EXPECT_TRUE(text->substr(firstEnd + 1).ends_with(" next\n")) << *text;
  // One newline per entry; the one inside the first message became visible text.
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2);
  EXPECT_EQ(text->find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vv
