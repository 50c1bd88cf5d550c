// The payment terminal list and its flat mirror of the primary terminal.
#include <utility>

#include "base/text.h"
#include "config/config.h"

namespace vv::config {

void Config::SyncPrimaryPayFromTerminals() {
  if (PaymentTerminals.empty()) {
    PayProvider.clear();
    PayName.clear();
    PayTransport.clear();
    PayAddress.clear();
    PayTerminalID.clear();
    PayExchangeDir.clear();
    PayCLIPath.clear();
    PayCLIArgs.clear();
    PayNoSlip = false;
    return;
  }
  // The first entry is the primary terminal whether or not it is enabled.
  const PaymentTerminalEntry& t = PaymentTerminals.front();
  PayProvider = t.Provider;
  PayName = t.Name;
  PayTransport = t.Transport;
  PayAddress = t.Address;
  PayTerminalID = t.TerminalID;
  PayExchangeDir = t.ExchangeDir;
  PayCLIPath = t.CLIPath;
  PayCLIArgs = t.CLIArgs;
  PayNoSlip = t.NoSlip;
}

void Config::MigratePaymentTerminals() {
  if (!PaymentTerminals.empty()) {
    SyncPrimaryPayFromTerminals();
    return;
  }
  if (text::TrimSpace(PayProvider).empty()) return;
  // A file from before the list existed: its one terminal becomes the list.
  PaymentTerminalEntry t;
  t.Provider = PayProvider;
  t.Name = PayName;
  t.Transport = PayTransport;
  t.Address = PayAddress;
  t.TerminalID = PayTerminalID;
  t.ExchangeDir = PayExchangeDir;
  t.CLIPath = PayCLIPath;
  t.CLIArgs = PayCLIArgs;
  t.NoSlip = PayNoSlip;
  t.Enabled = true;
  PaymentTerminals.push_back(std::move(t));
}

const PaymentTerminalEntry* Config::FindPaymentTerminal(int64_t id) const {
  if (PaymentTerminals.empty()) return nullptr;
  if (id > 0)
    for (const auto& t : PaymentTerminals)
      if (t.ID == id) return &t;
  return &PaymentTerminals.front();
}

PaymentTerminalEntry* Config::FindPaymentTerminal(int64_t id) {
  return const_cast<PaymentTerminalEntry*>(std::as_const(*this).FindPaymentTerminal(id));
}

}  // namespace vv::config
