/*
 * Merges partial updates into stored printer and terminal settings. Each update is made on a copy,
 * the merged copy is checked, and the copy is moved over the original as the last step, which is
 * how a refused change leaves nothing half done. The rest serves callers that look up a device and
 * prepare its settings for sending.
 */
#include "sandbox/changes.h"

namespace vv::sandbox {
namespace {

bool validPurpose(const std::string& p) { return p == "receipt" || p == "kitchen" || p == "bar"; }

}  // namespace

bool ValidPaperWidth(int width) { return width == 58 || width == 80; }

std::optional<Reply> ApplyPrinterChanges(VenuePrinter& printer, const PrinterChanges& c) {
  VenuePrinter next = printer;
  if (c.name) next.name = *c.name;
  if (c.system_name) next.system_name = *c.system_name;
  if (c.purpose) next.purpose = *c.purpose;
  if (c.paper_width) next.paper_width = *c.paper_width;
  if (c.auto_print) next.auto_print = *c.auto_print;
  if (c.open_drawer) next.open_drawer = *c.open_drawer;
  // The checks look at the merged record, not at the request: a stored printer without a
  // system_name is refused even when the request changes something else.
  if (next.system_name.empty()) return ErrorReply(422, "invalid", "system_name is required");
  if (!validPurpose(next.purpose))
    return ErrorReply(422, "invalid", "purpose must be receipt, kitchen or bar");
  if (!ValidPaperWidth(next.paper_width)) return ErrorReply(422, "invalid", "paper_width must be 58 or 80");
  // An empty name falls back to the system name. This comes after the system_name check, so the
  // result is never empty.
  if (next.name.empty()) next.name = next.system_name;
  printer = std::move(next);
  return std::nullopt;
}

std::optional<Reply> ApplyTerminalChanges(TerminalConfig& terminal, const TerminalChanges& c) {
  TerminalConfig next = terminal;
  auto set = [](std::string& field, const std::optional<std::string>& v) {
    if (v) field = *v;
  };
  set(next.provider, c.provider);
  set(next.name, c.name);
  set(next.transport, c.transport);
  set(next.address, c.address);
  set(next.terminal_id, c.terminal_id);
  set(next.exchange_dir, c.exchange_dir);
  set(next.cli_path, c.cli_path);
  set(next.cli_args, c.cli_args);
  if (c.print_slip) next.print_slip = *c.print_slip;
  if (c.enabled) next.enabled = *c.enabled;
  if (next.provider.empty()) return ErrorReply(422, "invalid", "provider is required");
  terminal = std::move(next);
  return std::nullopt;
}

ServerConfig WireConfig(const Device& device) {
  ServerConfig c = device.config;
  // Cleared first, so that a value held in the stored config is not sent once the list is empty.
  c.payment_terminal.reset();
  if (!c.payment_terminals.empty()) c.payment_terminal = c.payment_terminals.front();
  return c;
}

// The pointer leads into the state's own list, so it holds only while that element stays in place;
// null when no device has the id.
Device* FindDevice(State& state, int64_t id) {
  for (auto& d : state.stored.devices)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace vv::sandbox
