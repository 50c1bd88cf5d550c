/*
 * Classifies text by running an ordered chain of word and phrase checks over an upper-cased copy
 * of it. ParseTerminalReply holds that chain and StatusFromCLIOutput reuses it for a program's
 * whole output, while mapExchangeCode compares a complete code instead of searching inside it. The
 * search helpers are case-sensitive, so their callers upper-case the text first.
 */
#include "payment/reply_parse.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>

#include "base/text.h"

namespace vv::payment {

namespace {

// Changes ASCII letters in place and keeps the length, so a position found in the copy is valid in
// the source text too; extractRRN depends on that.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool anyToken(std::string_view up, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (hasToken(up, w)) return true;
  return false;
}

bool anyOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

}  // namespace

bool isTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool hasToken(std::string_view up, std::string_view word) {
  // The search goes on after a match that is part of a longer word: in "PREAPPROVED APPROVED" the
  // match at 3 is rejected and the one at 12 counts.
  for (size_t at = up.find(word); at != std::string_view::npos; at = up.find(word, at + 1)) {
    bool freeBefore = at == 0 || !isTokenChar(up[at - 1]);
    size_t end = at + word.size();
    bool freeAfter = end == up.size() || !isTokenChar(up[end]);
    if (freeBefore && freeAfter) return true;
  }
  return false;
}

bool containsNegApproval(std::string_view up) {
  for (std::string_view phrase :
       {"NOT APPROVED", "NOT_APPROVED", "NOT-APPROVED", "UNAPPROVED", "NOTAPPROVED", "APPROVED: NO", "APPROVED:NO",
        "APPROVED=NO", "APPROVED = NO", "RESULT: NOT APPROVED", "RESULT=NOT APPROVED"})
    if (contains(up, phrase)) return true;
  return false;
}

std::string extractRRN(std::string_view reply) {
  std::string up = upper(reply);
  // "RRN=" wins over "RRN:" wherever the two stand. Its value ends at a blank, tab or semicolon,
  // while the colon form keeps the rest: "RRN: 4455 AUTH 12" gives "4455 AUTH 12".
  if (size_t at = up.find("RRN="); at != std::string::npos) {
    std::string_view value = text::TrimSpace(reply.substr(at + 4));
    return std::string(value.substr(0, value.find_first_of(" \t;")));
  }
  if (size_t at = up.find("RRN:"); at != std::string::npos) return std::string(text::TrimSpace(reply.substr(at + 4)));
  return "";
}

Result ParseTerminalReply(std::string_view reply, std::string_view provider) {
  std::string_view trimmed = text::TrimSpace(reply);
  std::string up = upper(trimmed);

  Result r;
  // Has to come first: "NOT APPROVED" also contains the free-standing word APPROVED and would
  // otherwise reach the approving branch.
  if (containsNegApproval(up)) {
    r.Status = kDeclined;
    r.ResultCode = "NOT_APPROVED";
  } else if (anyToken(up, {"DECLINED", "FAILED"}) || contains(up, "RESULT=1")) {
    // The code is fixed, not read from the reply: "DECLINED 51" gives "1" as well.
    r.Status = kDeclined;
    r.ResultCode = "1";
  } else if (anyToken(up, {"CANCELLED", "CANCELED", "ABORT", "ABORTED", "CANCEL"}) || contains(up, "USER CANCEL") ||
             contains(up, "USER_CANCEL")) {
    r.Status = kDeclined;
    r.ResultCode = "CANCELLED";
  } else if (anyToken(up, {"APPROVED", "SUCCESS"}) || contains(up, "RESULT=0")) {
    r.Status = kApproved;
    r.ResultCode = "0";
  } else {
    r.Status = kUnknown;
    r.ResultCode = "BAD_REPLY";
    r.ResultMessage = "unexpected LAN reply: " + (trimmed.empty() ? std::string("empty reply") : std::string(trimmed));
    // Leaves before the RRN is read, so "OK RRN=123" yields no transaction id.
    return r;
  }
  r.ProviderTransactionID = extractRRN(trimmed);
  r.ProviderReference = provider;
  r.ResultMessage = trimmed;
  return r;
}

std::string StatusFromCLIOutput(std::string_view output) {
  Result r = ParseTerminalReply(output, "");
  return r.Status == kUnknown ? "" : r.Status;
}

std::string findRRN(std::string_view output) {
  while (!output.empty()) {
    size_t nl = output.find('\n');
    std::string_view line = text::TrimSpace(output.substr(0, nl));
    // A last line without a newline empties the rest, which ends the loop.
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    std::string lower = text::ToLowerASCII(line.substr(0, 4));
    if (lower == "rrn=" || lower == "rrn:") return std::string(text::TrimSpace(line.substr(4)));
  }
  return "";
}

std::string mapExchangeCode(std::string_view code) {
  std::string up = upper(text::TrimSpace(code));
  if (anyOf(up, {"0", "00", "000", "Y", "OK", "TRUE", "SUCCESS", "APPROVED"})) return std::string(kApproved);
  if (anyOf(up, {"1", "01", "N", "FAIL", "FAILED", "ERROR", "FALSE", "DECLINED"})) return std::string(kDeclined);
  // Any other whole decimal number: zero approves, anything else declines.
  std::string_view digits = up;
  // from_chars takes a minus but no plus, so the plus is removed here. "+-1" must be refused by
  // hand, or it would then parse as -1.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') return std::string(kUnknown);
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "12ab" and "1.0" stay unknown, as does a number too large
  // for 64 bits. "05" parses as 5 and declines.
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
    return std::string(value == 0 ? kApproved : kDeclined);
  return std::string(kUnknown);
}

Error ErrUnexpectedReply(std::string_view reply) {
  return Error::New("unexpected lan reply: " + std::string(text::TrimSpace(reply)));
}

}  // namespace vv::payment
