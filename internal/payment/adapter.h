#pragma once
// What everything that touches a payment terminal shares: the adapter
// interface with its request and result records, the provider table and the
// normalisation of provider names, and the stub that refuses when no
// terminal is configured.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_codec.h"

namespace vv::payment {

// Outcome words of a payment.
inline constexpr std::string_view kApproved = "approved";
inline constexpr std::string_view kDeclined = "declined";
inline constexpr std::string_view kUnknown = "unknown";

struct Request {
  std::string OperationID;
  std::string AttemptID;
  int64_t AmountCents = 0;
  std::string Currency;
  std::string Provider;  // carried through; the adapter is not chosen by it
  // When the payment was started (the journal knows it): an answer a
  // terminal left before then belongs to another operation. Set for status
  // checks; none when not known.
  std::optional<std::chrono::system_clock::time_point> PayStartedAt;
};

struct Result {
  std::string Status;  // "approved", "declined" or "unknown"
  std::string ProviderTransactionID;
  std::string ProviderReference;  // "cli", "file_exchange", "lan_ecr", or the simulated transaction id
  std::string TerminalReference;
  std::string ResultCode;
  std::string ResultMessage;
  std::string SlipText;  // printed for an approved payment; never sent to the server

  bool operator==(const Result&) const = default;
};

// What an adapter call gives back: always a Result (status "unknown" with a
// code saying why when there is no real outcome), and an error for the log
// and for recognising ErrAdapterNotConfigured.
struct Reply {
  Result result;
  std::optional<Error> error;
};

// A payment terminal.
class Adapter {
 public:
  virtual ~Adapter() = default;
  // The outcome of an earlier Pay whose answer was lost.
  virtual Reply GetStatus(const Context& ctx, const Request& req) = 0;
  // Charges the amount.
  virtual Reply Pay(const Context& ctx, const Request& req) = 0;
};

// "payment adapter not configured"
const Error& ErrAdapterNotConfigured();

// One supported terminal provider, as the user interface shows it.
struct Provider {
  std::string ID;
  std::string NameRU;
  std::string NameEN;
  std::string NameKA;
  std::string HintRU;
  std::string Needs;  // "file", "cli" or "lan"
  std::string DefaultPort;

  bool operator==(const Provider&) const = default;

  static auto jsonFields() {
    using P = Provider;
    return std::tuple{json::F("id", &P::ID),
                      json::F("name_ru", &P::NameRU),
                      json::F("name_en", &P::NameEN),
                      json::F("name_ka", &P::NameKA),
                      json::F("hint_ru", &P::HintRU, json::OmitEmpty),
                      json::F("needs", &P::Needs, json::OmitEmpty),
                      json::F("default_port", &P::DefaultPort, json::OmitEmpty)};
  }
};

// A fresh copy of the three supported providers, in display order.
std::vector<Provider> Providers();
// The canonical provider id of a name or one of its aliases; any other name
// comes back trimmed and lower-cased, a blank one as "".
std::string NormalizeProvider(std::string_view name);
bool ValidProvider(std::string_view name);

// Used when no terminal is configured: every call answers "unknown" with
// ErrAdapterNotConfigured.
class StubAdapter : public Adapter {
 public:
  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;
};

// Helpers shared by the adapters: the "unknown" reply of a failure.
Reply unknownReply(std::string resultCode, std::string message, std::optional<Error> error);

}  // namespace vv::payment
