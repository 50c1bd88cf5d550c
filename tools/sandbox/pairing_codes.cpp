/*
 * Adds pairing codes to the stored list, making up a code when none is given.
 */
#include "sandbox/pairing_codes.h"

#include <algorithm>

#include "sandbox/secrets.h"
#include "sandbox/store.h"

namespace vv::sandbox {

std::string AddPairingCode(State& state, std::string code) {
  if (code.empty()) code = NewPairingCode();
  auto& codes = state.stored.codes;
  // Used codes do not count, so the text of a used code can be opened again.
  bool open = std::any_of(codes.begin(), codes.end(), [&](const PairingCode& c) { return !c.used && c.code == code; });
  if (!open) codes.push_back({code, false, 0, NowText()});
  return code;
}

}  // namespace vv::sandbox
