#pragma once
// The few address operations the updater needs, on top of libcurl's URL
// parser so that they agree with what the transfers themselves do.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::update {

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets or port
  std::string path;    // as written, "/" when empty
};

Result<URLParts> ParseURL(std::string_view url);

// ref read relative to base, as a browser follows a link.
Result<std::string> ResolveURL(std::string_view base, std::string_view ref);

// Query-component escaping: unreserved characters stay, a space becomes
// "+", every other byte "%XX".
std::string QueryEscape(std::string_view s);

}  // namespace vv::update
