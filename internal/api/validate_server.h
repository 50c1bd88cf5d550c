#pragma once
// The check of a server address typed by the user.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::api {

// Accepts "https://host[:port]" (surrounding white space and trailing
// slashes allowed) and returns it normalised; plain http only for the
// loopback host names. Errors: "invalid server URL", "server URL must be
// just https://host", "only https:// servers are allowed".
Result<std::string> ValidateServer(std::string_view input);

}  // namespace vv::api
