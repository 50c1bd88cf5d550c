#include "base/shutdown_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace vv {

namespace {

sigset_t shutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Ends the process by sig itself, so that whoever started it sees the
// signal, not an exit status.
[[noreturn]] void dieBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached
}

}  // namespace

void BlockShutdownSignals() {
  sigset_t set = shutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Context ShutdownContext() {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread([cancel = cancel] {
    sigset_t set = shutdownSet();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    cancel();
    while (sigwait(&set, &sig) != 0) {
    }
    dieBy(sig);
  }).detach();
  return ctx;
}

}  // namespace vv
