#pragma once
// The printing system: its queues, asked of the scheduler through libcups,
// and printing to one with its `lp` tool.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

// A scheduler on this computer lists its queues in milliseconds; one that
// has not answered within kListLimit is stuck, and the list is empty. lp
// only talks to the scheduler too; one still running after kLpLimit is
// killed (a stuck scheduler or a full spool), so that a print never holds up
// the agent for good.
inline constexpr std::chrono::seconds kListLimit{2};
inline constexpr std::chrono::seconds kLpLimit{60};

// The queues of the scheduler that CUPS_SERVER and the client configuration
// name, asked in one request: its destinations (saved instances included,
// as "QUEUE/INSTANCE") in the printing system's order, then any queue not
// among them; no name begins with "-". Empty when no scheduler answers
// within limit or before ctx ends. Nothing is kept between calls.
std::vector<std::string> listSystem(const Context& ctx, std::chrono::nanoseconds limit = kListLimit);
// "lp -s -d QUEUE -o raw" with data on its standard input; an lp still
// running after limit is killed: "lp: timed out after 60s".
Result<> printSystem(const Context& ctx, const std::string& queue, std::string_view data,
                     std::chrono::nanoseconds limit = kLpLimit);

}  // namespace vv::printer
