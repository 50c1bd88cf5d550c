#pragma once
// The real-time status of an ESC/POS printer: the three requests the agent
// sends before a job (DLE EOT 1, 2 and 4) and what their one-byte answers
// mean. A printer executes these requests on arrival and never prints them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::printer {

// What the agent knows about a printer's readiness, worst first after
// Unknown: a printer that does not answer, or answers nonsense, is Unknown.
enum class Condition { Unknown, OK, NearEnd, PaperEnd, CoverOpen, Error };

// "unknown", "ok", "near-end", "paper-end", "cover-open", "error".
std::string_view ConditionWord(Condition c);
std::optional<Condition> ConditionFromWord(std::string_view word);

// A job is not sent to a printer in this condition.
bool BlocksPrinting(Condition c);
// "printer out of paper", "printer cover is open", "printer reports an
// error"; empty for the conditions that do not block.
std::string_view BlockedMessage(Condition c);

// Printer status, offline cause, roll paper sensor.
inline constexpr std::array<uint8_t, 3> kStatusRequests = {1, 2, 4};
// DLE EOT n.
std::string StatusRequest(uint8_t n);

// What one answer says. valid is false when the byte breaks the fixed bits
// of its request (or a two-bit sensor field disagrees with itself): nothing
// of it is believed then.
struct StatusAnswer {
  bool valid = false;
  bool offline = false;
  bool coverOpen = false;
  bool paperEnd = false;
  bool nearEnd = false;
  bool error = false;
};
StatusAnswer DecodeStatus(uint8_t request, uint8_t answer);

// Folds the answers received into one condition: cover open, paper end,
// error, near end, in that order; an invalid answer with nothing wrong in the
// others leaves the condition Unknown.
Condition Summarize(const std::vector<StatusAnswer>& answers);

// The printer's side, for the virtual printer and test printers: the answer a
// printer in condition c gives to request n.
uint8_t AnswerFor(Condition c, uint8_t request);

}  // namespace vv::printer
