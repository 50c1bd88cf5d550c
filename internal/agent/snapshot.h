#pragma once
// The runner's state record as the interface shows it, and its history rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/wire.h"
#include "base/time.h"

namespace vv::agent {

struct JobResult {
  int64_t ID = 0;
  std::string Type;
  std::string Purpose;
  bool OK = false;
  std::string Error;
  WallTime At{};
  int64_t Image = 0;  // the kept picture's number; 0 when none was kept
  bool Reprint = false;  // printed again from the picture Image
  std::string Printer;   // the printer name the job was sent to
  bool operator==(const JobResult&) const = default;
};

struct PayResult {
  std::string OperationID;
  std::string Status;
  int64_t AmountCents = 0;
  std::string Currency;
  std::string Message;
  WallTime At{};
  bool operator==(const PayResult&) const = default;
};

struct HistoryItem {
  int64_t ID = 0;
  std::string OperationID;
  std::string Type;
  std::string Purpose;
  bool OK = false;
  std::string Status;
  std::string Error;
  WallTime At{};
  int64_t Image = 0;  // the kept picture's number (job rows only)
  bool Reprint = false;  // job ID printed again from picture Image
  std::string Printer;   // the printer the job was sent to (job rows only)
};

struct Snapshot {
  bool Running = false;
  bool Online = false;
  std::string Error;
  std::optional<JobResult> LastJob;
  bool PrintingEnabled = false;
  bool PaymentsEnabled = false;
  std::string PaymentMode;
  std::optional<PayResult> LastPayment;
  std::vector<api::VenuePrinter> VenuePrinters;
  std::vector<HistoryItem> Jobs;
  int64_t RTTMs = 0;
  WallTime StartedAt{};
};

inline constexpr size_t kHistoryLimit = 10;

// Puts item first and keeps at most kHistoryLimit rows.
void AddHistory(Snapshot& s, HistoryItem item);
HistoryItem JobRow(const JobResult& r);
HistoryItem PayRow(const PayResult& r);

}  // namespace vv::agent
