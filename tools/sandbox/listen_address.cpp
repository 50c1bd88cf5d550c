/*
 * Splits a HOST:PORT text, checks the port and then the host, and gives the reason as an error
 * when either is refused.
 */
#include "sandbox/listen_address.h"

#include <charconv>

#include "sandbox/server.h"

namespace vv::sandbox {

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon separates the port, so "[::1]:8787" splits into "[::1]" and "8787", and the
  // brackets come off next.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return Fail("--listen needs HOST:PORT, got \"" + std::string(text) + "\"");
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ListenAddress out{std::string(host), 0};
  auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  // The number must use up the whole text: "80x" stops at the x and is refused, and a value too
  // large for an int shows up in ec.
  if (port.empty() || ec != std::errc() || p != port.data() + port.size() || out.port < 0 || out.port > 65535)
    return Fail("bad port \"" + std::string(port) + "\"");
  if (!IsLoopbackHost(out.host))
    return Fail("refusing to listen on " + out.host + ": the sandbox binds loopback addresses only");
  return out;
}

}  // namespace vv::sandbox
