/*
 * Defines plain records for device settings, printers, venue, print jobs and card payments, and
 * maps each to JSON. Every record lists its members in a static jsonFields tuple that pairs a key
 * with a member pointer. The keys are spelled out there, so renaming a C++ member leaves the wire
 * format alone, while a new member stays out of the mapping until it is added to the tuple. The
 * member initializers are the values a record has before anyone fills it in.
 */
#pragma once
// The records the sandbox sends to agents, in the agent API's JSON shape.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"

namespace vv::sandbox {

// Shared by ServerConfig and PaymentOperation, so changing a key here changes the JSON of both.
struct TerminalConfig {
  int64_t id = 0;
  std::string provider, name, transport, address, terminal_id, exchange_dir, cli_path, cli_args;
  bool print_slip = false;
  bool enabled = true;
  bool payments_enabled = true;

  static auto jsonFields() {
    using T = TerminalConfig;
    // Only id carries OmitEmpty, with 0 as its unset value; blank strings and false flags are
    // listed without it.
    return std::tuple{json::F("id", &T::id, json::OmitEmpty),
                      json::F("provider", &T::provider),
                      json::F("name", &T::name),
                      json::F("transport", &T::transport),
                      json::F("address", &T::address),
                      json::F("terminal_id", &T::terminal_id),
                      json::F("exchange_dir", &T::exchange_dir),
                      json::F("cli_path", &T::cli_path),
                      json::F("cli_args", &T::cli_args),
                      json::F("print_slip", &T::print_slip),
                      json::F("enabled", &T::enabled),
                      json::F("payments_enabled", &T::payments_enabled)};
  }
};

// A device's settings as the service holds them. The first terminal is also
// sent in the older single-terminal member for agents that only read that.
struct ServerConfig {
  std::string printer;
  int paper_width = 80;
  int poll_seconds = 2;
  int heartbeat_seconds = 20;
  bool printing_enabled = true;
  // Off by default, unlike the flag of the same name in TerminalConfig, so adding a terminal does
  // not switch this one on.
  bool payments_enabled = false;
  // A separate copy, not a reference into payment_terminals. Nothing here keeps the two in step,
  // so code that changes the first entry of the list must set this again.
  std::optional<TerminalConfig> payment_terminal;
  std::vector<TerminalConfig> payment_terminals;

  static auto jsonFields() {
    using T = ServerConfig;
    return std::tuple{json::F("printer", &T::printer),
                      json::F("paper_width", &T::paper_width),
                      json::F("poll_seconds", &T::poll_seconds),
                      json::F("heartbeat_seconds", &T::heartbeat_seconds),
                      json::F("printing_enabled", &T::printing_enabled),
                      json::F("payments_enabled", &T::payments_enabled),
                      json::F("payment_terminal", &T::payment_terminal, json::OmitEmpty),
                      json::F("payment_terminals", &T::payment_terminals)};
  }
};

struct VenuePrinter {
  int64_t id = 0;
  std::string name, system_name, purpose;
  int paper_width = 80;
  bool auto_print = false;
  bool open_drawer = false;

  static auto jsonFields() {
    using T = VenuePrinter;
    return std::tuple{json::F("id", &T::id),
                      json::F("name", &T::name),
                      json::F("system_name", &T::system_name),
                      json::F("purpose", &T::purpose),
                      json::F("paper_width", &T::paper_width),
                      json::F("auto_print", &T::auto_print),
                      json::F("open_drawer", &T::open_drawer)};
  }
};

struct Venue {
  // The é is not ASCII, so this source must stay UTF-8 for the name to be valid in JSON.
  std::string name = "Sandbox Café";
  std::string logo_url;

  static auto jsonFields() {
    return std::tuple{json::F("name", &Venue::name), json::F("logo_url", &Venue::logo_url)};
  }
};

struct Job {
  int64_t id = 0;
  std::string type;
  std::string printer;
  // Starts at 0, not at the 80 of ServerConfig and VenuePrinter, so whoever builds a job has to
  // set the width.
  int paper_width = 0;
  // Held as raw JSON, so this record puts no structure of its own on the document.
  json::Raw document;

  static auto jsonFields() {
    return std::tuple{json::F("id", &Job::id), json::F("type", &Job::type),
                      json::F("printer", &Job::printer), json::F("paper_width", &Job::paper_width),
                      json::F("document", &Job::document)};
  }
};

struct PaymentOperation {
  std::string id;
  std::string attempt_id;
  int64_t order_id = 0;
  std::string status = "pending";
  // Whole cents avoid floating-point rounding: 12.50 is held as 1250.
  int64_t amount_cents = 0;
  std::string currency;
  std::string payment_method = "card";
  std::string provider;
  int64_t venue_payment_terminal_id = 0;
  // Held by value, so later edits to a ServerConfig do not reach an operation that was already
  // filled in.
  std::optional<TerminalConfig> terminal;

  static auto jsonFields() {
    using T = PaymentOperation;
    return std::tuple{json::F("id", &T::id),
                      json::F("attempt_id", &T::attempt_id),
                      json::F("order_id", &T::order_id),
                      json::F("status", &T::status),
                      json::F("amount_cents", &T::amount_cents),
                      json::F("currency", &T::currency),
                      json::F("payment_method", &T::payment_method),
                      json::F("provider", &T::provider),
                      json::F("venue_payment_terminal_id", &T::venue_payment_terminal_id, json::OmitEmpty),
                      json::F("terminal", &T::terminal, json::OmitEmpty)};
  }
};

}  // namespace vv::sandbox
