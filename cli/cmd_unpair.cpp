// unpair
#include <iostream>

#include "agent/device_ops.h"
#include "command.h"
#include "usage.h"

namespace vv::cli {
namespace {

// Hands agent::Unpair a context that expires after ten seconds and is not tied to the shutdown
// signals, cancels it once the call returns, then confirms on standard output.
constexpr auto kUnpairLimit = std::chrono::seconds(10);

Registrar reg("unpair", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("unpair", "Disconnect this computer from its venue and forget the pairing");
  Example(cmd, "unpair");
  return []() -> int {
    auto [ctx, cancel] = WithTimeout(Context::Background(), kUnpairLimit);
    agent::Unpair(ctx);
    cancel();
    std::cout << "unpaired\n";
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
