// Reading the configuration file from arbitrary bytes, as loading does:
// decode, then bring the terminal list and its flat mirror in line. What
// decodes must be written and read back to an equal configuration, so a save
// never changes the settings.
#include <string>

#include "check.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::config::Config c;
  if (!vv::json::DecodeInto(fuzzText(data, size), c)) return 0;
  c.MigratePaymentTerminals();
  FUZZ_CHECK(c.NormalizedUpdateHour() >= 0 && c.NormalizedUpdateHour() <= 23);

  std::string saved = vv::config::EncodeConfig(c);
  vv::config::Config reloaded;
  FUZZ_CHECK(vv::json::DecodeInto(saved, reloaded).has_value());
  reloaded.MigratePaymentTerminals();
  FUZZ_CHECK(reloaded == c);
  FUZZ_CHECK(vv::config::EncodeConfig(reloaded) == saved);
  return 0;
}
