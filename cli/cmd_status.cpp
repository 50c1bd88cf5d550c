// status [--json]: whether this computer is paired, and its configuration.
//
// The JSON form is one object, {"paired": BOOL, "config": CONFIG}, where
// CONFIG is byte for byte what config.json holds for the configuration as
// loaded (two-space indentation, keys in file order), followed by "}" and a
// newline. The outer object keeps ": " and ", " on one line so that the
// configuration part can be cut out and compared with the file unchanged.
// The device token is never printed; only whether a valid one is stored.
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "config/secret.h"
#include "output.h"

namespace vv::cli {
namespace {

bool isPaired(const config::Config& c) {
  return c.DeviceID > 0 && !c.Server.empty() && config::LoadToken().has_value();
}

int runStatus(bool asJSON) {
  auto loaded = config::Load();
  if (!loaded) {
    Err("cannot read the configuration: {}\n", loaded.error().Message());
    return kExitFailure;
  }
  bool paired = isPaired(*loaded);
  std::string encoded = config::EncodeConfig(*loaded);
  if (asJSON) {
    std::printf("{\"paired\": %s, \"config\": %s}\n", paired ? "true" : "false", encoded.c_str());
    return kExitOK;
  }
  auto path = config::FilePath();
  std::printf("paired: %s\n", paired ? "yes" : "no");
  std::printf("config: %s\n", path ? path->c_str() : "");
  std::printf("%s\n", encoded.c_str());
  return kExitOK;
}

const Registrar registrar("status", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("status", "Show whether this computer is paired and its configuration");
  auto asJSON = std::make_shared<bool>(false);
  cmd->add_flag("--json", *asJSON, "Print {\"paired\": BOOL, \"config\": CONFIG} as JSON");
  Example(cmd, "status --json");
  return [asJSON] { return runStatus(*asJSON); };
});

}  // namespace
}  // namespace vv::cli
