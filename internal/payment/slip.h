#pragma once
// The printer bytes of a payment slip: the bank program's text as it came,
// between a printer reset and a full cut.
#include <string>
#include <string_view>

namespace vv::payment {

// ESC @, the text with CR LF turned into LF and exactly two LF at its end
// (UTF-8 bytes unchanged, no code page), then GS V 0.
std::string EncodeSlipESCPos(std::string_view text);

}  // namespace vv::payment
