// printer-info tcp://ADDRESS [--json]: asks the network printer at ADDRESS
// its status and its maker and model, as the window's Check button does, and
// prints what it said ("EPSON TM-T20III · ready"). Nothing is printed on the
// printer.
#include <iostream>
#include <memory>

#include "base/json_codec.h"
#include "command.h"
#include "printer/identity.h"
#include "printer/printer.h"
#include "shutdown_signal.h"
#include "usage.h"
#include "output.h"

namespace vv::cli {
namespace {

struct InfoEntry {
  std::string Printer;  // "tcp://host:port"
  bool Answered = false;
  std::string State;    // "ok", "near-end", ..., "unknown"
  std::string Maker, Model;
  std::string Text;     // what a person is shown
  static auto jsonFields() {
    using E = InfoEntry;
    using json::F;
    return std::tuple{F("printer", &E::Printer), F("answered", &E::Answered), F("state", &E::State),
                      F("maker", &E::Maker),     F("model", &E::Model),       F("text", &E::Text)};
  }
};

int runPrinterInfo(const std::string& address, bool asJSON) {
  auto addr = printer::NormalizeNetworkAddr(address);
  if (!addr) {
    Err("printer-info: {}\n", addr.error().Message());
    return kExitUsage;
  }
  BlockShutdownSignals();
  auto id = printer::AskIdentity(ShutdownContext(), *addr);
  if (!id) {
    Err("printer-info: {}\n", id.error().Message());
    return kExitFailure;
  }
  InfoEntry e{.Printer = std::string(printer::kTCPPrefix) + *addr,
              .Answered = id->condition.has_value(),
              .State = std::string(printer::ConditionWord(id->condition.value_or(printer::Condition::Unknown))),
              .Maker = id->maker,
              .Model = id->model,
              .Text = printer::Describe(*id)};
  if (asJSON) std::cout << json::EncodeIndent(e) << "\n";
  else Out("{}: {}\n", e.Printer, e.Text);
  return kExitOK;
}

const Registrar registrar("printer-info", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("printer-info",
                                  "Ask a network printer its status, maker and model (prints nothing on it)");
  auto address = std::make_shared<std::string>();
  auto asJSON = std::make_shared<bool>(false);
  cmd->add_option("ADDRESS", *address, "The printer's address: tcp://HOST[:PORT] (port 9100 by default)")
      ->required();
  cmd->add_flag("--json", *asJSON,
                "Print {\"printer\", \"answered\", \"state\", \"maker\", \"model\", \"text\"}");
  Example(cmd, "printer-info tcp://127.0.0.2:9100 --json");
  return [address, asJSON] { return runPrinterInfo(*address, *asJSON); };
});

}  // namespace
}  // namespace vv::cli
