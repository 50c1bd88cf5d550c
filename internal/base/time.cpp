/*
 * Converts between WallTime and RFC 3339 text. The formatters split a time into whole seconds and
 * nanoseconds, let the C library break the seconds into calendar fields, and put the text together
 * from those. Parsing goes the other way: fixed-position fields, an optional fraction, a zone,
 * then a range check before the value becomes a WallTime.
 */
#include "base/time.h"

#include <ctime>

#include <fmt/format.h>

namespace vv {

namespace {

struct Split {
  std::time_t secs;
  long nanos;
};

// Whole seconds are split off first, so that a clock with coarser ticks than
// nanoseconds never overflows in the conversion.
Split split(WallTime t) {
  // floor rounds towards the past, so nanos is never negative: half a second before the epoch
  // becomes secs -1 and nanos 500000000.
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
  auto rem = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch() - secs);
  return {static_cast<std::time_t>(secs.count()), static_cast<long>(rem.count())};
}

std::string fraction(long nanos) {
  // Needed before the trimming below, which would reduce an all-zero fraction to a bare ".".
  if (nanos == 0) return "";
  // Padding to nine digits keeps the place value: 10 gives ".000000010", trimmed to ".00000001".
  std::string f = fmt::format(".{:09d}", nanos);
  while (f.back() == '0') f.pop_back();
  return f;
}

std::string format(const std::tm& tm, long nanos, long offsetSeconds, bool utc) {
  std::string s = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction(nanos));
  if (utc) return s + "Z";
  // The sign is taken off first so that the divisions work on a positive number: -12600 gives '-',
  // 3 and 30, written -03:30.
  char sign = offsetSeconds < 0 ? '-' : '+';
  long off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  return s + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
}

}  // namespace

std::string FormatRFC3339UTC(WallTime t) {
  Split sp = split(t);
  std::tm tm{};
  gmtime_r(&sp.secs, &tm);
  return format(tm, sp.nanos, 0, true);
}

std::string FormatRFC3339Local(WallTime t) {
  Split sp = split(t);
  std::tm tm{};
  localtime_r(&sp.secs, &tm);
  // The offset is the one in force at t itself; a zone at offset zero is written with Z.
  return format(tm, sp.nanos, tm.tm_gmtoff, tm.tm_gmtoff == 0);
}

std::string FormatLogStamp(WallTime t) {
  Split sp = split(t);
  std::tm tm{};
  localtime_r(&sp.secs, &tm);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Result<WallTime> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return Fail(fmt::format("parsing time \"{}\": not RFC 3339", s)); };
  // Reads exactly n digits at a position and refuses to run past the end.
  auto num = [&](size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // The length test must come before s[4] and the later indexes are read; 20 is the shortest form,
  // whole seconds with Z.
  if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, se))
    return bad();
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return bad();
  size_t pos = 19;
  long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are accepted but dropped, not rounded.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return bad();
    // Scales a short fraction to nanoseconds: ".12" leaves 12, and seven more factors of ten make
    // 120000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om)) return bad();
    offset = (oh * 3600L + om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // timegm reads the fields as UTC whatever the local zone, and taking off the offset gives the
  // instant: 13:15:02+04:00 becomes 09:15:02Z.
  std::time_t secs = timegm(&tm) - offset;
  // Years such as 0001 (a zero time) can lie outside what the clock holds
  // (1678 to 2261 with nanosecond ticks); converting them would overflow.
  using std::chrono::duration_cast;
  // The one second held back leaves room for the fraction added at the end.
  constexpr auto kMaxSeconds = duration_cast<std::chrono::seconds>(WallTime::duration::max()).count() - 1;
  if (secs < -kMaxSeconds || secs > kMaxSeconds) return Fail(fmt::format("parsing time \"{}\": out of range", s));
  return WallTime(duration_cast<WallTime::duration>(std::chrono::seconds(secs)) +
                  duration_cast<WallTime::duration>(std::chrono::nanoseconds(nanos)));
}

}  // namespace vv
