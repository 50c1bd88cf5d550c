// setup-printer DEVICE-URI [--name NAME]: sets up a printer plugged into
// this computer (a device URI that printers --attached lists) as a raw print
// queue, named from its model unless a name is given, checks it, and says
// how to print the test page on it.
#include <memory>

#include "agent/attached_setup.h"
#include "command.h"
#include "output.h"
#include "not_allowed.h"
#include "printer/attached.h"
#include "printer/queue_setup.h"
#include "shutdown_signal.h"
#include "usage.h"

namespace vv::cli {
namespace {

int runSetup(const std::string& uri, const std::string& name) {
  BlockShutdownSignals();
  Context ctx = ShutdownContext();
  // A request that cannot be right is refused before discovery, which runs
  // the printing system's backends and takes seconds.
  if (auto checked = agent::CheckSetupRequest(uri, name); !checked) {
    Err("setup-printer: {}\n", checked.error().Message());
    return kExitUsage;
  }
  // The device ID names the model better than the URI does; without
  // discovery the queue is named from the URI.
  auto found = printer::FindAttached(ctx);
  auto plan = agent::PlanSetup(ctx, uri, name, found ? *found : std::vector<printer::AttachedPrinter>{});
  if (!plan) {
    Err("setup-printer: {}\n", plan.error().Message());
    bool usage = plan.error().Is(agent::ErrBadDevice()) || plan.error().Is(agent::ErrBadQueueName());
    return usage ? kExitUsage : kExitFailure;
  }
  auto checked = agent::SetUp(ctx, *plan);
  if (!checked && checked.error().Is(printer::ErrNotAllowed())) {
    PrintNotAllowed(printer::AdminCommands(plan->uri, plan->queue));
    return kExitFailure;
  }
  if (!checked) {
    Err("setup-printer: {}\n", checked.error().Message());
    return kExitFailure;
  }
  Out("{}: {}{}\n", plan->queue, printer::Describe(*checked), plan->existing ? " (set up before)" : "");
  Out("print the test page: vedadu-vevad-cli test-print --printer {}\n", plan->queue);
  return kExitOK;
}

const Registrar registrar("setup-printer", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("setup-printer",
                                  "Set up a printer plugged into this computer as a raw print queue, and check it");
  auto uri = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>();
  cmd->add_option("DEVICE-URI", *uri, "The device, as printers --attached lists it (usb:, serial:, parallel:)")
      ->required();
  cmd->add_option("--name", *name, "The queue's name (default: made from the model)")->type_name("NAME");
  Example(cmd, "setup-printer 'usb://EPSON/TM-T20III?serial=X4PF012345' --name Kitchen");
  return [uri, name] { return runSetup(*uri, *name); };
});

}  // namespace
}  // namespace vv::cli
