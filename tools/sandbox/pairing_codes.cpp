/*
 * Adds pairing codes to the stored state and compares typed ones by a reduced key, in upper case
 * without spaces or hyphens.
 */
#include "sandbox/pairing_codes.h"

#include <algorithm>

#include "sandbox/secrets.h"
#include "sandbox/store.h"

namespace vv::sandbox {
namespace {

std::string letters(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c >= 'a' && c <= 'z') out += char(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    else if (c != '-' && c != ' ') out += c;  // anything else must match as it stands
  }
  return out;
}

}  // namespace

bool SamePairingCode(std::string_view code, std::string_view typed) {
  std::string key = letters(code);
  // A code made only of spaces and hyphens has an empty key and matches nothing.
  return !key.empty() && key == letters(typed);
}

std::string AddPairingCode(State& state, std::string code) {
  if (code.empty()) code = NewPairingCode();
  auto& codes = state.stored.codes;
  // Compared as written, not by key; a used code can be opened again.
  bool open = std::any_of(codes.begin(), codes.end(), [&](const PairingCode& c) { return !c.used && c.code == code; });
  if (!open) codes.push_back({code, false, 0, NowText()});
  return code;
}

}  // namespace vv::sandbox
