#pragma once
// Partial updates of printers, terminals and device settings, shared by the
// agent API and the admin API. Every member is optional: what a request
// leaves out stays as it is.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

namespace vv::sandbox {

struct PrinterChanges {
  std::optional<std::string> name, system_name, purpose;
  std::optional<int> paper_width;
  std::optional<bool> auto_print, open_drawer;

  static auto jsonFields() {
    using T = PrinterChanges;
    return std::tuple{json::F("name", &T::name),           json::F("system_name", &T::system_name),
                      json::F("purpose", &T::purpose),     json::F("paper_width", &T::paper_width),
                      json::F("auto_print", &T::auto_print), json::F("open_drawer", &T::open_drawer)};
  }
};

struct TerminalChanges {
  std::optional<std::string> provider, name, transport, address, terminal_id, exchange_dir, cli_path,
      cli_args;
  std::optional<bool> print_slip, enabled;

  static auto jsonFields() {
    using T = TerminalChanges;
    return std::tuple{json::F("provider", &T::provider),
                      json::F("name", &T::name),
                      json::F("transport", &T::transport),
                      json::F("address", &T::address),
                      json::F("terminal_id", &T::terminal_id),
                      json::F("exchange_dir", &T::exchange_dir),
                      json::F("cli_path", &T::cli_path),
                      json::F("cli_args", &T::cli_args),
                      json::F("print_slip", &T::print_slip),
                      json::F("enabled", &T::enabled)};
  }
};

// Applies the changes; an error answer (422) when a value is not allowed,
// in which case the printer is left untouched.
std::optional<Reply> ApplyPrinterChanges(VenuePrinter& printer, const PrinterChanges& changes);
std::optional<Reply> ApplyTerminalChanges(TerminalConfig& terminal, const TerminalChanges& changes);

// The device's settings as sent on the wire: the first terminal is repeated
// in the older single-terminal member.
ServerConfig WireConfig(const Device& device);

Device* FindDevice(State& state, int64_t id);
// Paper widths that receipt printers come in.
bool ValidPaperWidth(int width);

}  // namespace vv::sandbox
