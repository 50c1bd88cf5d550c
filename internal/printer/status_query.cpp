#include "printer/status_query.h"

#include <vector>

namespace vv::printer {

Result<std::optional<Condition>> AskStatus(net::Conn& conn, const std::string& addr,
                                           std::chrono::nanoseconds limit) {
  std::vector<StatusAnswer> answers;
  for (uint8_t n : kStatusRequests) {
    conn.SetTimeout(limit);
    if (auto w = conn.WriteAll(StatusRequest(n)); !w) return Fail(Error::Wrap(w.error(), "write " + addr));
    auto answer = conn.Read(1);
    // Only a printer that stays quiet is one that does not speak back; one
    // that hangs up would not take a job either.
    if (!answer && answer.error().Is(net::ErrTimeout())) return std::optional<Condition>();
    if (!answer) return Fail(Error::Wrap(answer.error(), "write " + addr));
    answers.push_back(DecodeStatus(n, static_cast<uint8_t>((*answer)[0])));
  }
  return std::optional<Condition>(Summarize(answers));
}

}  // namespace vv::printer
