#pragma once
#include <string>

#include "sandbox/state.h"

namespace vv::sandbox {

// Opens a one-time pairing code and returns it: the given text, or a fresh
// random code when it is empty. A code that is already open is not added twice.
std::string AddPairingCode(State& state, std::string code);

}  // namespace vv::sandbox
