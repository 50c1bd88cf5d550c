#include "printer/status_query.h"

#include <vector>

namespace vv::printer {

Result<std::optional<Condition>> AskStatus(net::Conn& conn, const std::string& addr,
                                           std::chrono::milliseconds limit) {
  std::vector<StatusAnswer> answers;
  for (uint8_t n : kStatusRequests) {
    conn.SetTimeout(limit);
    if (auto w = conn.WriteAll(StatusRequest(n)); !w) return Fail(Error::Wrap(w.error(), "write " + addr));
    auto answer = conn.Read(1);
    if (!answer) return std::optional<Condition>();
    answers.push_back(DecodeStatus(n, static_cast<uint8_t>((*answer)[0])));
  }
  return std::optional<Condition>(Summarize(answers));
}

}  // namespace vv::printer
