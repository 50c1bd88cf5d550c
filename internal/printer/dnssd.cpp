/*
 * Turns announced service records into a list of printers to offer. Records pass a filter, then an
 * ordering by address family, then one loop that drops duplicates. The first record of a printer
 * wins, so the ordering has to come before that loop; the last sort only sets the order shown.
 */
#include "printer/dnssd.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"
#include "printer/printer.h"

namespace vv::printer {
namespace {

bool isIPv6(const std::string& address) { return address.find(':') != std::string::npos; }

bool linkLocalIPv6(const std::string& address) {
  return isIPv6(address) && address.size() >= 4 && text::EqualFoldASCII(address.substr(0, 4), "fe80");
}

std::string displayName(const ServiceRecord& r) {
  // A missing or blank "ty" falls back to the instance name.
  if (auto ty = r.txt.find("ty"); ty != r.txt.end()) {
    std::string name(text::TrimSpace(ty->second));
    if (!name.empty()) return name;
  }
  return r.name;
}

}  // namespace

std::vector<FoundPrinter> FoundPrinters(const std::vector<ServiceRecord>& records) {
  std::vector<const ServiceRecord*> usable;
  for (const auto& r : records)
    if (!r.address.empty() && r.port != 0 && !linkLocalIPv6(r.address)) usable.push_back(&r);
  // Stable, so records of one address family keep the order they were announced in.
  std::stable_sort(usable.begin(), usable.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
    return !isIPv6(a->address) && isIPv6(b->address);
  });

  std::vector<FoundPrinter> found;
  std::vector<std::string> instances;  // name and host of each printer taken
  for (const ServiceRecord* r : usable) {
    // Brackets keep the address's colons apart from the port's: 2001:db8::5 with port 9100 gives
    // [2001:db8::5]:9100.
    std::string host = isIPv6(r->address) ? "[" + r->address + "]" : r->address;
    auto addr = NormalizeNetworkAddr(host + ":" + std::to_string(r->port));
    if (!addr) continue;
    std::string instance = r->name + "\n" + r->host;
    bool seen = std::any_of(found.begin(), found.end(), [&](const FoundPrinter& f) { return f.address == *addr; }) ||
                std::find(instances.begin(), instances.end(), instance) != instances.end();
    if (seen) continue;
    instances.push_back(instance);
    found.push_back({displayName(*r), *addr, r->host});
  }
  std::sort(found.begin(), found.end(), [](const FoundPrinter& a, const FoundPrinter& b) {
    return std::tie(a.name, a.address) < std::tie(b.name, b.address);
  });
  return found;
}

Result<std::vector<FoundPrinter>> FindNetworkPrinters(const Context& ctx, DnsSdClient& client) {
  auto records = client.Browse(ctx, kRawPrintingService);
  if (!records) return Fail(records.error());
  return FoundPrinters(*records);
}

}  // namespace vv::printer
