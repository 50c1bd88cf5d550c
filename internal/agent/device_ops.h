#pragma once
// One-shot device operations behind pairing and printer management. Each
// loads the configuration afresh, builds its own server client when it needs
// one, and saves what the server answered.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/validate_server.h"
#include "api/wire.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace vv::agent {

// A client for cfg's server and the stored token; ErrNotPaired without either.
Result<api::Client> Client(const config::Config& cfg);
Result<api::Client> pairedClient();

Result<api::PairResponse> Pair(const Context& ctx, const std::string& server, const std::string& code,
                               const std::string& name);
// Tells the server (when it can) and forgets the pairing in every case.
void Unpair(const Context& ctx);

// Every printer this computer can print to, network printers included.
std::vector<std::string> PrinterList(const config::Config& cfg, const Context& ctx = Context::Background());

// Round-trip time of one heartbeat in milliseconds.
Result<int64_t> PingServer(const Context& ctx);
Result<> SetPrinter(const Context& ctx, const std::string& name);
Result<> SetPaperWidth(const Context& ctx, int width);
Result<> SetPrintingEnabled(const Context& ctx, bool on);
Result<> SetPaymentsEnabled(const Context& ctx, bool on);

Result<std::vector<api::VenuePrinter>> ListVenuePrinters(const Context& ctx);
Result<std::vector<api::VenuePrinter>> AddVenuePrinter(const Context& ctx, const std::string& name,
                                                       const std::string& purpose, int paperWidth);
Result<std::vector<api::VenuePrinter>> UpdateVenuePrinter(const Context& ctx, int64_t id,
                                                          const std::map<std::string, json::Value>& changes);
Result<std::vector<api::VenuePrinter>> RemoveVenuePrinter(const Context& ctx, int64_t id);

struct AddedNetworkPrinter {
  std::string address;  // normalised
  bool known = false;   // it was listed already
};
Result<AddedNetworkPrinter> AddNetworkPrinter(const std::string& address);
Result<> RemoveNetworkPrinter(const std::string& address);

// Adds the default printer to the network printer list when it is a network
// address missing there. In memory only; returns whether it added.
bool HealNetworkPrinters(config::Config& cfg);
// Heals and saves the list when anything was added.
Result<config::Config> PersistHealedNetwork(const config::Config& cfg);

// Merges the answer of a settings or printer change into the saved
// configuration: a non-empty printer and a width above 0 are taken.
Result<> applyServerConfigLocal(const api::ServerConfig* sc);

}  // namespace vv::agent
