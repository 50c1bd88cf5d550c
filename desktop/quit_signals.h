#pragma once
// SIGTERM (logout, service managers) and SIGINT end the program the same
// way as Quit from the tray: the App shuts down in order and the lock is freed.
#include <functional>
#include <memory>

namespace vv::desktop {

// Create before any thread starts: blocks the two signals in every thread and
// calls onSignal (from a watcher thread) at the first of them; a second one
// ends the process at once. The watcher outlives this object, which is why
// onSignal may refer to what the caller owns only while the object lives:
// once it is gone a first signal is ignored (the program is already ending).
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> onSignal);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct Handler;
  std::shared_ptr<Handler> handler_;
};

}  // namespace vv::desktop
