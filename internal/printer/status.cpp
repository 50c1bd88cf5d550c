/*
 * Encodes and decodes the one-byte status answers and maps conditions to words and messages,
 * without any I/O or kept state. On the asking side, each answer goes through DecodeStatus and the
 * results through Summarize, which yields one Condition. AnswerFor runs the other way, building
 * bytes that DecodeStatus accepts.
 */
#include "printer/status.h"

#include <vector>

namespace vv::printer {
namespace {

constexpr uint8_t kDLE = 0x10, kEOT = 0x04;

// Every status byte has bit 1 and bit 4 set and bits 0 and 7 clear.
constexpr uint8_t kFixedMask = 0x93, kFixedValue = 0x12;

bool bit(uint8_t b, int n) { return (b >> n) & 1; }

// A sensor reported in two bits must give both the same value.
std::optional<bool> pair(uint8_t b, int low) {
  // With low = 2, 0x1E has bits 2 and 3 set and gives true, while 0x16 has only bit 2 set and
  // gives nullopt.
  if (bit(b, low) != bit(b, low + 1)) return std::nullopt;
  return bit(b, low);
}

}  // namespace

std::string_view ConditionWord(Condition c) {
  switch (c) {
    case Condition::OK: return "ok";
    case Condition::NearEnd: return "near-end";
    case Condition::PaperEnd: return "paper-end";
    case Condition::CoverOpen: return "cover-open";
    case Condition::Error: return "error";
    case Condition::Unknown: break;
  }
  return "unknown";
}

// The word "unknown" yields Condition::Unknown, while an unrecognised word yields nullopt. The
// list is written by hand, so a new condition must be added here to be parsed.
std::optional<Condition> ConditionFromWord(std::string_view word) {
  for (Condition c : {Condition::Unknown, Condition::OK, Condition::NearEnd, Condition::PaperEnd,
                      Condition::CoverOpen, Condition::Error})
    if (ConditionWord(c) == word) return c;
  return std::nullopt;
}

// A condition blocks exactly when it has a message, so giving one a message in BlockedMessage also
// stops jobs for it.
bool BlocksPrinting(Condition c) { return !BlockedMessage(c).empty(); }

std::string_view BlockedMessage(Condition c) {
  switch (c) {
    case Condition::PaperEnd: return "printer out of paper";
    case Condition::CoverOpen: return "printer cover is open";
    case Condition::Error: return "printer reports an error";
    default: return "";
  }
}

std::string StatusRequest(uint8_t n) { return std::string{char(kDLE), char(kEOT), char(n)}; }

StatusAnswer DecodeStatus(uint8_t request, uint8_t answer) {
  StatusAnswer s;
  if ((answer & kFixedMask) != kFixedValue) return s;
  switch (request) {
    case 1:
      s.offline = bit(answer, 3);
      break;
    case 2:
      s.coverOpen = bit(answer, 2);
      s.paperEnd = bit(answer, 5);
      s.error = bit(answer, 6);
      break;
    case 4: {
      auto nearEnd = pair(answer, 2), paperEnd = pair(answer, 5);
      // Both pairs are checked before either flag is stored, so a rejected answer carries no
      // flags.
      if (!nearEnd || !paperEnd) return s;
      s.nearEnd = *nearEnd;
      s.paperEnd = *paperEnd;
      break;
    }
    default:
      return s;
  }
  s.valid = true;
  return s;
}

// Flags from valid answers are merged first, so a reported problem wins even when another answer
// was invalid. An empty list gives Unknown.
Condition Summarize(const std::vector<StatusAnswer>& answers) {
  bool any = false, allValid = true;
  StatusAnswer seen;
  for (const auto& a : answers) {
    if (!a.valid) {
      allValid = false;
      continue;
    }
    any = true;
    seen.coverOpen |= a.coverOpen;
    seen.paperEnd |= a.paperEnd;
    seen.error |= a.error;
    seen.nearEnd |= a.nearEnd;
  }
  if (seen.coverOpen) return Condition::CoverOpen;
  if (seen.paperEnd) return Condition::PaperEnd;
  if (seen.error) return Condition::Error;
  if (seen.nearEnd) return Condition::NearEnd;
  return any && allValid ? Condition::OK : Condition::Unknown;
}

uint8_t AnswerFor(Condition c, uint8_t request) {
  uint8_t b = kFixedValue;
  bool stopped = BlocksPrinting(c);
  switch (request) {
    case 1:
      if (stopped) b |= 0x08;  // offline
      break;
    case 2:
      if (c == Condition::CoverOpen) b |= 0x04;
      if (c == Condition::PaperEnd) b |= 0x20;
      if (c == Condition::Error) b |= 0x40;
      break;
    case 4:
      // Paper end sets both sensor pairs, 0x12 | 0x0C | 0x60 = 0x7E; Summarize tests paperEnd
      // before nearEnd, so it still reads as PaperEnd.
      if (c == Condition::NearEnd || c == Condition::PaperEnd) b |= 0x0C;
      if (c == Condition::PaperEnd) b |= 0x60;
      break;
  }
  return b;
}

}  // namespace vv::printer
