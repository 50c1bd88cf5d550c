#pragma once
// The address a server is told to listen on (a --listen option): a host
// and a numeric port, and the check that keeps a local-only server on
// loopback.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::net {

struct ListenAddress {
  // Without brackets; "" for every address of the machine. An address
  // literal is in its standard spelling: "[0:0:0:0:0:0:0:1]" gives "::1",
  // "[::ffff:127.0.0.1]" gives "127.0.0.1".
  std::string host;
  int port = 0;      // 0: any free port
};

// "127.0.0.1:8787", "[::1]:0", "localhost:9". Fails with "--listen needs
// HOST:PORT, got ..." or "bad port ..." on anything else, and on an IPv4
// address in a short form ("127.1") with "--listen needs the address
// written in full, ...".
Result<ListenAddress> ParseListenAddress(std::string_view text);

// As ParseListenAddress, and a host that is not loopback fails with
// "refusing to listen on HOST: " followed by why.
Result<ListenAddress> ParseLoopbackListenAddress(std::string_view text, std::string_view why);

}  // namespace vv::net
