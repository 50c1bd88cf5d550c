#pragma once
// The per-start secret that admits a browser to the page's API.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::webui {

// 256 random bits from the kernel as 43 URL-safe characters (base64url, no
// padding), fit for a query string and a header.
Result<std::string> NewSecret();

// Compares in time that depends only on the lengths, so a caller cannot
// find the secret byte by byte by timing refusals.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace vv::webui
