#pragma once
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::sandbox {

struct ListenAddress {
  std::string host;
  int port = 0;
};

// "127.0.0.1:8787", "localhost:0", "[::1]:8787". Only loopback hosts pass.
Result<ListenAddress> ParseListenAddress(std::string_view text);

}  // namespace vv::sandbox
