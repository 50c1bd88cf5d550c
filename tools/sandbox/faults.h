#pragma once
#include <optional>
#include <string_view>

#include "base/context.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"
#include "sandbox/store.h"

namespace vv::sandbox {

// Takes one use of the first injected fault whose prefix the agent request's
// path starts with; a fault used up is removed.
std::optional<FaultRule> TakeFault(State& state, std::string_view path);

// Plays the fault due for an agent request, if any: waits its delay (cut
// short when stop ends), then gives the answer to send instead of the real
// one, or nothing when the request is to be served normally.
std::optional<Reply> PlayFault(Store& store, const Context& stop, std::string_view path);

}  // namespace vv::sandbox
