// jobs [--json]: the recent jobs whose pictures are kept, newest first, with
// the path of each picture, for computers without a window.
#include <iostream>
#include <memory>

#include "agent/job_pictures.h"
#include "base/json_codec.h"
#include "command.h"
#include "config/config.h"
#include "output.h"
#include "usage.h"

namespace vv::cli {
namespace {

// Time, job number (or "test"), type, result, printer, picture.
void printLine(const agent::KeptJob& k) {
  Out("{}\t{}\t{}\t{}\t{}\t{}\n", k.At, k.JobID ? "#" + std::to_string(k.JobID) : std::string("test"), k.Type,
      k.OK ? "printed" : "failed: " + k.Error, k.Printer, k.Picture);
}

int runJobs(bool asJSON) {
  auto cfg = config::Load();
  if (!cfg) {
    Err("jobs: {}\n", cfg.error().Message());
    return kExitFailure;
  }
  auto store = agent::AppJobPictures();
  if (!store) {
    Err("jobs: {}\n", store.error().Message());
    return kExitFailure;
  }
  auto kept = store->List();
  if (!kept) {
    Err("jobs: {}\n", kept.error().Message());
    return kExitFailure;
  }
  if (asJSON) {
    std::cout << json::EncodeIndent(*kept) << "\n";
    return kExitOK;
  }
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
