// RFC 3339 parsing on arbitrary text. A parsed time written back in UTC must
// parse to the same instant (years 1 to 9999, the ones the format can hold).
#include <string>

#include "base/time.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = vv::ParseRFC3339(fuzzText(data, size));
  if (!t) return 0;
  std::string utc = vv::FormatRFC3339UTC(*t);
  bool fourDigitYear = utc.size() > 4 && utc[4] == '-' && utc.compare(0, 4, "0000") != 0 && utc[0] != '-';
  if (!fourDigitYear) return 0;
  auto back = vv::ParseRFC3339(utc);
  FUZZ_CHECK(back.has_value() && *back == *t);
  FUZZ_CHECK(vv::FormatRFC3339UTC(*back) == utc);
  return 0;
}
