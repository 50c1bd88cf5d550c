#pragma once
// Taking over the settings the server holds for this device: merging a
// heartbeat answer into the configuration, converting the server's payment
// terminals, and pushing local terminals up when the server knows none.
#include <vector>

#include "api/wire.h"
#include "base/context.h"
#include "base/log.h"
#include "config/config.h"

namespace vv::agent {

// The server's terminal in local form; nullopt for an unknown provider.
std::optional<config::PaymentTerminalEntry> terminalFromServer(const api::PaymentTerminalConfig& t, bool enabled);

// A local terminal in the server's form, sent as enabled; no id (the
// update and delete calls carry it in their address).
api::PaymentTerminalConfig toServer(const config::PaymentTerminalEntry& e);

// Replaces cfg's terminals by the server's when the answer carries terminal
// information that differs from what is stored (ignoring the enabled flags).
// In memory only; returns whether the list changed.
bool applyPaymentTerminalsFromServer(config::Config& cfg, const api::ServerConfig& sc);

// Replaces cfg's terminals by the converted list, all enabled. In memory only.
void applyServerTerminalList(config::Config& cfg, const std::vector<api::PaymentTerminalConfig>& list);

// Merges a heartbeat answer into cfg (the configuration loaded when the
// heartbeat started) and saves it when anything changed. The save applies the
// answer to the file as it is at that moment, so that printers or terminals
// the user saved while the heartbeat was under way are kept. On return cfg is
// the configuration as saved. Returns whether anything changed.
bool applyServerConfig(Logger& log, config::Config& cfg, const api::HeartbeatResponse& resp);

// Pushes the local terminals to the server (first through the settings
// endpoint, the others as terminal records). Errors are ignored; nothing is
// saved; cfg's terminal list may change from the server's answers.
void SyncPaymentTerminal(const Context& ctx, config::Config& cfg);

}  // namespace vv::agent
