#pragma once
// RFC 3339 timestamps with up to nine fractional digits, trailing zeros
// dropped (so whole seconds carry no fraction at all).
#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv {

using WallTime = std::chrono::system_clock::time_point;

// "2026-12-16T04:42:50.123Z"
std::string FormatRFC3339UTC(WallTime t);
// "2026-12-16T08:42:50.123+04:00" in the machine's local zone.
std::string FormatRFC3339Local(WallTime t);
// Accepts "Z" or a numeric offset, with or without a fraction.
Result<WallTime> ParseRFC3339(std::string_view s);
// "2026/12/16 08:42:50" in local time: the prefix of every log line.
std::string FormatLogStamp(WallTime t);

}  // namespace vv
