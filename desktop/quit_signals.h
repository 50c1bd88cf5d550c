#pragma once
// SIGTERM (logout, service managers) and SIGINT end the program the same
// way as Quit from the tray: the App shuts down in order and the lock is freed.
#include <functional>

namespace vv::desktop {

// Call before any thread starts: blocks the two signals in every thread and
// calls onSignal (from a watcher thread) at the first of them; a second one
// ends the process at once.
void WatchQuitSignals(std::function<void()> onSignal);

}  // namespace vv::desktop
