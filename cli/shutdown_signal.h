#pragma once
// SIGINT and SIGTERM as a context cancellation: the signals are blocked in
// every thread and one watcher thread turns the first of them into a cancel,
// so the agent stops through its normal exit path (one goodbye, journal
// closed) instead of dying in the middle of a request.
#include "base/context.h"

namespace vv::cli {

// Call first thing in main-like code, before any thread starts.
void BlockShutdownSignals();

// A context cancelled by the first SIGINT or SIGTERM.
Context ShutdownContext();

}  // namespace vv::cli
