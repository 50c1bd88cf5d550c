// run: the agent loop of a paired computer, without any GUI.
#include <iostream>
#include <memory>

#include "agent/identity.h"
#include "agent/payments.h"
#include "agent/runner.h"
#include "api/errors.h"
#include "base/build_settings.h"
#include "agent_log.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "lock/holder.h"
#include "lock/lock.h"
#include "shutdown_signal.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
constexpr auto kLockRetry = 5s;
constexpr auto kRestartAfter = 10s;
// This computer is not paired, or was disconnected on the website: starting
// run again cannot help, so the service unit does not (RestartPreventExitStatus).
constexpr int kExitNotPaired = 3;

// " (vedadu-vevad, process 1234)": who holds the lock, when the system says,
// so that the log tells which program to end or which service to stop.
std::string heldBy(const std::string& dir) {
  auto holder = lock::FindHolder(dir);
  if (!holder || holder->pid <= 0) return "";
  std::string who = holder->service.empty() ? holder->program : "the service " + holder->service;
  if (who.empty()) who = "a program";
  return " (" + who + ", process " + std::to_string(holder->pid) + ")";
}

// Takes the single-instance lock, retrying every 5 s (one log line) until it
// is ours or ctx ends.
std::optional<std::function<void()>> acquireLock(const Context& ctx, Logger& log) {
  bool logged = false;
  while (!ctx.Done()) {
    auto dir = config::Dir();
    if (dir) {
      auto release = lock::Acquire(*dir);
      if (release) return *release;
      if (!logged) log.Logf("waiting for another agent copy to exit: {}{}", release.error().Message(), heldBy(*dir));
    } else if (!logged) {
      log.Logf("waiting for another agent copy to exit: {}", dir.error().Message());
    }
    logged = true;
    ctx.Sleep(kLockRetry);
  }
  return std::nullopt;
}

int runAgent() {
  BlockShutdownSignals();
  Context ctx = ShutdownContext();
  AgentLog log;

  auto release = acquireLock(ctx, log);
  if (!release) return kExitOK;  // stopped while waiting

  auto runner = agent::NewRunner(log);
  runner->payments = agent::PaymentFactory(log);
  int code = kExitOK;
  for (;;) {
    auto r = runner->Run(ctx);
    if (r || ctx.Done()) break;
    if (r.error().Is(agent::ErrNotPaired())) {
      std::cerr << "this computer is not paired; run: vedadu-vevad-cli pair CODE\n";
      code = kExitNotPaired;
      break;
    }
    if (r.error().Is(api::ErrRevoked())) {
      std::cerr << "this device was disconnected on the website; pair it again with a new code\n";
      code = kExitNotPaired;
      break;
    }
    log.Logf("agent: {}", r.error().Message());
    if (ctx.Sleep(kRestartAfter)) break;
  }
  (*release)();
  return code;
}

Registrar reg("run", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("run", "Run the agent loop (stops cleanly on SIGINT or SIGTERM)");
  Example(cmd, "run");
  return [] { return runAgent(); };
});

}  // namespace
}  // namespace vv::cli
