// Test prints, the printer list and the venue's printers on the server.
#include <algorithm>
#include <chrono>

#include "agent/device_ops.h"
#include "agent/job_pictures.h"
#include "agent/printing.h"
#include "app/app.h"
#include "base/text.h"
#include "base/time.h"
#include "config/config.h"
#include "printer/printer.h"

namespace vv::app {
namespace {

// Whether a venue printer other than the one with id except already prints
// for purpose on systemName.
bool assignedIn(const std::vector<api::VenuePrinter>& printers, const std::string& systemName,
                const std::string& purpose, int64_t except = 0) {
  // Names and purposes are compared exactly. An entry being changed passes its own ID as except,
  // so that it does not count as its own duplicate.
  return std::any_of(printers.begin(), printers.end(), [&](const api::VenuePrinter& vp) {
    return vp.ID != except && vp.SystemName == systemName && vp.Purpose == purpose;
  });
}

using namespace std::chrono_literals;
// Applies to each withLimit call separately.
constexpr auto kServerLimit = 20s;

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Runs a server operation with its own time limit, under parent.
template <class Fn>
auto withLimit(const Context& parent, Fn fn) {
  // The limit is derived from parent, so the operation also ends early when parent is cancelled.
  // Calling cancel after fn releases the timer without waiting for the limit to pass.
  auto [ctx, cancel] = WithTimeout(parent, kServerLimit);
  auto r = fn(ctx);
  cancel();
  return r;
}

}  // namespace

// Finds purpose and paper width for a test print from the venue's printers; width 0 means none is
// known. Say a printer is assigned to kitchen with 58 and then to bar with 80. An empty purpose
// gives kitchen and 58, "bar" gives bar and 80, and "receipt", which matches neither, stays
// receipt with the last width seen, 80.
std::pair<std::string, int> App::resolveTestTarget(const std::string& printer, std::string purpose) {
  auto runner = currentRunner();
  if (!runner) return {purpose, 0};
  int width = 0;
  for (const auto& vp : runner->Snapshot().VenuePrinters) {
    if (vp.SystemName != printer) continue;
    if (purpose.empty()) purpose = vp.Purpose;
    // Other widths are ignored and leave the value found so far.
    if (vp.PaperWidth == 58 || vp.PaperWidth == 80) width = vp.PaperWidth;
    if (purpose == vp.Purpose) break;
  }
  return {purpose, width};
}

void App::recordTestJob(const config::Config& cfg, const std::optional<Error>& printErr, const std::string& purpose,
                        const std::string& printer, render::Raster&& drawn) {
  agent::JobResult r{.ID = 0,
                     .Type = "test",
                     .Purpose = purpose,
                     .OK = !printErr,
                     .Error = printErr ? printErr->Message() : "",
                     .At = std::chrono::system_clock::now(),
                     .Printer = printer};
  // Takes over the drawn raster and gives the number the history row will carry, so it must run
  // before RecordJob. Picture and row share the same time, result and error text.
  r.Image = agent::KeepJobPicture(log_, cfg, std::move(drawn),
                                  {.Type = r.Type, .Purpose = purpose, .Printer = printer, .OK = r.OK,
                                   .Error = r.Error, .At = FormatRFC3339UTC(r.At)});
  auto runner = currentRunner();
  if (!runner) return;
  runner->RecordJob(&r);
}

// Steps shared by both test commands once a printer name is chosen: make
// the network printer known, resolve the target, print and record.
CommandResult App::printTest(const config::Config& loaded, std::string name, const std::string& purpose,
                             PrinterCheck check, const PrintFailureLog& logFailure) {
  config::Config cfg = loaded;
  // With no default printer configured, the printer under test stands in for it, so that cfg has
  // one for the calls below.
  std::string fallbackDefault = text::TrimSpace(cfg.Printer).empty() ? name : cfg.Printer;
  auto [known, added] = printer::EnsureNetworkKnown(cfg.NetworkPrinterList(), {fallbackDefault, name});
  // The configuration is written only when a network printer was really new.
  if (added) {
    auto saved = config::Update([&](config::Config& c) { c.NetworkPrinters = known; });
    if (!saved.ok()) return fail("save_failed", &*saved.error);
    // Replaces the working copy with what was stored, so the change to cfg.Printer has to come
    // after it.
    cfg = *saved.config;
  }
  cfg.Printer = fallbackDefault;  // in this copy only

  // A printer picked in the printer list must be one the computer knows;
  // the main tab's test prints to its printer as it stands, so that a queue
  // that went missing shows the printing system's own error in the journal.
  if (check == PrinterCheck::MustBeListed) {
    if (bool isTCP = name.starts_with(printer::kTCPPrefix); !isTCP) {
      auto printers = agent::PrinterList(cfg);
      std::string tcp = std::string(printer::kTCPPrefix) + name;
      if (!listed(printers, name) && listed(printers, tcp)) name = tcp;
    }
    if (!listed(agent::PrinterList(cfg), name) && !name.starts_with(printer::kTCPPrefix)) return fail("no_printer");
  }

  // Runs after the name is final, because the venue's printers are matched by their exact system
  // name.
  auto [resolvedPurpose, width] = resolveTestTarget(name, purpose);
  render::Raster drawn;
  // PrintTest also hands back the raster it drew, which is recorded for failed prints too. Using
  // life() ties the print to the App's own lifetime.
  auto printed = agent::PrintTest(life(), cfg, name, resolvedPurpose, width, &drawn);
  std::optional<Error> err;
  if (!printed) err = printed.error();
  // Recorded before the error return, so a failed test shows up in the history as well.
  recordTestJob(cfg, err, resolvedPurpose, name, std::move(drawn));
  if (err) {
    logFailure(name, resolvedPurpose, *err);
    return fail("print_failed", &*err);
  }
  return ok();
}

CommandResult App::TestPrinter(const std::string& printerName, const std::string& purpose) {
  auto cfg = config::Load();
  if (!cfg) return fail("save_failed", &cfg.error());
  std::string name(text::TrimSpace(printerName));
  if (name.empty()) return fail("no_printer");
  return printTest(*cfg, name, purpose, PrinterCheck::MustBeListed, [&](const std::string& n, const std::string& p, const Error& e) {
    log_.Logf("test print on {} ({}): {}", text::Quote(n), p, e.Message());
  });
}

// Chooses the printer in this order: the configured one, the venue's receipt printer, the venue's
// first printer with a system name, the first one the computer lists. With kitchen on A and
// receipt on B it takes B; with kitchen on A and bar on C it takes A.
CommandResult App::TestPrint() {
  auto cfg = config::Load();
  if (!cfg) return fail("save_failed", &cfg.error());
  std::string name(text::TrimSpace(cfg->Printer));
  if (name.empty()) {
    if (auto runner = currentRunner()) {
      for (const auto& vp : runner->Snapshot().VenuePrinters) {
        std::string sys(text::TrimSpace(vp.SystemName));
        if (sys.empty()) continue;
        // Remembers the first usable printer, while the loop goes on looking for a receipt printer
        // to replace it.
        if (name.empty()) name = sys;
        if (vp.Purpose == "receipt") {
          name = sys;
          break;
        }
      }
    }
  }
  if (name.empty()) {
    auto printers = agent::PrinterList(*cfg);
    if (!printers.empty()) name = printers.front();
  }
  if (name.empty()) return fail("no_printer");
  // The empty purpose lets resolveTestTarget take the one the venue assigned to this printer.
  return printTest(*cfg, name, "", PrinterCheck::AsConfigured, [&](const std::string&, const std::string&, const Error& e) {
    log_.Logf("test print: {}", e.Message());
  });
}

CommandResult App::AddNetworkPrinter(const std::string& address) {
  auto added = agent::AddNetworkPrinter(address);
  if (!added) return fail("bad_addr", &added.error());
  wake();
  // An address that is known already still counts as success; the text only tells the page about
  // it.
  return ok(added->known ? "already_added" : "");
}

CommandResult App::RemoveNetworkPrinter(const std::string& address) {
  auto removed = agent::RemoveNetworkPrinter(address);
  if (!removed) return fail("bad_addr", &removed.error());
  wake();
  return ok();
}

CommandResult App::SetPrinter(const std::string& name) {
  // Run under life(), so that the end of the App cuts the request short before the time limit
  // does.
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::SetPrinter(ctx, name); });
  if (!r) {
    log_.Logf("set printer {}: {}", text::Quote(name), r.error().Message());
    return apiErr(r.error());
  }
  wake();
  return ok();
}

CommandResult App::SetPaperWidth(int width) {
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::SetPaperWidth(ctx, width); });
  if (!r) return apiErr(r.error());
  wake();
  return ok();
}

CommandResult App::SetPrintingEnabled(bool on) {
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::SetPrintingEnabled(ctx, on); });
  if (!r) return apiErr(r.error());
  // Reached only once the change was accepted, so the runner does not take on a setting that was
  // refused. The empty second argument is the payments side, which this command does not set.
  if (auto runner = currentRunner()) runner->SetCaps(on, std::nullopt);
  wake();
  return ok();
}

CommandResult App::SetPaymentsEnabled(bool on) {
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::SetPaymentsEnabled(ctx, on); });
  if (!r) return apiErr(r.error());
  // The counterpart of SetPrintingEnabled: here the printing side is left empty.
  if (auto runner = currentRunner()) runner->SetCaps(std::nullopt, on);
  wake();
  return ok();
}

// Gives the runner the list returned by a successful change. The duplicate checks and the test
// prints read it back through Snapshot, so without this step they would work from the old
// assignments.
void App::applyVenuePrinters(const std::vector<api::VenuePrinter>& printers) {
  if (auto runner = currentRunner()) runner->SetVenuePrinters(printers);
}

CommandResult App::AddVenuePrinter(const std::string& systemName, const std::string& purpose, int paperWidth) {
  // The same printer twice for one purpose would print every ticket twice.
  if (auto runner = currentRunner(); runner && assignedIn(runner->Snapshot().VenuePrinters, systemName, purpose))
    return fail("already_assigned");
  // The check above needs a runner's snapshot; without a runner the request goes out unchecked.
  auto r = withLimit(
      life(), [&](const Context& ctx) { return agent::AddVenuePrinter(ctx, systemName, purpose, paperWidth); });
  if (!r) {
    log_.Logf("add venue printer: {}", r.error().Message());
    return apiErr(r.error());
  }
  applyVenuePrinters(*r);
  wake();
  return ok();
}

CommandResult App::UpdateVenuePrinter(int64_t id, const std::string& purpose, int paperWidth, bool autoPrint) {
  if (auto runner = currentRunner(); runner && !purpose.empty()) {
    // One copy serves both the search for the entry and the duplicate check, so both see the same
    // list. If entries 7 and 8 are the same printer, for kitchen and bar, changing 8 to kitchen is
    // refused, while saving 7 as kitchen again passes.
    const auto printers = runner->Snapshot().VenuePrinters;
    for (const auto& vp : printers)
      if (vp.ID == id && assignedIn(printers, vp.SystemName, purpose, id)) return fail("already_assigned");
  }
  // An empty purpose or a width other than 58 and 80 is left out of the patch. auto_print is sent
  // each time, so a caller changing only the width must still pass the current value.
  std::map<std::string, json::Value> patch;
  if (!purpose.empty()) patch["purpose"] = json::Value::String(purpose);
  if (paperWidth == 58 || paperWidth == 80) patch["paper_width"] = json::Value::Int(paperWidth);
  patch["auto_print"] = json::Value::Bool(autoPrint);
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::UpdateVenuePrinter(ctx, id, patch); });
  if (!r) {
    log_.Logf("update venue printer #{}: {}", id, r.error().Message());
    return apiErr(r.error());
  }
  applyVenuePrinters(*r);
  wake();
  return ok();
}

CommandResult App::RemoveVenuePrinter(int64_t id) {
  auto r = withLimit(life(), [&](const Context& ctx) { return agent::RemoveVenuePrinter(ctx, id); });
  if (!r) {
    log_.Logf("remove venue printer #{}: {}", id, r.error().Message());
    return apiErr(r.error());
  }
  // Without the removed entry in the runner's list, the same printer and purpose can be added
  // again without "already_assigned".
  applyVenuePrinters(*r);
  wake();
  return ok();
}

}  // namespace vv::app
