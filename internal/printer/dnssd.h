#pragma once
// Printers that announce raw printing on the local network (DNS-SD service
// type "_pdl-datastream._tcp"), as the system's service discovery daemon
// knows them. Nothing here sends anything to a printer.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

inline constexpr std::string_view kRawPrintingService = "_pdl-datastream._tcp";

// One announced service instance, resolved to an address.
struct ServiceRecord {
  std::string name;     // instance name, "EPSON TM-T20III"
  std::string host;     // "EPSON1A2B3C.local"
  std::string address;  // numeric IPv4 or IPv6 address
  uint16_t port = 0;
  std::map<std::string, std::string> txt;
};

// The system's DNS-SD client.
class DnsSdClient {
 public:
  virtual ~DnsSdClient() = default;
  // The instances of type that the daemon knows now. No daemon running
  // means an empty list and no error.
  virtual Result<std::vector<ServiceRecord>> Browse(const Context& ctx, std::string_view type) = 0;
};

// The Avahi daemon's client; every call asks the daemon afresh.
DnsSdClient& SystemDnsSd();

// One printer to offer for adding.
struct FoundPrinter {
  std::string name;     // the printer's own model text ("ty"), else the instance name
  std::string address;  // normalised "host:port", as AddNetworkPrinter takes it
  std::string host;     // the announced host name
};

// The printers among records: one per address (a printer announced on
// several interfaces or over both protocols is listed once, IPv4 first),
// none without a usable address (IPv6 link-local addresses cannot be dialled
// without their interface), sorted by name, then address.
std::vector<FoundPrinter> FoundPrinters(const std::vector<ServiceRecord>& records);

// Browses kRawPrintingService through client.
Result<std::vector<FoundPrinter>> FindNetworkPrinters(const Context& ctx, DnsSdClient& client);

}  // namespace vv::printer
