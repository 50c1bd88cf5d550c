// test-print [--printer NAME] [--purpose receipt|kitchen|bar] [--paper 58|80]
#include <iostream>

#include "agent/job_pictures.h"
#include "agent/picture_writer.h"
#include "agent/printing.h"
#include "base/log.h"
#include "base/time.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "shutdown_signal.h"
#include "output.h"

namespace vv::cli {
namespace {

// Registers a command that sends the test page and keeps a record of the attempt. Its callback
// loads the configuration, settles on a printer, calls PrintTest, and passes the raster and the
// outcome to KeepJobPicture, after a failed print as after a successful one. Only once the picture
// writer has drained is the outcome turned into a message and an exit code.
Registrar reg("test-print", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("test-print", "Print the test page");
  auto printer = std::make_shared<std::string>();
  auto purpose = std::make_shared<std::string>();
  // Stays 0 when --paper is not given, since the option itself accepts only 58 or 80.
  auto paper = std::make_shared<int>(0);
  cmd->add_option("--printer", *printer, "printer name (default: the configured default printer)")
      ->type_name("PRINTER");
  OneOf(cmd->add_option("--purpose", *purpose, "printer role shown on the page"), {"receipt", "kitchen", "bar"});
  OneOf(cmd->add_option("--paper", *paper, "paper width in mm (default: the configured width)"), {"58", "80"});
  Example(cmd, "test-print --printer Kitchen --purpose kitchen");
  return [=]() -> int {
    auto cfg = config::Load();
    if (!cfg) {
      Err("{}\n", cfg.error().Message());
      return kExitFailure;
    }
    // Chosen once, so that the print, the record and the final message name the same printer.
    std::string target = printer->empty() ? cfg->Printer : *printer;
    BlockShutdownSignals();
    Context ctx = ShutdownContext();
    render::Raster drawn;
    // PrintTest fills drawn through the pointer; the raster is moved away just below and must not
    // be read after that.
    auto r = agent::PrintTest(ctx, *cfg, target, *purpose, *paper, &drawn);
    StderrLogger log;
    agent::KeepJobPicture(log, *cfg, std::move(drawn),
                          {.Type = "test", .Purpose = *purpose, .Printer = target, .OK = r.has_value(),
                           .Error = r ? "" : r.error().Message(), .At = FormatRFC3339UTC(std::chrono::system_clock::now())});
    // The picture is written before the program ends (and log goes).
    agent::SharedPictureWriter().Drain();
    if (!r) {
      Err("{}\n", r.error().Message());
      return kExitFailure;
    }
    Out("test page sent to {}\n", target);
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
