/*
 * Checks time formatting and parsing around one fixed instant, then at the ends of the clock's
 * range. The local-time test changes the TZ variable of the whole process and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/time.h"

namespace vv {
namespace {

using namespace std::chrono;

TEST(RFC3339, UTCDropsTrailingZeros) {
  WallTime base = WallTime(seconds(1740820502));  // 2025-03-01T09:15:02Z
  EXPECT_EQ(FormatRFC3339UTC(base), "2025-03-01T09:15:02Z");
  EXPECT_EQ(FormatRFC3339UTC(base + milliseconds(500)), "2025-03-01T09:15:02.5Z");
  EXPECT_EQ(FormatRFC3339UTC(base + nanoseconds(123456789)), "2025-03-01T09:15:02.123456789Z");
  EXPECT_EQ(FormatRFC3339UTC(base + nanoseconds(10)), "2025-03-01T09:15:02.00000001Z");
}

TEST(RFC3339, ParsesWhatItWrites) {
  WallTime t = WallTime(seconds(1740820502) + nanoseconds(120000000));
  EXPECT_EQ(*ParseRFC3339(FormatRFC3339UTC(t)), t);
  EXPECT_EQ(*ParseRFC3339("2025-03-01T13:15:02.12+04:00"), t);
  // Each entry breaks one rule: empty, no time, no zone, month 13, a point without digits, text
  // after the zone.
  for (const char* bad : {"", "2025-03-01", "2025-03-01T09:15:02", "2025-13-01T00:00:00Z", "2025-03-01T09:15:02.Z",
                          "2025-03-01T09:15:02Zjunk"})
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
}

// Far years either parse to the instant written or fail; they never wrap
// around to some other time.
TEST(RFC3339, FarYearsFailOrRoundTrip) {
  // 1677-09-21 and 2262-04-12 at midnight lie less than a quarter of an hour outside a 64-bit
  // nanosecond clock.
  for (std::string s : {"0001-01-01T00:00:00Z", "1677-09-21T00:00:00Z", "2262-04-12T00:00:00Z",
                        "9999-12-31T23:59:59Z", "1678-01-01T00:00:00Z", "2262-04-10T00:00:00Z"}) {
    auto t = ParseRFC3339(s);
    if (t)
      EXPECT_EQ(FormatRFC3339UTC(*t), s);
    else
      EXPECT_EQ(t.error().Message(), "parsing time \"" + s + "\": out of range");
  }
  // Without this check the loop would also pass if all the dates were refused.
  EXPECT_TRUE(ParseRFC3339("2262-04-10T00:00:00Z"));
}

TEST(RFC3339, LocalCarriesTheOffset) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; later old is only tested for
  // null.
  std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tbilisi", 1);
  // localtime_r need not notice a changed TZ by itself, so tzset follows each change.
  tzset();
  WallTime t = WallTime(seconds(1740820502));
  EXPECT_EQ(FormatRFC3339Local(t), "2025-03-01T13:15:02+04:00");
  EXPECT_EQ(FormatLogStamp(t), "2025/03/01 13:15:02");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatRFC3339Local(t), "2025-03-01T09:15:02Z");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vv
