/*
 * Sends one job over one connection: connect, ask the status unless the printer is in its pause,
 * then write. A silent printer still gets the job; its silence is only recorded, so that later
 * prints skip the wait.
 */
#include "printer/network_print.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/net.h"
#include "printer/printer.h"
#include "printer/status_query.h"

namespace vv::printer {

using namespace std::chrono_literals;

std::chrono::milliseconds StatusAnswerLimit() {
  const char* set = std::getenv("VV_STATUS_ANSWER_MS");
  int ms = 0;
  // Parsing stops at the first character that is no digit: "500ms" gives 500, while "abc", "0" and
  // "-5" fall back to 300.
  if (!set || std::from_chars(set, set + std::strlen(set), ms).ec != std::errc() || ms <= 0) return kStatusAnswerLimit;
  return std::chrono::milliseconds(ms);
}

Result<> PrintNetwork(const Context& ctx, const std::string& addr, std::string_view data, HealthStore& health,
                      std::chrono::nanoseconds statusAnswerLimit, std::chrono::nanoseconds connectLimit) {
  const std::string name = std::string(kTCPPrefix) + addr;
  auto conn = net::Dial(ctx, addr, connectLimit);
  if (!conn) {
    // A connect that failed because ctx ended says nothing about the printer.
    if (!ctx.Err()) health.RecordUnreachable(name);
    return Fail(Error::Wrap(conn.error(), "connect " + addr));
  }
  if (health.ShouldAsk(name)) {
    auto status = AskStatus(*conn, addr, statusAnswerLimit);
    if (!status) return Fail(status.error());
    if (!*status) {
      health.RecordSilent(name);
    } else {
      health.Record(name, **status);
      if (BlocksPrinting(**status)) return Fail(std::string(BlockedMessage(**status)));
    }
  }
  conn->SetTimeout(30s);
  auto written = conn->WriteAll(data);
  conn->Close();
  if (!written) return Fail(Error::Wrap(written.error(), "write " + addr));
  return {};
}

}  // namespace vv::printer
