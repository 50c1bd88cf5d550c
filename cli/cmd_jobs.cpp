// jobs [--json]: the recent jobs whose pictures are kept, newest first, with
// the path of each picture, for computers without a window.
#include <iostream>
#include <memory>

#include "agent/job_pictures.h"
#include "base/json_codec.h"
#include "command.h"
#include "config/config.h"
#include "usage.h"

namespace vv::cli {
namespace {

// Time, job number (or "test"), type, result, printer, picture.
void printLine(const agent::KeptJob& k) {
  // Fields are separated by tabs. A JobID of 0 marks a test, so 42 shows as "#42" and 0 as "test";
  // a failed job carries its error text in the result column.
  std::cout << k.At << "\t" << (k.JobID ? "#" + std::to_string(k.JobID) : std::string("test")) << "\t" << k.Type
            << "\t" << (k.OK ? "printed" : "failed: " + k.Error) << "\t" << k.Printer << "\t" << k.Picture << "\n";
}

int runJobs(bool asJSON) {
  // The configuration serves only the hint about kept pictures further down, yet failing to load
  // it ends the command, with --json too.
  auto cfg = config::Load();
  if (!cfg) {
    std::cerr << "jobs: " << cfg.error().Message() << "\n";
    return kExitFailure;
  }
  auto store = agent::AppJobPictures();
  if (!store) {
    std::cerr << "jobs: " << store.error().Message() << "\n";
    return kExitFailure;
  }
  auto kept = store->List();
  if (!kept) {
    std::cerr << "jobs: " << kept.error().Message() << "\n";
    return kExitFailure;
  }
  // An empty list goes through the encoder as well, and neither hint below is given in this form.
  if (asJSON) {
    std::cout << json::EncodeIndent(*kept) << "\n";
    return kExitOK;
  }
  // Hints go to standard error, so standard output holds job lines alone. With keeping turned off,
  // jobs still in the store are listed all the same.
  if (!cfg->KeepJobPictures()) std::cerr << "keeping pictures of printed receipts is turned off\n";
  else if (kept->empty()) std::cerr << "no jobs kept yet\n";
  for (const auto& k : *kept) printLine(k);
  return kExitOK;
}

const Registrar registrar("jobs", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("jobs", "List the recent print jobs with the path of each kept picture");
  // The parser fills this in after the registration function has returned, so the closure shares
  // ownership of it.
  auto asJSON = std::make_shared<bool>(false);
  cmd->add_flag("--json", *asJSON,
                "Print a JSON array of {\"image\", \"job_id\", \"type\", \"purpose\", \"printer\", \"ok\", "
                "\"error\", \"at\", \"bytes\", \"picture\"}");
  Example(cmd, "jobs --json");
  return [asJSON] { return runJobs(*asJSON); };
});

}  // namespace
}  // namespace vv::cli
