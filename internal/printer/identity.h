#pragma once
// Which printer answers at a network address, and whether it is ready: its
// real-time status and its maker and model (printer information requests
// GS I 66 and GS I 67, answered "_" text NUL), asked on one connection that
// carries no job, so nothing is printed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "printer/health.h"
#include "printer/network_print.h"
#include "printer/status.h"

namespace vv::printer {

inline constexpr uint8_t kMakerRequest = 66;
inline constexpr uint8_t kModelRequest = 67;
// Printers look the texts up before answering: a little longer than status.
inline constexpr std::chrono::milliseconds kInfoAnswerLimit{1000};
// Longest maker or model text believed; a longer answer is cut.
inline constexpr size_t kMaxInfoText = 64;

// The printer's framed answer to GS I n, read a byte at a time.
class InfoAnswerReader {
 public:
  bool Wants() const { return !done_; }
  void Take(char c);
  // The answer's text once it ended; nullopt for one that did not.
  std::optional<std::string> Text() const;

 private:
  std::string text_;
  size_t seen_ = 0;
  bool started_ = false, done_ = false, complete_ = false;
};

// GS I n.
std::string InfoRequest(uint8_t n);
// The printer's side: text framed as printers send it.
std::string InfoAnswer(std::string_view text);

struct PrinterIdentity {
  std::optional<Condition> condition;  // nullopt: the printer did not answer
  std::string maker, model;
};

// "EPSON TM-T20III" from "EPSON" and "TM-T20III" (the maker left out when
// the model names it already); empty when neither is known.
std::string ModelName(std::string_view maker, std::string_view model);
// What a person is told about a condition: "ready", "paper low", "out of
// paper", "cover open", "error", "status unknown".
std::string_view ConditionText(Condition c);
// "EPSON TM-T20III · ready", "model unknown · out of paper", or only "model
// unknown" for a printer that did not answer at all.
std::string Describe(const PrinterIdentity& id);

struct AnswerLimits {
  std::chrono::milliseconds status = StatusAnswerLimit();
  std::chrono::milliseconds info = kInfoAnswerLimit;
};

// Connects to addr ("host:port") within 5 s and asks. A printer that does
// not answer the status requests is not asked further. Fails only when
// connecting or writing fails.
Result<PrinterIdentity> AskIdentity(const Context& ctx, const std::string& addr, AnswerLimits limits = {});

// AskIdentity, with what the printer said kept in health under "tcp://" addr
// (a printer that could not be reached is kept as one that did not answer).
Result<PrinterIdentity> CheckNetworkPrinter(const Context& ctx, const std::string& addr, HealthStore& health,
                                            AnswerLimits limits = {});

}  // namespace vv::printer
