// printers [--attached] [--json]: the printers this computer can print to,
// as the agent sees them: the printing system's queues, then the configured
// network printers; or, with --attached, the printers plugged into this
// computer that have no queue yet (setup-printer sets one up).
#include <iostream>
#include <memory>

#include "base/json_codec.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "not_allowed.h"
#include "printer/attached.h"
#include "printer/printer.h"
#include "printer/queue_setup.h"
#include "shutdown_signal.h"
#include "output.h"

namespace vv::cli {
namespace {

// Registers one subcommand whose callback picks between two separate listings, the attached
// devices or the queues and network printers. Both first gather a vector of entries, then either
// encode it whole as JSON on standard output or print one line per entry. A failure to obtain the
// list ends with a message and kExitFailure, while an empty list counts as success. The keys in
// jsonFields are spelled out again in the --json help text, so the two have to change together.
struct PrinterEntry {
  std::string Name;
  bool Virtual = false;
  bool Network = false;

  static auto jsonFields() {
    return std::tuple{json::F("name", &PrinterEntry::Name), json::F("virtual", &PrinterEntry::Virtual),
                      json::F("network", &PrinterEntry::Network)};
  }
};

struct AttachedEntry {
  std::string URI, Name, Maker, Model;
  static auto jsonFields() {
    using E = AttachedEntry;
    using json::F;
    return std::tuple{F("uri", &E::URI), F("name", &E::Name), F("maker", &E::Maker), F("model", &E::Model)};
  }
};

int runAttached(bool asJSON) {
  BlockShutdownSignals();
  // Discovery gets the shutdown context so that a stop request can reach it; the plain listing
  // takes no context and leaves the signals alone.
  auto found = printer::FindAttached(ShutdownContext());
  // Tested before the general failure, which would match this error too and show only its message
  // instead of the administrator commands.
  if (!found && found.error().Is(printer::ErrNotAllowed())) {
    PrintNotAllowed(printer::AdminCommands());
    return kExitFailure;
  }
  if (!found) {
    Err("printers: {}\n", found.error().Message());
    return kExitFailure;
  }
  std::vector<AttachedEntry> entries;
  for (const auto& p : *found) entries.push_back({p.uri, printer::AttachedName(p), p.maker, p.model});
  if (asJSON) {
    std::cout << json::EncodeIndent(entries) << "\n";
    return kExitOK;
  }
  // The notice goes to standard error, so a script reading standard output sees zero lines. With
  // --json this is not reached: the empty vector is encoded like any other.
  if (entries.empty()) std::cerr << "no printers without a queue are plugged in\n";
  for (const auto& e : entries) Out("{}\t{}\n", e.URI, e.Name);
  return kExitOK;
}

int runPrinters(bool asJSON) {
  auto cfg = config::Load();
  if (!cfg) {
    Err("printers: {}\n", cfg.error().Message());
    return kExitFailure;
  }
  std::vector<PrinterEntry> entries;
  // The network mark rests on the name's prefix alone, not on which source the name came from.
  for (auto& name : printer::List(cfg->NetworkPrinterList()))
    entries.push_back({name, printer::IsVirtual(name), name.starts_with(printer::kTCPPrefix)});

  if (asJSON) {
    std::cout << json::EncodeIndent(entries) << "\n";
    return kExitOK;
  }
  if (entries.empty()) std::cerr << "no printers found\n";
  for (const auto& e : entries) {
    // The name comes first and each mark follows a tab, so a virtual queue PDF gives "PDF", a tab,
    // "(virtual)".
    Out("{}", e.Name);
    if (e.Virtual) Out("\t(virtual)");
    if (e.Network) Out("\t(network)");
    Out("\n");
  }
  return kExitOK;
}

const Registrar registrar("printers", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand(
      "printers", "List the printers this computer can print to, or (--attached) those plugged in without a queue");
  // CLI11 keeps references to these variables and fills them when it parses, so they must outlive
  // this function; the returned callback shares their ownership.
  auto asJSON = std::make_shared<bool>(false);
  auto attached = std::make_shared<bool>(false);
  cmd->add_flag("--attached", *attached,
                "List the printers plugged into this computer (USB, serial, parallel) that have no queue yet: "
                "device URI and model");
  cmd->add_flag("--json", *asJSON,
                "Print a JSON array of {\"name\", \"virtual\", \"network\"}; with --attached of "
                "{\"uri\", \"name\", \"maker\", \"model\"}");
  Example(cmd, "printers --attached --json");
  return [asJSON, attached] { return *attached ? runAttached(*asJSON) : runPrinters(*asJSON); };
});

}  // namespace
}  // namespace vv::cli
