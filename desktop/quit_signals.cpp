#include "quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace vv::desktop {

struct QuitSignals::Handler {
  std::mutex mu;
  std::function<void()> onSignal;  // empty once the owner is gone
};

QuitSignals::QuitSignals(std::function<void()> onSignal) : handler_(std::make_shared<Handler>()) {
  handler_->onSignal = std::move(onSignal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler = handler_] {
    int sig = 0;
    sigwait(&set, &sig);
    {
      std::lock_guard lk(handler->mu);
      if (handler->onSignal) handler->onSignal();
    }
    sigwait(&set, &sig);
    _exit(1);
  }).detach();
}

// Waits for a handler that is running, so nothing the caller owns is used
// after this returns.
QuitSignals::~QuitSignals() {
  std::lock_guard lk(handler_->mu);
  handler_->onSignal = nullptr;
}

}  // namespace vv::desktop
