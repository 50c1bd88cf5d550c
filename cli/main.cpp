// vedadu-vevad-cli: the agent without any GUI library.
#include <cstdio>
#include <map>

#include "base/build_settings.h"
#include "command.h"

namespace vv::cli {

std::vector<Registered>& Commands() {
  static std::vector<Registered> all;
  return all;
}

Registrar::Registrar(std::string name, Setup setup) {
  Commands().push_back({std::move(name), std::move(setup)});
}

}  // namespace vv::cli

int main(int argc, char** argv) {
  CLI::App app{"Vedadu Vevad: the Orvena printing and payment agent, without a window", "vedadu-vevad-cli"};
  app.set_version_flag("--version", vv::build::kVersion);
  app.require_subcommand(1);
  std::map<CLI::App*, std::function<int()>> runners;
  for (auto& c : vv::cli::Commands()) {
    size_t before = app.get_subcommands({}).size();
    auto run = c.setup(app);
    auto subs = app.get_subcommands({});
    if (subs.size() > before) runners[subs.back()] = std::move(run);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : vv::cli::kExitUsage;
  }
  for (auto& [sub, run] : runners)
    if (sub->parsed()) return run();
  return vv::cli::kExitUsage;
}
