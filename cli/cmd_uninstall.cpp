// uninstall: unpair and delete the application directory.
#include <iostream>

#include "agent/device_ops.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"

namespace vv::cli {
namespace {

constexpr auto kUnpairLimit = std::chrono::seconds(10);

Registrar reg("uninstall", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("uninstall", "Unpair this computer and delete all local agent data");
  Example(cmd, "uninstall");
  return []() -> int {
    auto [ctx, cancel] = WithTimeout(Context::Background(), kUnpairLimit);
    agent::Unpair(ctx);
    cancel();
    if (auto r = config::Remove(); !r) {
      std::cerr << r.error().Message() << "\n";
      return kExitFailure;
    }
    std::cout << "uninstalled: pairing removed and local data deleted\n";
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
