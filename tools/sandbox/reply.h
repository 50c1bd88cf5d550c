#pragma once
// Answers and request bodies of the sandbox's JSON endpoints.
#include <string>
#include <string_view>

#include <httplib.h>

#include "base/json_codec.h"

namespace vv::sandbox {

// What a handler computes under the store's lock and sends after it.
struct Reply {
  int status = 200;
  std::string body;  // JSON text; empty for 204
};

inline Reply JSONReply(std::string body, int status = 200) { return {status, std::move(body)}; }
// The error body agents read: {"code": ..., "message": ...}.
Reply ErrorReply(int status, std::string_view code, std::string_view message);
Reply NotFound(std::string_view what);

void Send(httplib::Response& res, const Reply& reply);

// Decodes a request body into a record. An empty body counts as {}. Malformed
// JSON gives a 400 answer, a value of the wrong type a 422 answer.
template <class T>
bool DecodeBody(const httplib::Request& req, T& out, Reply& error) {
  std::string_view body = req.body;
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) body = "{}";
  auto parsed = json::Parse(body);
  if (!parsed) {
    error = ErrorReply(400, "bad_request", "request body is not valid JSON: " + parsed.error().Message());
    return false;
  }
  if (parsed->kind != json::Kind::Object) {
    error = ErrorReply(400, "bad_request", "request body must be a JSON object");
    return false;
  }
  if (auto r = json::DecodeValue(*parsed, body, out); !r) {
    error = ErrorReply(422, "invalid", r.error().Message());
    return false;
  }
  return true;
}

// The number captured by the route's first group; 0 when it does not fit.
int64_t PathID(const httplib::Request& req);

}  // namespace vv::sandbox
