#pragma once
// Turning the free text of terminals and bank programs into an outcome:
// words and phrases rather than a fixed syntax, negative phrases checked
// before positive ones, and anything unreadable taken as "unknown" rather
// than guessed.
#include <string>
#include <string_view>

#include "base/error.h"
#include "payment/adapter.h"

namespace vv::payment {

// A reply line of a terminal: status, result code and RRN. Text that says
// nothing readable gives "unknown" with result code "BAD_REPLY".
Result ParseTerminalReply(std::string_view reply, std::string_view provider);
// "approved", "declined", or "" when a program's output says neither.
std::string StatusFromCLIOutput(std::string_view output);
// The value of the first "rrn=" or "rrn:" line of a program's output.
std::string findRRN(std::string_view output);
// The status a result code of a bank program's answer file stands for.
std::string mapExchangeCode(std::string_view code);
// "unexpected lan reply: <trimmed reply>"
Error ErrUnexpectedReply(std::string_view reply);

// Internal pieces, exposed for their tests.
std::string extractRRN(std::string_view reply);
bool containsNegApproval(std::string_view upper);
bool hasToken(std::string_view upper, std::string_view word);
bool isTokenChar(char c);

}  // namespace vv::payment
