// Artifact and redirect addresses read against a base address: the input is
// "base\nref". Whatever resolves parses again, and resolving the result
// against the same base gives the result back.
#include <string>

#include "check.h"
#include "update/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);
  auto newline = in.find('\n');
  if (newline == std::string_view::npos) return 0;
  std::string_view base = in.substr(0, newline), ref = in.substr(newline + 1);
  auto resolved = vv::update::ResolveURL(base, ref);
  if (!resolved) return 0;
  FUZZ_CHECK(vv::update::ParseURL(*resolved).has_value());
  auto again = vv::update::ResolveURL(base, *resolved);
  FUZZ_CHECK(again.has_value() && *again == *resolved);
  return 0;
}
