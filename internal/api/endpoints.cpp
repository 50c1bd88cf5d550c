// The agent API endpoints: each builds its body, calls Do and unpacks the
// answer. Bodies are string-keyed maps, so their keys go out sorted.
#include <map>

#include "api/client.h"

namespace vv::api {
namespace {

using Object = std::map<std::string, json::Value>;

// Body can also be std::nullopt, which the GET and DELETE calls pass for no body. An empty map is
// not the same: it encodes to "{}" and is sent.
Body encode(const Object& body) { return json::Encode(body); }

json::Value str(std::string_view s) { return json::Value::String(std::string(s)); }

// Drops whatever else Do returned and keeps the error, for calls whose answer has no value to hand
// on.
Result<> toResult(const DoResult& r) {
  if (r.error) return Fail(*r.error);
  return {};
}

// Do writes the decoded answer into out through DecodeTo, so out must outlive the call. It starts
// value-initialized, which is what the caller gets when the answer sets nothing. On an error a
// partly filled out is discarded.
template <class T>
Result<T> call(const Client& c, const Context& ctx, std::string_view method, std::string_view path,
               const Body& body) {
  T out{};
  if (auto r = c.Do(ctx, method, path, body, DecodeTo(out)); r.error) return Fail(*r.error);
  return out;
}

// The prefix must end in a slash, since none is added: 42 after ".../printers/" gives
// ".../printers/42". A decimal number needs no escaping.
std::string idPath(std::string_view prefix, int64_t id) { return std::string(prefix) + std::to_string(id); }

// The operation id comes from the server; it is escaped so that it always
// stays one path segment.
std::string escapePathSegment(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  // A dot inside a longer id is harmless and stays, but a segment that is just "." or ".." means a
  // step in the path, so its dots become %2E.
  const bool dotsOnly = s == "." || s == "..";
  std::string out;
  // The bytes are read as unsigned because c >> 4 indexes hex: a signed byte above 0x7F would give
  // a negative index. For '/', 0x2F, the two digits are hex[2] and hex[15], giving %2F.
  for (unsigned char c : s) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '~' || (c == '.' && !dotsOnly);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The terminal keys shared by adding and updating a terminal.
Object terminalBody(const PaymentTerminalConfig& t) {
  // ID and Enabled are left out: the id travels in the path, and only an update adds "enabled".
  // Empty strings are sent as they are, not dropped.
  return {
      {"provider", str(t.Provider)},       {"name", str(t.Name)},
      {"transport", str(t.Transport)},     {"address", str(t.Address)},
      {"terminal_id", str(t.TerminalID)},  {"exchange_dir", str(t.ExchangeDir)},
      {"cli_path", str(t.CLIPath)},        {"cli_args", str(t.CLIArgs)},
      {"print_slip", json::Value::Bool(t.PrintSlip)},
  };
}

// Tests whether a field is set, not its value, so false and 0 are sent while an unset field leaves
// no key. A request with nothing set encodes to "{}".
Object settingsBody(const SettingsRequest& r) {
  Object body;
  if (r.Printer) body["printer"] = str(*r.Printer);
  if (r.PaperWidth) body["paper_width"] = json::Value::Int(*r.PaperWidth);
  if (r.PrintingEnabled) body["printing_enabled"] = json::Value::Bool(*r.PrintingEnabled);
  if (r.PaymentsEnabled) body["payments_enabled"] = json::Value::Bool(*r.PaymentsEnabled);
  // Clear wins over a terminal in the same request, so "pay_clear" never goes out beside the
  // terminal's own keys.
  if (r.Clear) {
    body["pay_clear"] = json::Value::Bool(true);
  } else if (r.Terminal) {
    // The terminal keys are prefixed here, so "name" becomes "pay_name" and cannot be mistaken for
    // a setting of the agent itself.
    for (auto& [key, value] : terminalBody(*r.Terminal)) body["pay_" + key] = value;
  }
  return body;
}

// The answer wraps the value in a named member. The optional stays empty when that member is
// missing, which is not an error.
struct SettingsAnswer {
  std::optional<ServerConfig> Config;
  static auto jsonFields() { return std::tuple{json::F("config", &SettingsAnswer::Config)}; }
};

struct JobAnswer {
  // The type is qualified because the member has the same name and would hide it inside the
  // struct.
  std::optional<api::Job> Job;
  static auto jsonFields() { return std::tuple{json::F("job", &JobAnswer::Job)}; }
};

struct OperationAnswer {
  std::optional<PaymentOperation> Operation;
  static auto jsonFields() { return std::tuple{json::F("operation", &OperationAnswer::Operation)}; }
};

}  // namespace

// The token comes back in the response and is neither checked nor put into this client here.
Result<PairResponse> Client::Pair(const Context& ctx, std::string_view code, std::string_view name,
                                  std::string_view os, std::string_view version) const {
  Object body{{"code", str(code)}, {"name", str(name)}, {"os", str(os)}, {"version", str(version)}};
  return call<PairResponse>(*this, ctx, "POST", "/api/print-agent/pair", encode(body));
}

Result<HeartbeatResponse> Client::Heartbeat(const Context& ctx, const std::vector<std::string>& printers,
                                            std::string_view os, std::string_view version) const {
  // With no printers the list stays empty and is sent as [], so the key is present in each
  // heartbeat.
  std::vector<json::Value> list;
  for (const auto& p : printers) list.push_back(str(p));
  Object body{{"os", str(os)}, {"printers", json::Value::Array(std::move(list))}, {"version", str(version)}};
  return call<HeartbeatResponse>(*this, ctx, "POST", "/api/print-agent/heartbeat", encode(body));
}

// There are three outcomes: an error, success with a config, and success with an empty optional
// when the answer had no config.
Result<std::optional<ServerConfig>> Client::Settings(const Context& ctx, const SettingsRequest& request) const {
  auto answer = call<SettingsAnswer>(*this, ctx, "POST", "/api/print-agent/settings", encode(settingsBody(request)));
  if (!answer) return Fail(answer.error());
  return std::move(answer->Config);
}

Result<PrintersResponse> Client::ListPrinters(const Context& ctx) const {
  return call<PrintersResponse>(*this, ctx, "GET", "/api/print-agent/printers", std::nullopt);
}

Result<PrintersResponse> Client::AddPrinter(const Context& ctx, std::string_view systemName, std::string_view purpose,
                                            int paperWidth) const {
  Object body{{"paper_width", json::Value::Int(paperWidth)}, {"purpose", str(purpose)},
              {"system_name", str(systemName)}};
  return call<PrintersResponse>(*this, ctx, "POST", "/api/print-agent/printers", encode(body));
}

// The changes go out exactly as given, so the caller picks the keys and a key left out is simply
// not sent.
Result<PrintersResponse> Client::UpdatePrinter(const Context& ctx, int64_t id, const Object& changes) const {
  return call<PrintersResponse>(*this, ctx, "PUT", idPath("/api/print-agent/printers/", id), encode(changes));
}

Result<PrintersResponse> Client::DeletePrinter(const Context& ctx, int64_t id) const {
  return call<PrintersResponse>(*this, ctx, "DELETE", idPath("/api/print-agent/printers/", id), std::nullopt);
}

Result<PaymentTerminalsResponse> Client::AddPaymentTerminal(const Context& ctx,
                                                            const PaymentTerminalConfig& terminal) const {
  return call<PaymentTerminalsResponse>(*this, ctx, "POST", "/api/print-agent/payment-terminals",
                                        encode(terminalBody(terminal)));
}

Result<PaymentTerminalsResponse> Client::UpdatePaymentTerminal(const Context& ctx, int64_t id,
                                                               const PaymentTerminalConfig& terminal) const {
  Object body = terminalBody(terminal);
  // Set on top of the shared keys, because adding a terminal must not send it.
  body["enabled"] = json::Value::Bool(terminal.Enabled);
  return call<PaymentTerminalsResponse>(*this, ctx, "PUT", idPath("/api/print-agent/payment-terminals/", id),
                                        encode(body));
}

Result<PaymentTerminalsResponse> Client::DeletePaymentTerminal(const Context& ctx, int64_t id) const {
  return call<PaymentTerminalsResponse>(*this, ctx, "DELETE", idPath("/api/print-agent/payment-terminals/", id),
                                        std::nullopt);
}

Result<std::optional<Job>> Client::NextJob(const Context& ctx) const {
  // A 204 answer leaves the target untouched: no job.
  auto answer = call<JobAnswer>(*this, ctx, "GET", "/api/print-agent/jobs/next", std::nullopt);
  if (!answer) return Fail(answer.error());
  return std::move(answer->Job);
}

// On success errorText is ignored. On failure the "error" key is always there, even for an empty
// text, and holds at most 250 bytes, not characters.
Result<> Client::Ack(const Context& ctx, int64_t jobID, bool ok, std::string_view errorText) const {
  Object body{{"status", str(ok ? "done" : "failed")}};
  // A cut inside a UTF-8 sequence is written as U+FFFD by the encoder.
  if (!ok) body["error"] = str(errorText.substr(0, 250));
  std::string path = "/api/print-agent/jobs/" + std::to_string(jobID) + "/ack";
  // No decoder is passed, so the answer's body cannot fail the acknowledgement.
  return toResult(Do(ctx, "POST", path, encode(body)));
}

Result<> Client::Goodbye(const Context& ctx) const {
  return toResult(Do(ctx, "POST", "/api/print-agent/goodbye", encode({})));
}

Result<> Client::Unpair(const Context& ctx) const {
  return toResult(Do(ctx, "POST", "/api/print-agent/unpair", encode({})));
}

Result<std::optional<PaymentOperation>> Client::NextPaymentOperation(const Context& ctx) const {
  auto answer = call<OperationAnswer>(*this, ctx, "GET", "/api/payment-agent/operations/next", std::nullopt);
  if (!answer) return Fail(answer.error());
  return std::move(answer->Operation);
}

// Encodes the payload and leaves the sending to ReportPaymentResultBody, so typed and ready-made
// bodies share one path and one acceptance rule.
Result<> Client::ReportPaymentResult(const Context& ctx, std::string_view operationID,
                                     const PaymentResultPayload& payload) const {
  return ReportPaymentResultBody(ctx, operationID, json::Encode(payload));
}

// The body must already be encoded JSON: it is copied and sent without a check.
Result<> Client::ReportPaymentResultBody(const Context& ctx, std::string_view operationID,
                                         std::string_view body) const {
  // The answer carries nothing the agent needs, but it must be an object
  // (or null) to count as accepted.
  Object answer;
  // Without escaping, an id such as "../x?y" would change the path and start a query; here it
  // becomes "..%2Fx%3Fy".
  std::string path = "/api/payment-agent/operations/" + escapePathSegment(operationID) + "/result";
  return toResult(Do(ctx, "POST", path, std::string(body), DecodeTo(answer)));
}

}  // namespace vv::api
