// print FILE|- [--printer NAME] [--paper 58|80]: renders a print document (the
// JSON a job carries) and sends it to a printer, as the agent does for a job.
// The printer and paper width default to the configured ones.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/fs.h"
#include "base/text.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "printer/printer.h"
#include "render/job_document.h"
#include "shutdown_signal.h"
#include "output.h"

namespace vv::cli {
namespace {

struct PrintOptions {
  std::string file;
  std::string printerName;
  int paper = 0;  // 0: the configured width
};

Result<std::string> readInput(const std::string& file) {
  if (file == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    return all.str();
  }
  return fs::ReadFile(file);
}

int fail(const std::string& message) {
  Err("print: {}\n", message);
  return kExitFailure;
}

int runPrint(const PrintOptions& opts) {
  auto input = readInput(opts.file);
  if (!input) return fail(input.error().Message());
  auto doc = render::DecodeJobDocument(*input);
  if (!doc) return fail(doc.error().Message());

  auto cfg = config::Load();
  if (!cfg) return fail(cfg.error().Message());
  std::string name = opts.printerName.empty() ? cfg->Printer : opts.printerName;
  if (name.empty()) return fail("no printer selected");
  int paper = opts.paper != 0 ? opts.paper : (cfg->PaperWidth == 58 ? 58 : 80);

  auto bytes = render::RenderESCPOS(*doc, paper);
  if (!bytes) return fail(bytes.error().Message());
  // Ctrl-C stops lp before it has all the bytes (a half receipt must not be
  // queued) instead of leaving it to submit whatever arrived.
  BlockShutdownSignals();
  Context ctx = ShutdownContext();
  auto printed = printer::Print(name, *bytes, cfg->NetworkPrinterList(), ctx);
  if (!printed) return fail(ctx.Done() ? "interrupted" : printed.error().Message());
  Out("printed {} bytes to {}\n", bytes->size(), text::TrimSpace(name));
  return kExitOK;
}

const Registrar registrar("print", [](CLI::App& root) -> std::function<int()> {
  auto opts = std::make_shared<PrintOptions>();
  auto* cmd = root.add_subcommand("print", "Render a print document and send it to a printer");
  cmd->add_option("FILE", opts->file, "Print document (JSON), or - for standard input")->required();
  cmd->add_option("--printer", opts->printerName,
                  "Queue name or tcp://HOST[:PORT] (default: the configured printer)")
      ->type_name("PRINTER");
  OneOf(cmd->add_option("--paper", opts->paper, "Paper width in mm (default: the configured width, else 80)"),
        {"58", "80"});
  Example(cmd, "print receipt.json --printer tcp://127.0.0.1:9100 --paper 58");
  return [opts] { return runPrint(*opts); };
});

}  // namespace
}  // namespace vv::cli
