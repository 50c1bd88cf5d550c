#pragma once
// The records the server sends and the agent reports, with their JSON keys.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"

namespace vv::api {

// A payment terminal in the server's form.
struct PaymentTerminalConfig {
  int64_t ID = 0;
  std::string Provider;
  std::string Name;
  std::string Transport;  // "usb" or "lan"
  std::string Address;
  std::string TerminalID;
  std::string ExchangeDir;
  std::string CLIPath;
  std::string CLIArgs;
  bool PrintSlip = false;
  bool Enabled = false;
  bool PaymentsEnabled = false;  // sent by the server, not used by the agent

  static auto jsonFields() {
    using T = PaymentTerminalConfig;
    return std::tuple{
        json::F("id", &T::ID, json::OmitEmpty),
        json::F("provider", &T::Provider),
        json::F("name", &T::Name),
        json::F("transport", &T::Transport),
        json::F("address", &T::Address),
        json::F("terminal_id", &T::TerminalID),
        json::F("exchange_dir", &T::ExchangeDir),
        json::F("cli_path", &T::CLIPath),
        json::F("cli_args", &T::CLIArgs),
        json::F("print_slip", &T::PrintSlip),
        json::F("enabled", &T::Enabled),
        json::F("payments_enabled", &T::PaymentsEnabled),
    };
  }
  bool operator==(const PaymentTerminalConfig&) const = default;
};

// The device's settings as the server holds them.
struct ServerConfig {
  std::string Printer;
  int PaperWidth = 0;
  int PollSeconds = 0;
  int HeartbeatSeconds = 0;
  bool PrintingEnabled = false;
  bool PaymentsEnabled = false;
  // The older single-terminal form; absent when the server did not send it.
  std::optional<PaymentTerminalConfig> PaymentTerminal;
  std::vector<PaymentTerminalConfig> PaymentTerminals;

  static auto jsonFields() {
    using T = ServerConfig;
    return std::tuple{
        json::F("printer", &T::Printer),
        json::F("paper_width", &T::PaperWidth),
        json::F("poll_seconds", &T::PollSeconds),
        json::F("heartbeat_seconds", &T::HeartbeatSeconds),
        json::F("printing_enabled", &T::PrintingEnabled),
        json::F("payments_enabled", &T::PaymentsEnabled),
        json::F("payment_terminal", &T::PaymentTerminal, json::OmitEmpty),
        json::F("payment_terminals", &T::PaymentTerminals, json::OmitEmpty),
    };
  }
  bool operator==(const ServerConfig&) const = default;
};

// A printer registered for the venue on the server.
struct VenuePrinter {
  int64_t ID = 0;
  std::string Name;
  std::string SystemName;
  std::string Purpose;  // "receipt", "kitchen" or "bar"
  int PaperWidth = 0;
  bool AutoPrint = false;
  bool OpenDrawer = false;

  static auto jsonFields() {
    using T = VenuePrinter;
    return std::tuple{
        json::F("id", &T::ID),
        json::F("name", &T::Name),
        json::F("system_name", &T::SystemName),
        json::F("purpose", &T::Purpose),
        json::F("paper_width", &T::PaperWidth),
        json::F("auto_print", &T::AutoPrint),
        json::F("open_drawer", &T::OpenDrawer),
    };
  }
  bool operator==(const VenuePrinter&) const = default;
};

// One print job; the document stays raw JSON until it is printed.
struct Job {
  int64_t ID = 0;
  std::string Type;
  std::string Printer;  // empty: the device's default printer
  int PaperWidth = 0;   // 0: the device's default width
  json::Raw Document;

  static auto jsonFields() {
    using T = Job;
    return std::tuple{
        json::F("id", &T::ID),
        json::F("type", &T::Type),
        json::F("printer", &T::Printer),
        json::F("paper_width", &T::PaperWidth),
        json::F("document", &T::Document),
    };
  }
  bool operator==(const Job&) const = default;
};

// One card payment operation handed to the agent.
struct PaymentOperation {
  std::string ID;
  std::string AttemptID;
  int64_t OrderID = 0;
  std::string Status;
  int64_t AmountCents = 0;
  std::string Currency;
  std::string PaymentMethod;
  std::string Provider;
  int64_t VenuePaymentTerminalID = 0;
  std::optional<PaymentTerminalConfig> Terminal;

  static auto jsonFields() {
    using T = PaymentOperation;
    return std::tuple{
        json::F("id", &T::ID),
        json::F("attempt_id", &T::AttemptID),
        json::F("order_id", &T::OrderID),
        json::F("status", &T::Status),
        json::F("amount_cents", &T::AmountCents),
        json::F("currency", &T::Currency),
        json::F("payment_method", &T::PaymentMethod),
        json::F("provider", &T::Provider),
        json::F("venue_payment_terminal_id", &T::VenuePaymentTerminalID, json::OmitEmpty),
        json::F("terminal", &T::Terminal, json::OmitEmpty),
    };
  }
  bool operator==(const PaymentOperation&) const = default;
};

// The outcome of one payment attempt as reported to the server.
struct PaymentResultPayload {
  std::string AttemptID;
  std::string Status;
  std::string ProviderTransactionID;
  std::string ProviderReference;
  std::string TerminalReference;
  std::string ResultCode;
  std::string ResultMessage;
  std::string CorrelationID;
  bool PayStarted = false;

  static auto jsonFields() {
    using T = PaymentResultPayload;
    return std::tuple{
        json::F("attempt_id", &T::AttemptID),
        json::F("status", &T::Status),
        json::F("provider_transaction_id", &T::ProviderTransactionID, json::OmitEmpty),
        json::F("provider_reference", &T::ProviderReference, json::OmitEmpty),
        json::F("terminal_reference", &T::TerminalReference, json::OmitEmpty),
        json::F("result_code", &T::ResultCode, json::OmitEmpty),
        json::F("result_message", &T::ResultMessage, json::OmitEmpty),
        json::F("correlation_id", &T::CorrelationID, json::OmitEmpty),
        json::F("pay_started", &T::PayStarted, json::OmitEmpty),
    };
  }
  bool operator==(const PaymentResultPayload&) const = default;
};

struct Venue {
  std::string Name;
  std::string LogoURL;

  static auto jsonFields() {
    return std::tuple{json::F("name", &Venue::Name), json::F("logo_url", &Venue::LogoURL)};
  }
  bool operator==(const Venue&) const = default;
};

struct Device {
  int64_t ID = 0;
  std::string Name;

  static auto jsonFields() {
    return std::tuple{json::F("id", &Device::ID), json::F("name", &Device::Name)};
  }
  bool operator==(const Device&) const = default;
};

struct HeartbeatResponse {
  ServerConfig Config;
  // Absent (or null) when the answer carries no list: the previous list stays.
  std::optional<std::vector<VenuePrinter>> Printers;
  api::Venue Venue;

  static auto jsonFields() {
    using T = HeartbeatResponse;
    return std::tuple{json::F("config", &T::Config), json::F("printers", &T::Printers),
                      json::F("venue", &T::Venue)};
  }
};

struct PairResponse {
  std::string Token;
  api::Device Device;
  api::Venue Venue;
  ServerConfig Config;

  static auto jsonFields() {
    using T = PairResponse;
    return std::tuple{json::F("token", &T::Token), json::F("device", &T::Device),
                      json::F("venue", &T::Venue), json::F("config", &T::Config)};
  }
};

// The answer to every printer list change.
struct PrintersResponse {
  std::vector<VenuePrinter> Printers;
  std::optional<ServerConfig> Config;   // absent when the server sent none
  std::optional<VenuePrinter> Printer;  // the printer just changed; unused

  static auto jsonFields() {
    using T = PrintersResponse;
    return std::tuple{json::F("printers", &T::Printers), json::F("config", &T::Config, json::OmitEmpty),
                      json::F("printer", &T::Printer, json::OmitEmpty)};
  }
};

// The answer to every payment terminal change.
struct PaymentTerminalsResponse {
  std::optional<PaymentTerminalConfig> PaymentTerminal;  // the terminal just changed; unused
  std::vector<PaymentTerminalConfig> PaymentTerminals;
  std::optional<ServerConfig> Config;  // absent when the server sent none

  static auto jsonFields() {
    using T = PaymentTerminalsResponse;
    return std::tuple{json::F("payment_terminal", &T::PaymentTerminal, json::OmitEmpty),
                      json::F("payment_terminals", &T::PaymentTerminals),
                      json::F("config", &T::Config, json::OmitEmpty)};
  }
};

// What Settings changes on the server: only the values given are sent.
// Clear removes the device's payment terminal and sends no terminal keys.
struct SettingsRequest {
  std::optional<std::string> Printer;
  std::optional<int> PaperWidth;
  std::optional<bool> PrintingEnabled;
  std::optional<bool> PaymentsEnabled;
  std::optional<PaymentTerminalConfig> Terminal;
  bool Clear = false;
};

}  // namespace vv::api
