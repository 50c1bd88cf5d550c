#pragma once
// The two ways out of the agent: the printing system's command-line tools and
// a raw TCP connection.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

// The printing system's tools only talk to its scheduler; one that has not
// answered within these limits is stuck (or its spool full) and is killed,
// so that a print never holds up the agent for good.
inline constexpr std::chrono::seconds kLpstatLimit{10};
inline constexpr std::chrono::seconds kLpLimit{60};

// Queue names from "lpstat -e", "-a" and "-p"; a run that fails (or takes
// longer than limit) adds nothing.
std::vector<std::string> listSystem(const Context& ctx, std::chrono::nanoseconds limit = kLpstatLimit);
// Collects the queue names of one lpstat listing into names.
void addQueueNames(std::string_view listing, std::vector<std::string>& names);
// "lp -s -d QUEUE -o raw" with data on its standard input; an lp still
// running after limit is killed: "lp: timed out after 60s".
Result<> printSystem(const Context& ctx, const std::string& queue, std::string_view data,
                     std::chrono::nanoseconds limit = kLpLimit);

}  // namespace vv::printer
