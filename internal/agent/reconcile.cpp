/*
 * Merges the server's heartbeat answer into the local configuration and, in the other direction,
 * pushes local terminals up. applyServerConfig first changes the caller's copy in memory, then
 * repeats the changes on the freshly loaded file inside config::Update, so edits saved in the
 * meantime survive. Terminals pass through terminalFromServer on the way in and toServer on the
 * way out. When the server mentions no terminal but the computer has one, the push runs on a
 * detached thread and does not hold up the heartbeat.
 */
#include "agent/reconcile.h"

#include <thread>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "base/text.h"
#include "payment/adapter.h"

namespace vv::agent {

namespace {

std::string trimmed(const std::string& s) { return std::string(text::TrimSpace(s)); }

// Compares copies with both flags forced to false, so every other compared field still counts.
bool sameIgnoringEnabled(const config::PaymentTerminalEntry& a, const config::PaymentTerminalEntry& b) {
  auto x = a, y = b;
  x.Enabled = y.Enabled = false;
  return x == y;
}

// Compares by position: the same terminals in another order count as a change.
bool sameListIgnoringEnabled(const std::vector<config::PaymentTerminalEntry>& a,
                             const std::vector<config::PaymentTerminalEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameIgnoringEnabled(a[i], b[i])) return false;
  return true;
}

}  // namespace

api::PaymentTerminalConfig toServer(const config::PaymentTerminalEntry& e) {
  api::PaymentTerminalConfig t;
  t.Provider = e.Provider;
  t.Name = e.Name;
  t.Transport = e.Transport;
  t.Address = e.Address;
  t.TerminalID = e.TerminalID;
  t.ExchangeDir = e.ExchangeDir;
  t.CLIPath = e.CLIPath;
  t.CLIArgs = e.CLIArgs;
  // The two sides store opposite meanings, so the flag is inverted here and again in
  // terminalFromServer.
  t.PrintSlip = !e.NoSlip;
  t.Enabled = true;
  return t;
}

std::optional<config::PaymentTerminalEntry> terminalFromServer(const api::PaymentTerminalConfig& t, bool enabled) {
  config::PaymentTerminalEntry e;
  // A provider this agent has no adapter for is dropped.
  e.Provider = payment::NormalizeProvider(t.Provider);
  if (!payment::ValidProvider(e.Provider)) return std::nullopt;
  // Trimmed and case-insensitive: " USB " gives "usb", while "serial" or an empty value gives
  // "lan".
  e.Transport = text::ToLowerASCII(text::TrimSpace(t.Transport)) == "usb" ? "usb" : "lan";
  e.ID = t.ID;
  e.Name = trimmed(t.Name);
  e.Address = trimmed(t.Address);
  e.TerminalID = trimmed(t.TerminalID);
  e.ExchangeDir = trimmed(t.ExchangeDir);
  e.CLIPath = trimmed(t.CLIPath);
  e.CLIArgs = trimmed(t.CLIArgs);
  e.NoSlip = !t.PrintSlip;
  e.Enabled = enabled;
  return e;
}

bool applyPaymentTerminalsFromServer(config::Config& cfg, const api::ServerConfig& sc) {
  std::vector<api::PaymentTerminalConfig> list = sc.PaymentTerminals;
  bool fromSingle = false;
  // The list wins when both forms are present; the single object is looked at only when the list
  // is empty.
  if (list.empty() && sc.PaymentTerminal) {
    if (text::TrimSpace(sc.PaymentTerminal->Provider).empty()) {
      // The server says the device has no terminal.
      if (cfg.PaymentTerminals.empty() && cfg.PayProvider.empty()) return false;
      // The primary payment fields are derived from the list, so each replacement of the list here
      // is followed by a sync; otherwise PayProvider would still name the removed terminal.
      cfg.PaymentTerminals.clear();
      cfg.SyncPrimaryPayFromTerminals();
      return true;
    }
    list.push_back(*sc.PaymentTerminal);
    fromSingle = true;
  }
  if (list.empty()) return false;  // the answer says nothing about terminals
  std::vector<config::PaymentTerminalEntry> converted;
  // A terminal from the single object is stored enabled whatever it says; entries of a list keep
  // their own flag.
  for (const auto& t : list)
    if (auto e = terminalFromServer(t, fromSingle ? true : t.Enabled)) converted.push_back(*e);
  // A difference in the enabled flags alone keeps the stored list, local flags included, and so
  // causes no save.
  if (sameListIgnoringEnabled(converted, cfg.PaymentTerminals)) return false;
  cfg.PaymentTerminals = std::move(converted);
  cfg.SyncPrimaryPayFromTerminals();
  return true;
}

void applyServerTerminalList(config::Config& cfg, const std::vector<api::PaymentTerminalConfig>& list) {
  std::vector<config::PaymentTerminalEntry> converted;
  for (const auto& t : list)
    if (auto e = terminalFromServer(t, true)) converted.push_back(*e);
  cfg.PaymentTerminals = std::move(converted);
  cfg.SyncPrimaryPayFromTerminals();
}

bool applyServerConfig(Logger& log, config::Config& cfg, const api::HeartbeatResponse& resp) {
  // Taken before anything is merged; the save below compares the file's terminals with it to
  // detect an edit made during the heartbeat.
  const config::Config before = cfg;
  const api::ServerConfig& sc = resp.Config;
  std::string venueName = resp.Venue.Name;
  std::string logo = trimmed(resp.Venue.LogoURL);

  bool terminalsChanged = applyPaymentTerminalsFromServer(cfg, sc);
  bool serverKnowsTerminals = sc.PaymentTerminal.has_value() || !sc.PaymentTerminals.empty();
  // The thread gets its own copy because cfg goes on changing below and may be gone before the
  // push ends.
  if (!terminalsChanged && !serverKnowsTerminals && !text::TrimSpace(cfg.PayProvider).empty()) {
    // The computer has a terminal the server does not know: push it up on a
    // task of its own with its own copy of the configuration.
    std::thread([copy = cfg]() mutable { SyncPaymentTerminal(Context::Background(), copy); }).detach();
  }

  // An empty venue name keeps the stored one, whereas an empty logo, printer or zero width does
  // overwrite.
  std::string newVenue = venueName.empty() ? cfg.VenueName : venueName;
  // Must be worked out before the assignments below, after which the two sides would be equal.
  bool changed = sc.Printer != cfg.Printer || sc.PaperWidth != cfg.PaperWidth || newVenue != cfg.VenueName ||
                 logo != cfg.VenueLogoURL;
  cfg.Printer = sc.Printer;
  cfg.PaperWidth = sc.PaperWidth;
  cfg.VenueName = newVenue;
  cfg.VenueLogoURL = logo;
  bool healed = HealNetworkPrinters(cfg);
  if (!changed && !healed && !terminalsChanged) return false;

  // Only the fields the answer governs are copied into fresh, so a setting such as the theme keeps
  // its value from the file.
  auto saved = config::Update([&](config::Config& fresh) {
    fresh.Printer = cfg.Printer;
    fresh.PaperWidth = cfg.PaperWidth;
    fresh.VenueName = cfg.VenueName;
    fresh.VenueLogoURL = cfg.VenueLogoURL;
    // Terminals the user saved while the heartbeat was under way win over
    // the answer, which the server made before it knew of them; the next
    // heartbeat settles the difference.
    if (terminalsChanged && fresh.PaymentTerminals == before.PaymentTerminals)
      fresh.PaymentTerminals = cfg.PaymentTerminals;
    fresh.SyncPrimaryPayFromTerminals();
    // Repeated on fresh because its printer list may differ from cfg's, and the list healed above
    // is not copied over.
    HealNetworkPrinters(fresh);
  });
  if (saved.error) log.Logf("save config: {}", saved.error->Message());
  // Picks up what was kept from the file, so the caller continues with two terminals if the user
  // added a second meanwhile. A save error is logged and the function still returns true.
  if (saved.config) cfg = *saved.config;
  log.Logf("config: printer={} paper={}mm terminals={}", text::Quote(cfg.Printer), cfg.PaperWidth,
           cfg.PaymentTerminals.size());
  return true;
}

void SyncPaymentTerminal(const Context& ctx, config::Config& cfg) {
  if (!IsPaired(&cfg)) return;
  auto client = Client(cfg);
  if (!client) return;
  cfg.MigratePaymentTerminals();
  // An empty list is sent as an explicit clear, not skipped.
  if (cfg.PaymentTerminals.empty()) {
    api::SettingsRequest clear;
    clear.Clear = true;
    (void)client->Settings(ctx, clear);
    return;
  }
  api::SettingsRequest first;
  // The first terminal goes through the settings call whether or not it has an id; the loop
  // therefore starts at 1.
  first.Terminal = toServer(cfg.PaymentTerminals[0]);
  (void)client->Settings(ctx, first);
  for (size_t i = 1; i < cfg.PaymentTerminals.size(); ++i) {
    // A copy, because taking over the answer to an add replaces the whole list this entry came
    // from. The loop condition reads the new size each time round.
    const auto entry = cfg.PaymentTerminals[i];
    // Ids start at 1, so a local entry still at 0 is added as a new record and one with an id is
    // updated in place.
    if (entry.ID < 1) {
      auto added = client->AddPaymentTerminal(ctx, toServer(entry));
      if (added) applyServerTerminalList(cfg, added->PaymentTerminals);
    } else {
      (void)client->UpdatePaymentTerminal(ctx, entry.ID, toServer(entry));
    }
  }
}

}  // namespace vv::agent
