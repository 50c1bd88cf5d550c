#pragma once
// The HTTP(S) machinery under Client: one libcurl connection pool per
// transport, the time limits of every request, cancellation through the
// caller's context, and a size limit on answer bodies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::api {

using std::chrono::milliseconds;

struct Timeouts {
  milliseconds request{30'000};          // the whole request, body included; 0 for no limit
  milliseconds connect{10'000};          // TCP connect, name lookup included
  milliseconds tlsHandshake{10'000};     // after the TCP connect
  milliseconds responseHeaders{20'000};  // from sending the request to its answer's headers
  milliseconds keepAlive{30'000};        // TCP keep-alive period
  milliseconds idleConnection{90'000};   // how long an idle connection may be reused
  // Longest wait for the next piece of an answer body once its headers are
  // in; 0 for no limit. Lets a long download over a slow line go on for as
  // long as it keeps moving.
  milliseconds stall{0};
};

struct TransportOptions {
  Timeouts timeouts;
  long maxIdleConnections = 4;
  // A PEM file of trusted certificate authorities instead of the system's.
  std::string caFile;
  // Bytes of an answer body that are kept; the rest is cut off.
  size_t maxBody = 1 << 20;
};

// One piece of an answer body as it arrives.
struct BodyPart {
  int status = 0;              // the answer's status
  int64_t contentLength = -1;  // from its header; -1 when not given
  std::string_view data;
};

struct HTTPRequest {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  // When set, the answer body is handed over here piece by piece instead of
  // being kept in HTTPResponse::body (maxBody does not apply then); returning
  // false ends the transfer with an error.
  std::function<bool(const BodyPart&)> onBody;
};

// The outcome of one exchange. status is 0 unless a complete answer head
// arrived; error is set for transport and context errors (and for a failure
// while reading the body, together with the status).
struct HTTPResponse {
  int status = 0;
  std::string body;
  std::optional<Error> error;
  // The final answer's header fields in the order received.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header field (name matched regardless of case), or "".
  std::string Header(std::string_view name) const;
};

class Transport {
 public:
  explicit Transport(TransportOptions options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Safe to call from several threads at once.
  HTTPResponse Send(const Context& ctx, const HTTPRequest& request) const;

 private:
  struct Pool;
  TransportOptions options_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace vv::api
