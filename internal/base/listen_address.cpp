/*
 * Turns a listen option into a host and port; the loopback variant runs the plain parser first and
 * then adds a host check, so both accept the same port spellings.
 */
#include "base/listen_address.h"

#include <charconv>

#include "base/net.h"
#include "base/text.h"

namespace vv::net {

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  auto hp = SplitHostPort(text);
  if (!hp) return Fail("--listen needs HOST:PORT, got " + text::Quote(text) + ": " + hp.error().Message());
  ListenAddress out{hp->host, 0};
  const std::string& port = hp->port;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  // from_chars stops at the first non-digit, so "80x" fails the end test, and 65536 fails the
  // range test.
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
