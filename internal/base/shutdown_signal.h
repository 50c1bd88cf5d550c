#pragma once
// SIGINT and SIGTERM as a context cancellation: the signals are blocked in
// every thread and one watcher thread turns the first of them into a cancel,
// so a program stops through its normal exit path (a goodbye sent, the
// journal closed) instead of dying in the middle of a request. A second
// signal ends the process at once, as a user pressing Ctrl-C twice expects
// of a stop that takes too long.
#include "base/context.h"

namespace vv {

// Call first thing in main-like code, before any thread starts.
void BlockShutdownSignals();

// A context cancelled by the first SIGINT or SIGTERM. Starts the watcher;
// call it once per process.
Context ShutdownContext();

}  // namespace vv
