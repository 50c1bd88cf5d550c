/*
 * Turns outcomes into JSON answers and writes them to the HTTP response; it also reads the numeric
 * id out of a matched route.
 */
#include "sandbox/reply.h"

#include <charconv>

namespace vv::sandbox {

Reply ErrorReply(int status, std::string_view code, std::string_view message) {
  auto body = json::Value::Object({{"code", json::Value::String(std::string(code))},
                                   {"message", json::Value::String(std::string(message))}});
  std::string out;
  json::WriteValue(out, body);
  return {status, out};
}

Reply NotFound(std::string_view what) { return ErrorReply(404, "not_found", std::string(what) + " not found"); }

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  // A 204 answer carries no content, so neither body nor content type is set.
  if (reply.status != 204) res.set_content(reply.body, "application/json");
}

int64_t PathID(const httplib::Request& req) {
  // Entry 0 is the whole match, so a captured group needs at least two entries.
  if (req.matches.size() < 2) return 0;
  std::string s = req.matches[1].str();
  int64_t id = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  // The whole capture must be consumed: "12" gives 12, while "12x", an empty capture or an
  // overflowing number gives 0.
  return ec == std::errc() && p == s.data() + s.size() ? id : 0;
}

}  // namespace vv::sandbox
