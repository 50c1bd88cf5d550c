#pragma once
// Which adapter serves a payment: the simulated terminal while the
// simulation switch is on, otherwise the adapter for a configured terminal
// entry, or the stub when nothing usable is configured. The configuration
// file is read afresh at every call; nothing is cached.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/wire.h"
#include "base/log.h"
#include "config/config.h"
#include "payment/adapter.h"

namespace vv::payment {

inline constexpr auto kDefaultPayTimeout = std::chrono::seconds(120);

// The active simulation scenario ("ORVENA_PAY_DEV", else the configuration's
// "pay_dev_scenario"), or "" when no simulation runs.
std::string DevScenario();
// "dev:<scenario>", "ecr:<provider>" or "stub", for the log and the UI.
std::string AdapterMode();

// The adapter for the first configured terminal.
std::unique_ptr<Adapter> SelectAdapter(vv::Logger* logger);
// The adapter for one terminal entry; cfg and entry may be null.
std::unique_ptr<Adapter> SelectAdapterFromEntry(vv::Logger* logger, const config::Config* cfg,
                                                const config::PaymentTerminalEntry* entry);
// "pay_timeout_sec" when above 0, else 120 s.
std::chrono::nanoseconds timeoutFromCfg(const config::Config* cfg);
// A configuration entry for a terminal described by the server; nothing when
// its provider is blank.
std::optional<config::PaymentTerminalEntry> EntryFromConfigSnapshot(const api::PaymentTerminalConfig& terminal);

}  // namespace vv::payment
