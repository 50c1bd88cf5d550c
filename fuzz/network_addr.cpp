// Network printer address normalisation on arbitrary text. A canonical
// address is plain ASCII "host:port" ("[v6]:port"), normalises to itself, and
// its port is a number from 1 to 65535.
#include <string>

#include "check.h"
#include "printer/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);
  auto addr = vv::printer::NormalizeNetworkAddr(in);
  if (!addr) {
    FUZZ_CHECK(!addr.error().Message().empty());
    return 0;
  }
  for (char c : *addr) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == ':' || c == '[' || c == ']';
    FUZZ_CHECK(plain);
  }
  size_t colon = addr->rfind(':');
  FUZZ_CHECK(colon != std::string::npos);
  std::string port = addr->substr(colon + 1);
  FUZZ_CHECK(!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos);
  FUZZ_CHECK(std::stoi(port) >= 1 && std::stoi(port) <= 65535 && std::to_string(std::stoi(port)) == port);

  auto again = vv::printer::NormalizeNetworkAddr(*addr);
  FUZZ_CHECK(again.has_value() && *again == *addr);
  auto named = vv::printer::NormalizeNetworkAddr(std::string(vv::printer::kTCPPrefix) + *addr);
  FUZZ_CHECK(named.has_value() && *named == *addr);
  return 0;
}
