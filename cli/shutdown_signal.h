#pragma once
// The programs' stop on SIGINT and SIGTERM (see base/shutdown_signal.h).
#include "base/shutdown_signal.h"

namespace vv::cli {

using vv::BlockShutdownSignals;
using vv::ShutdownContext;

}  // namespace vv::cli
