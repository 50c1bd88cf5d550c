/*
 * Sends one JSON request per call and sorts the answer into success or an error. The headers are
 * checked and built first, so a bad token or User-Agent fails with status 0 before the transport
 * is used. A transport error is then passed on with whatever status it came with, and only after
 * that does the status itself decide the outcome.
 */
#include "api/client.h"

namespace vv::api {
namespace {

// The server's error body; anything else in it is ignored.
struct ErrorBody {
  std::string Message;
  std::string Code;
  static auto jsonFields() {
    return std::tuple{json::F("message", &ErrorBody::Message), json::F("code", &ErrorBody::Code)};
  }
};

HTTPError httpError(int status, std::string_view body) {
  ErrorBody decoded;
  // An unreadable error body leaves code and message empty.
  if (!json::DecodeInto(body, decoded)) decoded = {};
  return HTTPError{status, decoded.Code, decoded.Message};
}

// A header value must not smuggle in further header lines.
bool validHeaderValue(std::string_view v) { return v.find_first_of(std::string_view("\r\n\0", 3)) == v.npos; }

}  // namespace

Client New(std::string base, std::string token, std::string ua, ClientOptions options) {
  TransportOptions transport;
  transport.timeouts = options.timeouts;
  transport.caFile = std::move(options.caFile);
  return Client(std::move(base), std::move(token), std::move(ua),
                std::make_shared<const Transport>(std::move(transport)));
}

Result<std::vector<std::string>> Client::headers(bool withBody) const {
  // The messages name the header but not its value, which keeps the token out of error texts.
  if (!validHeaderValue(ua_)) return Fail("invalid header field value for \"User-Agent\"");
  if (!validHeaderValue(token_)) return Fail("invalid header field value for \"Authorization\"");
  std::vector<std::string> h{"Accept: application/json"};
  if (!ua_.empty()) h.push_back("User-Agent: " + ua_);
  if (withBody) h.push_back("Content-Type: application/json");
  if (!token_.empty()) h.push_back("Authorization: Bearer " + token_);
  return h;
}

DoResult Client::Do(const Context& ctx, std::string_view method, std::string_view path, const Body& body,
                    const Decoder& out) const {
  auto h = headers(body.has_value());
  if (!h) return {0, h.error()};
  HTTPRequest request{std::string(method), base_ + std::string(path), std::move(*h), body};
  HTTPResponse response = transport_->Send(ctx, request);
  const int status = response.status;
  if (response.error) return {status, response.error};

  // Without a token a 401 falls through to the general HTTPError at the end, even with the code
  // "revoked".
  if (status == 401 && !token_.empty()) {
    HTTPError e = httpError(status, response.body);
    if (e.Code == "revoked") return {status, ErrRevoked()};
    return {status, e.ToError()};
  }
  // This must come before the 2xx range, which includes 204: its empty body would otherwise reach
  // the decoder and fail as a bad response.
  if (status == 204) return {status, std::nullopt};
  if (status >= 200 && status <= 299) {
    if (out)
      if (auto decoded = out(response.body); !decoded)
        return {status, Error::Wrap(decoded.error(), "bad server response")};
    return {status, std::nullopt};
  }
  return {status, httpError(status, response.body).ToError()};
}

}  // namespace vv::api
