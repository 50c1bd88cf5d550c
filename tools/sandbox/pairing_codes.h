#pragma once
#include <string>
#include <string_view>

#include "sandbox/state.h"

namespace vv::sandbox {

// Opens a one-time pairing code and returns it: the given text, or a fresh
// random code when it is empty. A code that is already open is not added twice.
std::string AddPairingCode(State& state, std::string code);

// Whether typed names the code: letter case, spaces and hyphens do not count,
// so "abcd1234" and "ABCD-1234" are the same code.
bool SamePairingCode(std::string_view code, std::string_view typed);

}  // namespace vv::sandbox
