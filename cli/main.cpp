// vedadu-vevad-cli: the agent without any GUI library.
#include <cstdio>
#include <iostream>
#include <map>

#include "base/build_settings.h"
#include "command.h"
#include "usage.h"

namespace vv::cli {

// Registrar objects in the command files fill one list; main turns its entries into subcommands,
// parses the arguments and runs the chosen one's function, whose return value becomes the exit
// code. The list is a function-local static, so it exists at the first push_back, whichever file's
// registrars are initialised first.
std::vector<Registered>& Commands() {
  static std::vector<Registered> all;
  return all;
}

Registrar::Registrar(std::string name, Setup setup) {
  Commands().push_back({std::move(name), std::move(setup)});
}

}  // namespace vv::cli

int main(int argc, char** argv) {
  CLI::App app{"Vedadu Vevad: the Orvena printing and payment agent, without a window.", "vedadu-vevad-cli"};
  app.formatter(std::make_shared<vv::cli::UsageFormatter>());
  app.footer("Run \"vedadu-vevad-cli COMMAND --help\" for a command's options and an example.");
  app.set_version_flag("--version", vv::build::kVersion);
  app.require_subcommand(1);
  std::map<CLI::App*, std::function<int()>> runners;
  for (auto& c : vv::cli::Commands()) {
    // A setup does not say which subcommand it added, so growth tells: with 3 before and 4 after,
    // the last one gets this runner.
    size_t before = app.get_subcommands({}).size();
    auto run = c.setup(app);
    auto subs = app.get_subcommands({});
    if (subs.size() > before) runners[subs.back()] = std::move(run);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << app.help();
    return vv::cli::kExitUsage;
  }
  if (auto unknown = vv::cli::UnknownCommand(app, args)) {
    std::cerr << *unknown << "\n";
    return vv::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    // Success derives from ParseError, so it has to be caught first, or --help would end as a
    // usage error.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << vv::cli::UsageError(app, e) << "\n";
    return vv::cli::kExitUsage;
  }
  for (auto& [sub, run] : runners)
    if (sub->parsed()) return run();
  return vv::cli::kExitUsage;
}
