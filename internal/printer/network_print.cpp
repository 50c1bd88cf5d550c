#include "printer/network_print.h"

#include <optional>
#include <vector>

#include "base/net.h"
#include "printer/printer.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;

// Sends the status requests one at a time and reads each one-byte answer.
// nullopt when an answer does not come in time: the printer does not speak
// back, and the remaining requests are not sent. A printer that hangs up
// instead would not take the job either: that fails the print.
Result<std::optional<Condition>> askStatus(net::Conn& conn, const std::string& addr, std::chrono::nanoseconds limit) {
  std::vector<StatusAnswer> answers;
  for (uint8_t n : kStatusRequests) {
    conn.SetTimeout(limit);
    if (auto w = conn.WriteAll(StatusRequest(n)); !w) return Fail(Error::Wrap(w.error(), "write " + addr));
    auto answer = conn.Read(1);
    if (!answer && answer.error().Is(net::ErrTimeout())) return std::optional<Condition>();
    if (!answer) return Fail(Error::Wrap(answer.error(), "write " + addr));
    answers.push_back(DecodeStatus(n, static_cast<uint8_t>((*answer)[0])));
  }
  return std::optional<Condition>(Summarize(answers));
}

}  // namespace

Result<> PrintNetwork(const Context& ctx, const std::string& addr, std::string_view data, HealthStore& health,
                      std::chrono::nanoseconds statusAnswerLimit) {
  auto conn = net::Dial(ctx, addr, 5s);
  if (!conn) return Fail(Error::Wrap(conn.error(), "connect " + addr));
  const std::string name = std::string(kTCPPrefix) + addr;
  if (health.ShouldAsk(name)) {
    auto status = askStatus(*conn, addr, statusAnswerLimit);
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
