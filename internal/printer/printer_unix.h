#pragma once
// The two ways out of the agent: the printing system's command-line tools and
// a raw TCP connection.
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

// Queue names from "lpstat -e", "-a" and "-p"; a run that fails adds nothing.
std::vector<std::string> listSystem(const Context& ctx);
// Collects the queue names of one lpstat listing into names.
void addQueueNames(std::string_view listing, std::vector<std::string>& names);
// "lp -s -d QUEUE -o raw" with data on its standard input.
Result<> printSystem(const Context& ctx, const std::string& queue, std::string_view data);
// One connection per output: 5 s to connect, 30 s for the whole write.
Result<> printTCP(const Context& ctx, const std::string& addr, std::string_view data);

}  // namespace vv::printer
