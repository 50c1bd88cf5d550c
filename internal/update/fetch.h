#pragma once
// GET with redirects followed by hand, so that the rules for them are ours:
// at most kMaxRedirects, only http and https, and an Authorization header
// that never follows a request to another host or down from https to http.
#include <functional>
#include <string>
#include <vector>

#include "api/transport.h"
#include "base/context.h"
#include "base/error.h"

namespace vv::update {

inline constexpr int kMaxRedirects = 10;

struct FetchRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // When set, the final answer's body goes here instead of into
  // Fetched::body (see api::HTTPRequest::onBody).
  std::function<bool(const api::BodyPart&)> onBody;
};

struct Fetched {
  int status = 0;
  std::string body;
  std::string url;  // the address that gave the final answer
  api::HTTPResponse response;
};

Result<Fetched> Fetch(const Context& ctx, const api::Transport& transport, FetchRequest request);

}  // namespace vv::update
