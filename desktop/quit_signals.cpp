#include "quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace vv::desktop {

void WatchQuitSignals(std::function<void()> onSignal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    int sig = 0;
    sigwait(&set, &sig);
    onSignal();
    sigwait(&set, &sig);
    _exit(1);
  }).detach();
}

}  // namespace vv::desktop
