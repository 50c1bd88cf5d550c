/*
 * Lists printers, normalizes network addresses and sends a job to the right place. Names that
 * start with kTCPPrefix go to PrintNetwork, others to the system's queues. NormalizeNetworkAddr
 * gives an address one spelling, which List and EnsureNetworkKnown compare to avoid duplicates and
 * Print passes on, so that the health entries are keyed alike.
 */
#include "printer/printer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>

#include "base/net.h"
#include "base/text.h"
#include "printer/network_print.h"
#include "printer/printer_unix.h"

namespace vv::printer {
namespace {

// Words in the names of queues that print to files or other programs rather
// than to paper.
constexpr std::array<std::string_view, 8> kVirtualMarkers = {"pdf",    "xps",     "onenote", "fax",
                                                             "print to", "send to", "snagit",  "evernote"};

bool isIPLiteral(const std::string& host) {
  // inet_pton reads up to a NUL and would pass whatever follows it.
  if (host.find('\0') != std::string::npos) return false;
  // Sized for IPv6, the larger of the two results; the bytes themselves are not used.
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// 1 to 253 ASCII letters, digits, dots and hyphens.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// A decimal integer with an optional sign; nullopt when the text is not one
// or it is too large to matter.
std::optional<long> parsePort(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Holding the value here keeps a long run of digits from overflowing: "99999999999" stays at
    // 1000000, which the caller refuses as above 65535.
    if (value > 1'000'000) value = 1'000'000;  // far out of range either way
  }
  return negative ? -value : value;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::vector<std::string> List(const std::vector<std::string>& networkAddrs, const Context& ctx) {
  std::vector<std::string> names = listSystem(ctx);
  for (const auto& configured : networkAddrs) {
    std::string_view addr = text::TrimSpace(configured);
    if (addr.empty()) continue;
    // An entry that does not parse is still shown, so the user sees it and
    // can remove it.
    auto canonical = NormalizeNetworkAddr(addr);
    // Compared in canonical form, so two spellings of one address, such as ports 9100 and 09100,
    // are listed once.
    std::string name = std::string(kTCPPrefix) + (canonical ? *canonical : std::string(addr));
    if (!contains(names, name)) names.push_back(std::move(name));
  }
  return names;
}

bool IsVirtual(std::string_view name) {
  if (name.starts_with(kTCPPrefix)) return false;
  std::string lower = text::ToLowerASCII(name);
  return std::any_of(kVirtualMarkers.begin(), kVirtualMarkers.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

Result<std::string> NormalizeNetworkAddr(std::string_view addr) {
  std::string_view s = text::TrimSpace(addr);
  if (s.starts_with(kTCPPrefix)) s.remove_prefix(kTCPPrefix.size());
  std::string host, port;
  // Text that does not split into host and port is taken as a host alone and gets the default
  // port. If it is no host either, the check below refuses it.
  if (auto hp = net::SplitHostPort(s)) {
    host = hp->host;
    port = hp->port;
  } else {
    host = std::string(s);
    port = std::string(kDefaultPort);
  }
  if (!isIPLiteral(host) && !isHostName(host)) return Fail("invalid address " + text::Quote(addr));
  auto number = parsePort(port);
  if (!number || *number < 1 || *number > 65535) return Fail("invalid port " + text::Quote(port));
  // The port is written anew from its number, so "+9100" and "09100" both become "9100".
  return net::JoinHostPort(host, std::to_string(*number));
}

std::pair<std::vector<std::string>, bool> EnsureNetworkKnown(const std::vector<std::string>& known,
                                                             const std::vector<std::string>& names) {
  std::vector<std::string> out = known;
  bool changed = false;
  for (const auto& raw : names) {
    std::string_view name = text::TrimSpace(raw);
    if (!name.starts_with(kTCPPrefix)) continue;
    auto canonical = NormalizeNetworkAddr(name.substr(kTCPPrefix.size()));
    // Looks in out rather than known, so a printer named twice in names is added once. Names that
    // do not parse are passed over without an error.
    if (!canonical || contains(out, *canonical)) continue;
    out.push_back(*canonical);
    changed = true;
  }
  return {out, changed};
}

Result<> Print(std::string_view name, std::string_view data, const std::vector<std::string>& networkAddrs,
               const Context& ctx) {
  if (name.empty()) return Fail("no printer selected");
  std::string_view trimmed = text::TrimSpace(name);
  if (trimmed.starts_with(kTCPPrefix)) {
    auto addr = NormalizeNetworkAddr(trimmed.substr(kTCPPrefix.size()));
    if (!addr) return Fail(addr.error());
    // The address need not be among networkAddrs. The shared store makes a pause begun by one
    // print hold for the next ones in this process.
    return PrintNetwork(ctx, *addr, data, ProcessHealth(), StatusAnswerLimit());
  }
  // The list is fetched anew for each print, so a queue removed since it was chosen is refused
  // here by name.
  if (!contains(List(networkAddrs, ctx), trimmed))
    return Fail("printer " + text::Quote(trimmed) + " is not available on this computer");
  return printSystem(ctx, std::string(trimmed), data);
}

}  // namespace vv::printer
