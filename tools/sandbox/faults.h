#pragma once
#include <optional>
#include <string_view>

#include "sandbox/state.h"

namespace vv::sandbox {

// Takes one use of the first injected fault whose prefix the agent request's
// path starts with; a fault used up is removed.
std::optional<FaultRule> TakeFault(State& state, std::string_view path);

}  // namespace vv::sandbox
