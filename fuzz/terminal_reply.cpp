// The readers of what terminals and bank programs say, on arbitrary text: a
// LAN terminal's reply line, a bank program's console output and an exchange
// answer file. Each gives one of the three outcomes, never a guess from
// nothing, and the reference numbers it picks out are single trimmed values.
#include <string>

#include "check.h"
#include "base/text.h"
#include "payment/file_exchange.h"
#include "payment/reply_parse.h"

namespace {

using namespace vv::payment;

bool isOutcome(std::string_view s) { return s == kApproved || s == kDeclined || s == kUnknown; }
bool trimmed(std::string_view s) { return vv::text::TrimSpace(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);

  Result lan = ParseTerminalReply(in, "lan_ecr");
  FUZZ_CHECK(isOutcome(lan.Status));
  FUZZ_CHECK((lan.Status == kUnknown) == (lan.ResultCode == "BAD_REPLY"));
  FUZZ_CHECK(lan.Status == kUnknown || (lan.ProviderReference == "lan_ecr" && lan.ResultMessage == vv::text::TrimSpace(in)));
  if (vv::text::TrimSpace(in).empty()) FUZZ_CHECK(lan.Status == kUnknown);

  std::string console = StatusFromCLIOutput(in);
  FUZZ_CHECK(console.empty() ? lan.Status == kUnknown : console == lan.Status);
  std::string rrn = findRRN(in);
  FUZZ_CHECK(trimmed(rrn) && rrn.find('\n') == std::string::npos);

  Request req;
  req.AmountCents = 1250;
  req.Currency = "GEL";
  Result file = parseFileExchangeOutput(in, req);
  FUZZ_CHECK(isOutcome(file.Status));
  FUZZ_CHECK(file.ResultCode == "EMPTY" || file.ResultCode == file.TerminalReference);
  FUZZ_CHECK(file.Status != kApproved || file.ResultMessage == "approved 1250 GEL");
  FUZZ_CHECK(trimmed(file.ProviderTransactionID) && trimmed(file.SlipText));
  FUZZ_CHECK(isOutcome(mapExchangeCode(in)));
  return 0;
}
