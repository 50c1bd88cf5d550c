#pragma once
// The HTTPS JSON client of the service's agent API. A Client is cheap: the
// runner builds one per run and every user operation builds its own. Copies
// share one connection pool; separate clients never share connections.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/errors.h"
#include "api/transport.h"
#include "api/wire.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_codec.h"

namespace vv::api {

struct ClientOptions {
  // A PEM file of certificate authorities trusted instead of the system's
  // (for test servers); empty in production.
  std::string caFile;
  Timeouts timeouts;
};

// A request body already encoded as JSON, or none.
using Body = std::optional<std::string>;
// Decodes a successful answer's body into the caller's target.
using Decoder = std::function<Result<>(std::string_view body)>;

template <class T>
Decoder DecodeTo(T& out) {
  return [&out](std::string_view body) { return json::DecodeInto(body, out); };
}

// The status of the answer (0 when none arrived) and the error, if any.
// Some errors come with a status (401 revoked, HTTPError, a bad answer).
struct DoResult {
  int status = 0;
  std::optional<Error> error;
};

class Client {
 public:
  const std::string& Base() const { return base_; }

  // Sends one request to base + path and applies the answer rules: 401 with
  // a token and code "revoked" is ErrRevoked, 204 is success untouched, 2xx
  // is decoded into out ("bad server response: ..." when that fails), and
  // any other status is an HTTPError. The answer is cut at 1 MiB.
  DoResult Do(const Context& ctx, std::string_view method, std::string_view path, const Body& body = std::nullopt,
              const Decoder& out = nullptr) const;

  // Endpoints of the agent API. Each returns the error of Do unchanged.
  Result<PairResponse> Pair(const Context& ctx, std::string_view code, std::string_view name, std::string_view os,
                            std::string_view version) const;
  Result<HeartbeatResponse> Heartbeat(const Context& ctx, const std::vector<std::string>& printers,
                                      std::string_view os, std::string_view version) const;
  // The ServerConfig of the answer, none when the answer carried none.
  Result<std::optional<ServerConfig>> Settings(const Context& ctx, const SettingsRequest& request) const;

  Result<PrintersResponse> ListPrinters(const Context& ctx) const;
  Result<PrintersResponse> AddPrinter(const Context& ctx, std::string_view systemName, std::string_view purpose,
                                      int paperWidth) const;
  Result<PrintersResponse> UpdatePrinter(const Context& ctx, int64_t id,
                                         const std::map<std::string, json::Value>& changes) const;
  Result<PrintersResponse> DeletePrinter(const Context& ctx, int64_t id) const;

  Result<PaymentTerminalsResponse> AddPaymentTerminal(const Context& ctx, const PaymentTerminalConfig& terminal) const;
  Result<PaymentTerminalsResponse> UpdatePaymentTerminal(const Context& ctx, int64_t id,
                                                         const PaymentTerminalConfig& terminal) const;
  Result<PaymentTerminalsResponse> DeletePaymentTerminal(const Context& ctx, int64_t id) const;

  // None when no job is waiting.
  Result<std::optional<Job>> NextJob(const Context& ctx) const;
  // Reports a job as done, or as failed with (the first 250 bytes of) errorText.
  Result<> Ack(const Context& ctx, int64_t jobID, bool ok, std::string_view errorText) const;
  Result<> Goodbye(const Context& ctx) const;
  Result<> Unpair(const Context& ctx) const;

  // None when no operation is waiting.
  Result<std::optional<PaymentOperation>> NextPaymentOperation(const Context& ctx) const;
  Result<> ReportPaymentResult(const Context& ctx, std::string_view operationID,
                               const PaymentResultPayload& payload) const;
  // The same with a body encoded earlier, sent byte for byte.
  Result<> ReportPaymentResultBody(const Context& ctx, std::string_view operationID, std::string_view body) const;

 private:
  friend Client New(std::string base, std::string token, std::string ua, ClientOptions options);
  Client(std::string base, std::string token, std::string ua, std::shared_ptr<const Transport> transport)
      : base_(std::move(base)), token_(std::move(token)), ua_(std::move(ua)), transport_(std::move(transport)) {}

  Result<std::vector<std::string>> headers(bool withBody) const;

  std::string base_;   // "https://host[:port]", no trailing slash
  std::string token_;  // empty for the pairing request
  std::string ua_;
  std::shared_ptr<const Transport> transport_;
};

// A client for base (as ValidateServer returns it), with the device token
// (empty for pairing) and the User-Agent text.
Client New(std::string base, std::string token, std::string ua, ClientOptions options = {});

}  // namespace vv::api
