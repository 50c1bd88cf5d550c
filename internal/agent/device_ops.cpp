/*
 * Carries out pairing, settings and printer list operations, joining calls to the server with
 * edits of the stored configuration. Operations that need the server build a client from the
 * configured address and the stored token, and stop with an error when either is missing. Printer
 * choice, paper width and venue printer changes hand the server's answer to
 * applyServerConfigLocal, which stores the printer and width it names. Configuration edits are
 * made in callbacks given to config::Update, and its error travels back to the caller.
 */
#include "agent/device_ops.h"

#include <algorithm>
#include <chrono>

#include "agent/identity.h"
#include "base/text.h"
#include "config/secret.h"
#include "printer/printer.h"

namespace vv::agent {

namespace {

Result<> updateError(const config::Updated& u) {
  if (u.error) return Fail(*u.error);
  return {};
}

// A heartbeat with the current printer list, so that the server knows a
// printer before it is chosen.
Result<> announcePrinters(const Context& ctx, const api::Client& client, const config::Config& cfg) {
  // The list comes from cfg, so a network printer just added must already be in the cfg passed
  // here.
  auto hb = client.Heartbeat(ctx, PrinterList(cfg), OSWord(), Version());
  if (!hb) return Fail(hb.error());
  return {};
}

}  // namespace

// A token that cannot be loaded and an empty server address both give ErrNotPaired; the reason the
// token failed to load is not passed on.
Result<api::Client> Client(const config::Config& cfg) {
  auto token = config::LoadToken();
  if (!token || cfg.Server.empty()) return Fail(ErrNotPaired());
  return api::New(cfg.Server, *token, UserAgent());
}

Result<api::Client> pairedClient() {
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  return Client(*cfg);
}

std::vector<std::string> PrinterList(const config::Config& cfg, const Context& ctx) {
  return printer::List(cfg.NetworkPrinterList(), ctx);
}

// The server address is validated before anything is sent, and nothing is stored until the server
// has accepted the code.
Result<api::PairResponse> Pair(const Context& ctx, const std::string& server, const std::string& code,
                               const std::string& name) {
  auto base = api::ValidateServer(server);
  if (!base) return Fail(base.error());
  // The token is empty because the server hands one out only in its answer to this pairing call.
  api::Client client = api::New(*base, "", UserAgent());
  auto resp = client.Pair(ctx, std::string(text::TrimSpace(code)), name, OSWord(), Version());
  if (!resp) return Fail(resp.error());
  if (auto saved = config::SaveToken(resp->Token); !saved) return Fail(saved.error());
  // Printer and paper width are taken as they come, even when empty or zero, unlike in
  // applyServerConfigLocal, so values from before the pairing do not linger.
  auto updated = config::Update([&](config::Config& c) {
    c.Server = *base;
    c.DeviceID = resp->Device.ID;
    c.DeviceName = resp->Device.Name;
    c.VenueName = resp->Venue.Name;
    c.VenueLogoURL = std::string(text::TrimSpace(resp->Venue.LogoURL));
    c.Printer = resp->Config.Printer;
    c.PaperWidth = resp->Config.PaperWidth;
  });
  if (updated.error) {
    // Half a pairing is none: the token must not stay behind without the
    // configuration that says whose it is.
    config::DeleteToken();
    return Fail(*updated.error);
  }
  return resp;
}

// The server is told first, while the stored address and token can still be read. Its answer is
// ignored and forget() runs in every case, so a device that is offline can still be unpaired.
void Unpair(const Context& ctx) {
  if (auto cfg = config::Load(); cfg && !cfg->Server.empty()) {
    if (auto client = Client(*cfg)) (void)client->Unpair(ctx);
  }
  forget();
}

Result<int64_t> PingServer(const Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  auto client = Client(*cfg);
  if (!client) return Fail(client.error());
  // A steady clock, so that setting the system time during the call cannot bend the result. The
  // cast drops fractions: 1.9 ms is reported as 1.
  auto start = std::chrono::steady_clock::now();
  auto hb = client->Heartbeat(ctx, PrinterList(*cfg), OSWord(), Version());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!hb) return Fail(hb.error());
  return static_cast<int64_t>(ms);
}

Result<> SetPrinter(const Context& ctx, const std::string& rawName) {
  std::string name(text::TrimSpace(rawName));
  if (name.empty()) return Fail("empty printer");
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  auto printers = PrinterList(*cfg);
  // The trimmed name must match a listed printer exactly, including its case.
  if (std::find(printers.begin(), printers.end(), name) == printers.end()) return Fail("printer not found");
  auto client = Client(*cfg);
  if (!client) return Fail(client.error());
  // The heartbeat goes out before the settings request and carries the same list the name was
  // checked against, so the server hears of the printer before being asked to use it.
  if (auto hb = client->Heartbeat(ctx, printers, OSWord(), Version()); !hb) return Fail(hb.error());
  api::SettingsRequest req;
  req.Printer = name;
  auto sc = client->Settings(ctx, req);
  if (!sc) return Fail(sc.error());
  // An answer without a configuration becomes a null pointer, which leaves the local settings
  // alone and counts as success.
  return applyServerConfigLocal(*sc ? &**sc : nullptr);
}

Result<> SetPaperWidth(const Context& ctx, int width) {
  // Refused before the configuration is loaded or the server is asked.
  if (width != 58 && width != 80) return Fail("invalid paper width");
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  api::SettingsRequest req;
  req.PaperWidth = width;
  auto sc = client->Settings(ctx, req);
  if (!sc) return Fail(sc.error());
  return applyServerConfigLocal(*sc ? &**sc : nullptr);
}

Result<> SetPrintingEnabled(const Context& ctx, bool on) {
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  api::SettingsRequest req;
  // Only this field is set in the request, and the answer is checked for failure but not stored
  // locally.
  req.PrintingEnabled = on;
  auto sc = client->Settings(ctx, req);
  if (!sc) return Fail(sc.error());
  return {};
}

Result<> SetPaymentsEnabled(const Context& ctx, bool on) {
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  api::SettingsRequest req;
  req.PaymentsEnabled = on;
  auto sc = client->Settings(ctx, req);
  if (!sc) return Fail(sc.error());
  return {};
}

Result<std::vector<api::VenuePrinter>> ListVenuePrinters(const Context& ctx) {
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  auto resp = client->ListPrinters(ctx);
  if (!resp) return Fail(resp.error());
  return resp->Printers;
}

Result<std::vector<api::VenuePrinter>> AddVenuePrinter(const Context& ctx, const std::string& rawName,
                                                       const std::string& purpose, int paperWidth) {
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  auto client = Client(*cfg);
  if (!client) return Fail(client.error());
  std::string name(text::TrimSpace(rawName));
  // Tried on the loaded copy first, so that the configuration is written only when the name adds
  // something to the network list.
  auto [known, changed] = printer::EnsureNetworkKnown(cfg->NetworkPrinterList(), {name});
  if (changed) {
    auto updated = config::Update([&](config::Config& c) {
      // Worked out again from the configuration Update passes in, instead of storing the list
      // computed above.
      c.NetworkPrinters = printer::EnsureNetworkKnown(c.NetworkPrinterList(), {name}).first;
    });
    if (updated.error) return Fail(*updated.error);
    // Without this the heartbeat below would be built from the list that lacks the new printer.
    cfg = *updated.config;
  }
  if (auto a = announcePrinters(ctx, *client, *cfg); !a) return Fail(a.error());
  // Any width other than 58 is sent as 80: 58 stays 58, while 0 and 72 both become 80.
  auto resp = client->AddPrinter(ctx, name, purpose, paperWidth == 58 ? 58 : 80);
  if (!resp) return Fail(resp.error());
  (void)applyServerConfigLocal(resp->Config ? &*resp->Config : nullptr);
  // The list is returned even if saving the configuration locally failed, because the server has
  // already made the change.
  return resp->Printers;
}

Result<std::vector<api::VenuePrinter>> UpdateVenuePrinter(const Context& ctx, int64_t id,
                                                          const std::map<std::string, json::Value>& changes) {
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  auto resp = client->UpdatePrinter(ctx, id, changes);
  if (!resp) return Fail(resp.error());
  (void)applyServerConfigLocal(resp->Config ? &*resp->Config : nullptr);
  return resp->Printers;
}

Result<std::vector<api::VenuePrinter>> RemoveVenuePrinter(const Context& ctx, int64_t id) {
  auto client = pairedClient();
  if (!client) return Fail(client.error());
  auto resp = client->DeletePrinter(ctx, id);
  if (!resp) return Fail(resp.error());
  (void)applyServerConfigLocal(resp->Config ? &*resp->Config : nullptr);
  return resp->Printers;
}

Result<AddedNetworkPrinter> AddNetworkPrinter(const std::string& address) {
  auto norm = printer::NormalizeNetworkAddr(address);
  if (!norm) return Fail(norm.error());
  AddedNetworkPrinter out{*norm, false};
  auto updated = config::Update([&](config::Config& c) {
    auto list = c.NetworkPrinterList();
    // The normalised address is compared, so another spelling that normalises to the same text is
    // reported as known and not added twice.
    out.known = std::find(list.begin(), list.end(), *norm) != list.end();
    if (!out.known) list.push_back(*norm);
    c.NetworkPrinters = std::move(list);
  });
  if (updated.error) return Fail(*updated.error);
  return out;
}

Result<> RemoveNetworkPrinter(const std::string& address) {
  auto norm = printer::NormalizeNetworkAddr(address);
  if (!norm) return Fail(norm.error());
  return updateError(config::Update([&](config::Config& c) {
    // Removing an address that is not listed succeeds, and a list that was never set stays unset.
    if (c.NetworkPrinters) std::erase(*c.NetworkPrinters, *norm);
  }));
}

// Edits only the object it is given and saves nothing; the caller must store it when the result is
// true.
bool HealNetworkPrinters(config::Config& cfg) {
  auto [list, changed] = printer::EnsureNetworkKnown(cfg.NetworkPrinterList(), {cfg.Printer});
  if (changed) cfg.NetworkPrinters = std::move(list);
  return changed;
}

Result<config::Config> PersistHealedNetwork(const config::Config& cfg) {
  config::Config healed = cfg;
  // The repair is tried on a copy, so a configuration that needs none is returned without a write.
  // Otherwise it is run again inside Update, and the caller gets the configuration Update hands
  // back.
  if (!HealNetworkPrinters(healed)) return cfg;
  auto updated = config::Update([&](config::Config& c) { HealNetworkPrinters(c); });
  if (updated.error) return Fail(*updated.error);
  return *updated.config;
}

// Empty or zero fields mean "keep what is stored": an answer with printer "" and width 58 changes
// only the width.
Result<> applyServerConfigLocal(const api::ServerConfig* sc) {
  if (!sc) return {};
  return updateError(config::Update([&](config::Config& c) {
    if (!sc->Printer.empty()) c.Printer = sc->Printer;
    if (sc->PaperWidth > 0) c.PaperWidth = sc->PaperWidth;
    // Must follow the printer assignment, since it looks at c.Printer to see whether the network
    // list lacks it.
    HealNetworkPrinters(c);
  }));
}

}  // namespace vv::agent
