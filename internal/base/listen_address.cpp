#include "base/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include "base/net.h"
#include "base/text.h"

namespace vv::net {
namespace {

// An address literal in its one standard spelling ("0:0:0:0:0:0:0:1" is
// "::1", an IPv4 address mapped into IPv6 is that IPv4 address), so that
// what is bound, what the socket reports and what is printed are one text.
// Anything else is returned as it is.
std::string canonicalHost(const std::string& host) {
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return ::inet_ntop(AF_INET, &v4, out, sizeof out);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return host;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return ::inet_ntop(AF_INET, &v4, out, sizeof out);
  }
  return ::inet_ntop(AF_INET6, &v6, out, sizeof out);
}

// "127.1", "0x7f.0.0.1", "2130706433": IPv4 addresses in the short forms
// that some tools take and the socket calls do not.
bool isShortIPv4(const std::string& host) {
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) != 1 && ::inet_aton(host.c_str(), &v4) == 1;
}

}  // namespace

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  auto hp = SplitHostPort(text);
  if (!hp) return Fail("--listen needs HOST:PORT, got " + text::Quote(text) + ": " + hp.error().Message());
  if (isShortIPv4(hp->host))
    return Fail("--listen needs the address written in full, such as 127.0.0.1, got " + text::Quote(hp->host));
  ListenAddress out{canonicalHost(hp->host), 0};
  const std::string& port = hp->port;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || out.port < 0 || out.port > 65535)
    return Fail("bad port " + text::Quote(port));
  return out;
}

Result<ListenAddress> ParseLoopbackListenAddress(std::string_view text, std::string_view why) {
  auto address = ParseListenAddress(text);
  if (address && !IsLoopbackHost(address->host))
    return Fail("refusing to listen on " + address->host + ": " + std::string(why));
  return address;
}

}  // namespace vv::net
