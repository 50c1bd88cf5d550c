// The printers picked from DNS-SD records, on arbitrary announcements: the
// input is split into records of name, host, address, port and model text.
// Every printer offered has a dialable "host:port" address of its own (no
// IPv6 link-local one), and the list is in name, then address, order.
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "printer/dnssd.h"
#include "printer/printer.h"

using namespace vv::printer;

namespace {

// Fields are separated by '\n', records by '\x1E'.
std::vector<ServiceRecord> recordsOf(std::string_view in) {
  std::vector<ServiceRecord> out;
  while (!in.empty()) {
    auto end = in.find('\x1E');
    std::string_view rec = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
    std::vector<std::string> f;
    while (f.size() < 5) {
      auto nl = rec.find('\n');
      f.emplace_back(rec.substr(0, nl));
      rec = nl == std::string_view::npos ? std::string_view() : rec.substr(nl + 1);
    }
    uint16_t port = f[3].size() >= 2 ? uint16_t(uint8_t(f[3][0]) << 8 | uint8_t(f[3][1])) : 0;
    ServiceRecord r{f[0], f[1], f[2], port, {}};
    if (!f[4].empty()) r.txt["ty"] = f[4];
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto found = FoundPrinters(recordsOf(fuzzText(data, size)));
  std::set<std::string> addresses;
  for (size_t i = 0; i < found.size(); ++i) {
    const auto& p = found[i];
    auto normal = NormalizeNetworkAddr(p.address);
    FUZZ_CHECK(normal && *normal == p.address);
    FUZZ_CHECK(p.address.find("[fe80:") == std::string::npos);
    FUZZ_CHECK(addresses.insert(p.address).second);
    if (i > 0) {
      const auto& q = found[i - 1];
      FUZZ_CHECK(q.name < p.name || (q.name == p.name && q.address < p.address));
    }
  }
  return 0;
}
