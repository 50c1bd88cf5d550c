#pragma once
// A job to a network receipt printer over raw TCP, with the printer's status
// asked on the same connection first, so that a receipt is never reported
// printed by a printer that is out of paper or has its cover open.
#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "printer/health.h"

namespace vv::printer {

// How long connecting may take: a printer that is switched off never answers
// the connection request.
inline constexpr std::chrono::seconds kConnectLimit{5};
// How long each status answer may take. Printers answer within a few
// milliseconds; one that has not answered by then does not answer at all.
inline constexpr std::chrono::milliseconds kStatusAnswerLimit{300};
// kStatusAnswerLimit, or the milliseconds "VV_STATUS_ANSWER_MS" names: tests
// whose virtual printer runs as another process on a busy machine give it
// longer, so that a late answer is not taken for a printer that never answers.
std::chrono::milliseconds StatusAnswerLimit();

// Connects to addr ("host:port") within connectLimit, asks the printer's
// status unless health says it does not answer, and then writes data within
// 30 s. A printer that reports paper end, an open cover or an error gets
// nothing and the print fails with BlockedMessage. The condition seen is kept
// in health under "tcp://" addr. A printer that closes the connection fails
// the print with "write ADDR: ...". Limits other than the usual ones are for
// tests.
Result<> PrintNetwork(const Context& ctx, const std::string& addr, std::string_view data, HealthStore& health,
                      std::chrono::nanoseconds statusAnswerLimit = kStatusAnswerLimit,
                      std::chrono::nanoseconds connectLimit = kConnectLimit);

}  // namespace vv::printer
