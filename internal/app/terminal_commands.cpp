// The payment terminals of this computer: kept in the configuration, and
// sent to the server when paired. The local save decides the answer; the
// server's copy catches up now or at the next heartbeat.
#include <algorithm>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "agent/reconcile.h"
#include "app/app.h"
#include "base/text.h"
#include "config/config.h"
#include "payment/cli_adapter.h"
#include "payment/file_exchange.h"
#include "payment/lan_ecr.h"

namespace vv::app {
namespace {

std::string trimmed(const std::string& s) { return std::string(text::TrimSpace(s)); }

// Stores the server's terminal list; keepEnabled keeps the server's enabled
// flags, otherwise every terminal is stored enabled.
void storeServerList(const std::vector<api::PaymentTerminalConfig>& list, bool keepEnabled) {
  (void)config::Update([&](config::Config& c) {
    if (!keepEnabled) {
      agent::applyServerTerminalList(c, list);
      return;
    }
    std::vector<config::PaymentTerminalEntry> converted;
    // Entries that terminalFromServer cannot convert are left out. The result replaces the whole
    // local list, so a terminal missing from the server's list goes too.
    for (const auto& t : list)
      if (auto e = agent::terminalFromServer(t, t.Enabled)) converted.push_back(*e);
    c.PaymentTerminals = std::move(converted);
    c.SyncPrimaryPayFromTerminals();
  });
}

}  // namespace

std::vector<payment::Provider> App::PaymentProviders() { return payment::Providers(); }

// The sign of id picks the target: negative replaces the first terminal, 0 appends a new one,
// positive replaces the terminal with that ID. Input is checked before the configuration is
// touched, so a refused call changes nothing. Once the save succeeds the answer is ok, even if the
// server could not be reached.
CommandResult App::SavePaymentTerminal(int64_t id, const std::string& provider, const std::string& transport,
                                       const std::string& address, const std::string& terminalID,
                                       const std::string& exchangeDir, const std::string& cliPath,
                                       const std::string& cliArgs, const std::string& name, bool printSlip) {
  config::PaymentTerminalEntry entry;
  entry.Provider = payment::NormalizeProvider(provider);
  // Whatever is not "usb" becomes "lan": " USB " is stored as "usb", "serial" as "lan".
  entry.Transport = text::ToLowerASCII(text::TrimSpace(transport)) == "usb" ? "usb" : "lan";
  entry.Address = trimmed(address);
  entry.TerminalID = trimmed(terminalID);
  entry.ExchangeDir = trimmed(exchangeDir);
  entry.CLIPath = trimmed(cliPath);
  entry.CLIArgs = trimmed(cliArgs);
  entry.Name = trimmed(name);
  entry.NoSlip = !printSlip;
  // Saving a terminal that was switched off turns it on again.
  entry.Enabled = true;

  // A valid provider other than the three named below passes without a check of its fields.
  if (entry.Provider.empty() || !payment::ValidProvider(entry.Provider)) return fail("invalid_provider");
  if (entry.Provider == "cli" && entry.CLIPath.empty()) return fail("need_cli");
  if (entry.Provider == "lan_ecr" && entry.Address.empty()) return fail("need_address");
  if (entry.Provider == "file_exchange" && entry.ExchangeDir.empty()) return fail("need_exchange_dir");

  // A negative id is only a position, so the entry is stored with ID 0, which syncTerminalToServer
  // treats as not yet known to the server.
  entry.ID = id > 0 ? id : 0;
  auto saved = config::Update([&](config::Config& c) {
    c.MigratePaymentTerminals();
    auto& list = c.PaymentTerminals;
    if (id < 0) {
      if (list.empty()) list.push_back(entry);
      else list.front() = entry;
    } else if (id == 0) {
      list.push_back(entry);
    } else {
      auto same = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.ID == id; });
      // A positive id that is not in the list is appended and keeps that ID, so the server is then
      // sent an update and not an addition.
      if (same == list.end()) list.push_back(entry);
      else *same = entry;
    }
    c.SyncPrimaryPayFromTerminals();
  });
  if (!saved.ok()) return fail("save_failed", &*saved.error);

  syncTerminalToServer(*saved.config, id == 0, entry);
  wake();
  return ok();
}

// Best effort: it returns nothing, and a failed request leaves the local save as it is. The saved
// list already contains entry, so the size test counts it: the first terminal gives size 1 and
// goes through SyncPaymentTerminal, a second new one gives size 2 and is added by its own request.
void App::syncTerminalToServer(const config::Config& saved, bool isNew, const config::PaymentTerminalEntry& entry) {
  if (!agent::IsPaired(&saved)) return;
  auto client = agent::Client(saved);
  if (!client) return;
  const Context& ctx = life();  // the client's own limits apply
  Result<api::PaymentTerminalsResponse> answer;
  if (isNew || entry.ID == 0) {
    if (saved.PaymentTerminals.size() < 2) {
      // saved is const here, so SyncPaymentTerminal works on a copy.
      config::Config copy = saved;
      agent::SyncPaymentTerminal(ctx, copy);
      return;
    }
    answer = client->AddPaymentTerminal(ctx, agent::toServer(entry));
  } else {
    answer = client->UpdatePaymentTerminal(ctx, entry.ID, agent::toServer(entry));
  }
  // An empty list in a successful answer would drop the terminal just saved:
  // the next heartbeat settles such an answer instead.
  if (answer && !answer->PaymentTerminals.empty()) storeServerList(answer->PaymentTerminals, false);
}

// An id of 0 or less means the first terminal. An empty list or an unknown id changes no flag and
// still answers ok.
CommandResult App::SetPaymentTerminalEnabled(int64_t id, bool on) {
  auto saved = config::Update([&](config::Config& c) {
    c.MigratePaymentTerminals();
    if (c.PaymentTerminals.empty()) return;
    if (id <= 0) {
      c.PaymentTerminals.front().Enabled = on;
    } else {
      for (auto& t : c.PaymentTerminals)
        if (t.ID == id) {
          t.Enabled = on;
          break;
        }
    }
    c.SyncPrimaryPayFromTerminals();
  });
  if (!saved.ok()) return fail("save_failed", &*saved.error);

  const config::Config& cfg = *saved.config;
  if (agent::IsPaired(&cfg)) {
    const config::PaymentTerminalEntry* t = cfg.FindPaymentTerminal(id);
    auto client = agent::Client(cfg);
    // A terminal with ID 0 has no ID to address on the server, so its flag is changed only
    // locally.
    if (t && t->ID > 0 && client) {
      api::PaymentTerminalConfig wire = agent::toServer(*t);
      wire.Enabled = t->Enabled;
      auto answer = client->UpdatePaymentTerminal(life(), t->ID, wire);
      // The enabled flags must be kept here: with false, a terminal just switched off would be
      // stored as enabled again.
      if (answer) storeServerList(answer->PaymentTerminals, true);
    }
  }
  wake();
  return ok();
}

// Removes one terminal only when id is positive and at least two are stored; otherwise the list is
// emptied. With IDs 3 and 5, clearing 3 leaves 5; clearing 5 after that takes the other branch and
// leaves nothing.
CommandResult App::ClearPaymentTerminal(int64_t id) {
  auto saved = config::Update([&](config::Config& c) {
    c.MigratePaymentTerminals();
    auto& list = c.PaymentTerminals;
    if (id > 0 && list.size() >= 2)
      std::erase_if(list, [&](const auto& t) { return t.ID == id; });
    else
      list.clear();
    c.SyncPrimaryPayFromTerminals();
  });
  if (!saved.ok()) return fail("save_failed", &*saved.error);

  config::Config cfg = *saved.config;
  if (agent::IsPaired(&cfg)) {
    // Looks at the list after the removal: if terminals remain, the server is told to delete this
    // one; if none do, the empty configuration is synced as a whole.
    if (id > 0 && !cfg.PaymentTerminals.empty()) {
      if (auto client = agent::Client(cfg)) {
        auto answer = client->DeletePaymentTerminal(life(), id);
        if (answer) storeServerList(answer->PaymentTerminals, false);
      }
    } else {
      agent::SyncPaymentTerminal(life(), cfg);
    }
  }
  wake();
  return ok();
}

// Tries the values passed in, without reading or saving the configuration, so a terminal can be
// tested before it is stored.
CommandResult App::TestPaymentTerminal(const std::string& provider, const std::string& transport,
                                       const std::string& address, const std::string& exchangeDir,
                                       const std::string& cliPath) {
  std::string p = payment::NormalizeProvider(provider);
  // Only the fields of the chosen provider are used; "lan_ecr" and any name other than the two
  // tested here go to the connection test with transport and address.
  Result<> tested = p == "cli"             ? payment::TestCLI(cliPath)
                    : p == "file_exchange" ? payment::TestFileExchange(exchangeDir)
                                           : payment::TestConnection(transport, address);
  if (!tested) return fail("unreachable", &tested.error());
  return ok("reachable");
}

}  // namespace vv::app
