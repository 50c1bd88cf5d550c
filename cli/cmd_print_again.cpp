// print-again IMAGE [--printer PRINTER]: sends a kept picture's dots (the
// "image" number that jobs --json lists) to the printer its job went to, or
// to another one.
#include <memory>

#include "agent/print_again.h"
#include "command.h"
#include "output.h"
#include "config/config.h"
#include "shutdown_signal.h"
#include "usage.h"

namespace vv::cli {
namespace {

int runPrintAgain(int64_t image, const std::string& printer) {
  auto cfg = config::Load();
  if (!cfg) {
    Err("print-again: {}\n", cfg.error().Message());
    return kExitFailure;
  }
  auto job = agent::KeptJobOf(*cfg, image);
  if (!job) {
    Err("print-again: {}\n", job.error().Message());
    return kExitFailure;
  }
  BlockShutdownSignals();
  if (auto printed = agent::PrintAgain(ShutdownContext(), *cfg, *job, printer); !printed) {
    Err("print-again: {}\n", printed.error().Message());
    return kExitFailure;
  }
  Out("picture {} sent again to {}\n", image, agent::ReprintTarget(*job, printer));
  return kExitOK;
}

const Registrar registrar("print-again", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("print-again", "Print a recent job again from its kept picture");
  auto image = std::make_shared<int64_t>(0);
  auto printer = std::make_shared<std::string>();
  cmd->add_option("IMAGE", *image, "The picture's number, as jobs --json lists it (\"image\")")->required();
  cmd->add_option("--printer", *printer, "printer name (default: the printer the job went to)")
      ->type_name("PRINTER");
  Example(cmd, "print-again 12 --printer Kitchen");
  return [image, printer] { return runPrintAgain(*image, *printer); };
});

}  // namespace
}  // namespace vv::cli
