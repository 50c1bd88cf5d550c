#pragma once
// The payment journal: one crash-safe row per card-payment operation, so that
// a terminal is never asked twice to charge the same operation and every
// outcome reaches the server eventually, even across crashes and restarts.
//
// Every write is committed durably (WAL, synchronous FULL) before the caller
// takes its next step. Calls are never cancelled: a shutdown must not cut a
// journal write in half, so no call takes a context.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_codec.h"
#include "base/time.h"
#include "payjournal/sqlite.h"

namespace vv::payjournal {

inline constexpr std::string_view kFileName = "payment_journal.sqlite";

// Local statuses of an operation.
inline constexpr std::string_view kStatusReceived = "received";
inline constexpr std::string_view kStatusPayStarted = "pay_started";
inline constexpr std::string_view kStatusApproved = "approved";
inline constexpr std::string_view kStatusDeclined = "declined";
inline constexpr std::string_view kStatusUnknown = "unknown";
inline constexpr std::string_view kStatusResolved = "resolved";

// "sql: no rows in result set": the operation has no row. Compare with Is.
const Error& ErrNoRows();

struct Entry {
  std::string OperationID;
  std::string AttemptID;
  std::string Status;
  std::string ProviderTransactionID;  // empty when NULL
  std::string ResultPayload;          // raw JSON bytes; empty when NULL
  std::optional<WallTime> PayStartedAt;
  WallTime UpdatedAt{};  // the zero time when the stored text does not parse
  std::string LastError;  // empty when NULL
};

class Journal {
 public:
  // Opens (creating when needed) dir/payment_journal.sqlite; dir is created
  // with permission 0700.
  static Result<std::unique_ptr<Journal>> Open(const std::string& dir);

  // Closes the database; closing twice does nothing.
  Result<> Close();

  // The entry of the operation, or ErrNoRows.
  Result<Entry> Get(std::string_view operationID);
  // The operation's entry, created in "received" when there is none. An
  // existing row is returned unchanged, whatever its attempt id.
  Result<Entry> EnsureReceived(std::string_view operationID, std::string_view attemptID);
  // "received" -> "pay_started"; later statuses are left as they are.
  Result<> MarkPayStarted(std::string_view operationID);
  // Stores an outcome ("approved", "declined" or "unknown") and the exact
  // JSON bytes of payload, the report body for the server.
  template <class T>
  Result<> SaveResult(std::string_view operationID, std::string_view status,
                      std::string_view providerTransactionID, const T& payload, std::string_view lastError) {
    if (!isResultStatus(status)) return Fail("invalid result status " + std::string(status));
    return saveEncodedResult(operationID, status, providerTransactionID, json::Encode(payload), lastError);
  }
  // The server accepted the outcome.
  Result<> MarkResolved(std::string_view operationID);
  // Entries whose outcome the server has not accepted yet, oldest first.
  Result<std::vector<Entry>> Unresolved();

 private:
  explicit Journal(Database db) : db_(std::move(db)) {}
  static bool isResultStatus(std::string_view status);
  Result<> saveEncodedResult(std::string_view operationID, std::string_view status,
                             std::string_view providerTransactionID, const std::string& payload,
                             std::string_view lastError);
  Result<Entry> getLocked(std::string_view operationID);

  std::mutex mu_;  // one connection; keeps a transaction's statements together
  Database db_;
};

}  // namespace vv::payjournal
