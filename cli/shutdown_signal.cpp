/*
 * Turns SIGINT or SIGTERM into the cancelling of a Context. BlockShutdownSignals has to run before
 * other threads start: they inherit its mask, and sigwait needs the signals blocked in every
 * thread.
 */
#include "shutdown_signal.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace vv::cli {

namespace {
sigset_t shutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void BlockShutdownSignals() {
  sigset_t set = shutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Context ShutdownContext() {
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Detached because sigwait may never return.
  std::thread([cancel = cancel] {
    sigset_t set = shutdownSet();
    int sig = 0;
    sigwait(&set, &sig);
    cancel();
  }).detach();
  return ctx;
}

}  // namespace vv::cli
