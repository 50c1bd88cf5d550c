/*
 * Builds the slip in one pass over the text, then trims and frames it, keeping no state between
 * calls.
 */
#include "payment/slip.h"

namespace vv::payment {

std::string EncodeSlipESCPos(std::string_view text) {
  std::string body;
  body.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF follows
    body.push_back(text[i]);
  }
  while (!body.empty() && body.back() == '\n') body.pop_back();
  body += "\n\n";

  std::string out = "\x1b\x40";  // initialise
  out += body;
  // The explicit length keeps the final NUL, which a plain C string would drop.
  out += std::string("\x1d\x56\x00", 3);  // full cut
  return out;
}

}  // namespace vv::payment
