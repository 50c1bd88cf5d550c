#pragma once
// Asking a connected ESC/POS printer its real-time status.
#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/net.h"
#include "printer/status.h"

namespace vv::printer {

// Sends the status requests one at a time and reads each one-byte answer,
// waiting at most limit for each. nullopt when an answer does not come in
// time: the printer does not speak back, and the remaining requests are not
// sent. Fails only when writing fails.
Result<std::optional<Condition>> AskStatus(net::Conn& conn, const std::string& addr,
                                           std::chrono::nanoseconds limit);

}  // namespace vv::printer
