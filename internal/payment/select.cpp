/*
 * Chooses an adapter by testing the simulation first and the terminal's provider second, with the
 * stub as the last resort. SelectAdapter loads the configuration and hands its primary terminal to
 * SelectAdapterFromEntry, which builds the adapter. AdapterMode follows the same order but reads
 * PayProvider instead of the terminal list, so its text matches the selection only while the two
 * are in sync.
 */
#include "payment/select.h"

#include <cstdlib>

#include "base/text.h"
#include "payment/cli_adapter.h"
#include "payment/devadapter.h"
#include "payment/file_exchange.h"
#include "payment/lan_ecr.h"

namespace vv::payment {

namespace {

std::optional<config::Config> loadConfig() {
  // A failed load becomes nullopt, so callers treat an unreadable file like a missing one.
  auto cfg = config::Load();
  if (!cfg) return std::nullopt;
  return std::move(*cfg);
}

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

}  // namespace

std::string DevScenario() {
  const char* env = std::getenv("ORVENA_PAY_DEV");
  // getenv returns null for an unset variable, and a string_view must not be built from null.
  std::string scenario = trimmed(env ? env : "");
  // A non-empty variable always wins, "off" included.
  if (scenario.empty())
    if (auto cfg = loadConfig()) scenario = trimmed(cfg->PayDevScenario);
  scenario = text::ToLowerASCII(scenario);
  if (scenario == "off" || scenario == "stub" || scenario == "0" || scenario == "false") return "";
  return scenario;
}

std::string AdapterMode() {
  if (std::string dev = DevScenario(); !dev.empty()) return "dev:" + dev;
  if (auto cfg = loadConfig()) {
    std::string provider = NormalizeProvider(cfg->PayProvider);
    if (!provider.empty() && ValidProvider(provider)) return "ecr:" + provider;
  }
  return "stub";
}

std::chrono::nanoseconds timeoutFromCfg(const config::Config* cfg) {
  // Zero and negative values count as unset.
  if (cfg && cfg->PayTimeoutSec > 0) return std::chrono::seconds(cfg->PayTimeoutSec);
  return kDefaultPayTimeout;
}

std::unique_ptr<Adapter> SelectAdapterFromEntry(vv::Logger* logger, const config::Config* cfg,
                                                const config::PaymentTerminalEntry* entry) {
  if (std::string dev = DevScenario(); !dev.empty()) {
    if (logger) logger->Logf("[pay-dev] ORVENA_PAY_DEV={}", text::Quote(dev));
    return std::make_unique<DevAdapter>(dev, logger);
  }
  if (entry) {
    std::string provider = NormalizeProvider(entry->Provider);
    if (!provider.empty() && ValidProvider(provider)) {
      auto timeout = timeoutFromCfg(cfg);
      if (provider == "lan_ecr") {
        // A blank transport means "lan"; " TCP " becomes "tcp".
        std::string transport = text::ToLowerASCII(text::TrimSpace(entry->Transport));
        return std::make_unique<LanECRAdapter>(transport.empty() ? "lan" : transport, trimmed(entry->Address));
      }
      if (provider == "file_exchange") {
        auto exchange = std::make_unique<FileExchangeAdapter>(trimmed(entry->ExchangeDir), timeout, "");
        exchange->Logger = logger;
        return exchange;
      }
      if (provider == "cli") {
        auto cli = std::make_unique<CLIAdapter>(trimmed(entry->CLIPath), trimmed(entry->CLIArgs), timeout);
        cli->Logger = logger;
        return cli;
      }
    }
  }
  // Reached with a null entry or a blank or unknown provider, so callers get an adapter rather
  // than null.
  return std::make_unique<StubAdapter>();
}

std::unique_ptr<Adapter> SelectAdapter(vv::Logger* logger) {
  auto cfg = loadConfig();
  if (!cfg) return SelectAdapterFromEntry(logger, nullptr, nullptr);
  return SelectAdapterFromEntry(logger, &*cfg, cfg->FindPaymentTerminal(0));
}

std::optional<config::PaymentTerminalEntry> EntryFromConfigSnapshot(const api::PaymentTerminalConfig& t) {
  std::string provider = NormalizeProvider(t.Provider);
  // Only a blank provider is rejected here. An unknown one such as "foo" is kept and later selects
  // the stub.
  if (provider.empty()) return std::nullopt;
  config::PaymentTerminalEntry e;
  e.ID = t.ID;
  e.Provider = provider;
  e.Name = t.Name;
  e.Transport = t.Transport;
  e.Address = t.Address;
  e.TerminalID = t.TerminalID;
  e.ExchangeDir = t.ExchangeDir;
  e.CLIPath = t.CLIPath;
  e.CLIArgs = t.CLIArgs;
  e.NoSlip = !t.PrintSlip;
  // Set whatever the snapshot's own Enabled says.
  e.Enabled = true;
  return e;
}

}  // namespace vv::payment
