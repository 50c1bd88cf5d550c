// printers [--json]: the printers this computer can print to, as the agent
// sees them: the printing system's queues, then the configured network
// printers.
#include <iostream>
#include <memory>

#include "base/json_codec.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "printer/printer.h"
#include "output.h"

namespace vv::cli {
namespace {

struct PrinterEntry {
  std::string Name;
  bool Virtual = false;
  bool Network = false;

  static auto jsonFields() {
    return std::tuple{json::F("name", &PrinterEntry::Name), json::F("virtual", &PrinterEntry::Virtual),
                      json::F("network", &PrinterEntry::Network)};
  }
};

int runPrinters(bool asJSON) {
  auto cfg = config::Load();
  if (!cfg) {
    Err("printers: {}\n", cfg.error().Message());
    return kExitFailure;
  }
  std::vector<PrinterEntry> entries;
  for (auto& name : printer::List(cfg->NetworkPrinterList()))
    entries.push_back({name, printer::IsVirtual(name), name.starts_with(printer::kTCPPrefix)});

  if (asJSON) {
    std::cout << json::EncodeIndent(entries) << "\n";
    return kExitOK;
  }
  if (entries.empty()) std::cerr << "no printers found\n";
  for (const auto& e : entries) {
    Out("{}", e.Name);
    if (e.Virtual) Out("\t(virtual)");
    if (e.Network) Out("\t(network)");
    Out("\n");
  }
  return kExitOK;
}

const Registrar registrar("printers", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("printers", "List the printers this computer can print to");
  auto asJSON = std::make_shared<bool>(false);
  cmd->add_flag("--json", *asJSON, "Print a JSON array of {\"name\", \"virtual\", \"network\"}");
  Example(cmd, "printers --json");
  return [asJSON] { return runPrinters(*asJSON); };
});

}  // namespace
}  // namespace vv::cli
