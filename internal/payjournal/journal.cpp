/*
 * Keeps one SQLite row per payment operation, so that its state outlives the process. A row starts
 * in EnsureReceived, moves on in MarkPayStarted before payment, gets its outcome from
 * saveEncodedResult and is closed by MarkResolved; Unresolved lists the rows between start and
 * closing. Methods that use the database hold mu_ throughout, and getLocked relies on its caller
 * for that. Failures travel back as Result values, with ErrNoRows marking an operation that has no
 * row.
 */
#include "payjournal/journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/fs.h"

namespace vv::payjournal {

namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS payment_agent_journal ("
    "operation_id TEXT PRIMARY KEY, "
    "attempt_id TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "provider_transaction_id TEXT, "
    "result_payload TEXT, "
    "pay_started_at TEXT, "
    "updated_at TEXT NOT NULL, "
    "last_error TEXT)";

// scanEntry reads these columns by position, so a change in their order must be made there too.
// The trailing space lets callers append their WHERE directly.
constexpr std::string_view kSelectColumns =
    "SELECT operation_id, attempt_id, status, COALESCE(provider_transaction_id, ''), result_payload, "
    "pay_started_at, updated_at, COALESCE(last_error, '') FROM payment_agent_journal ";

std::string now() { return FormatRFC3339UTC(std::chrono::system_clock::now()); }

// Creates dir and every missing parent with permission 0700.
Result<> makeDirs(const std::string& dir) {
  // Tries each prefix that ends at a slash or at the end: "/a/b" gives "/a", then "/a/b". Starting
  // at 1 avoids an empty name for the leading slash.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Fail(fs::SysError("mkdir", part, errno));
  }
  // mkdir also reports EEXIST when the name is a plain file, so the final path is checked to be a
  // directory.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return Fail(fs::SysError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(fs::SysError("mkdir", dir, ENOTDIR));
  return {};
}

Entry scanEntry(const Statement& st) {
  Entry e;
  e.OperationID = st.Text(0);
  e.AttemptID = st.Text(1);
  e.Status = st.Text(2);
  e.ProviderTransactionID = st.Text(3);
  e.ResultPayload = st.Text(4);
  // A time that is NULL or does not parse leaves the field at its default; it does not fail the
  // whole read.
  if (!st.IsNull(5))
    if (auto t = ParseRFC3339(st.Text(5))) e.PayStartedAt = *t;
  if (auto t = ParseRFC3339(st.Text(6))) e.UpdatedAt = *t;
  e.LastError = st.Text(7);
  return e;
}

// BEGIN IMMEDIATE takes the write lock up front, so the status read inside
// the transaction cannot go stale before the write that depends on it.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) {}
  // Covers every early return between Begin and Commit. open_ is false if BEGIN failed, so nothing
  // is rolled back then, and it stays true if COMMIT failed, so the rollback still runs.
  ~Transaction() {
    if (open_) (void)db_.Exec("ROLLBACK");
  }
  Result<> Begin() {
    auto r = db_.Exec("BEGIN IMMEDIATE");
    open_ = r.has_value();
    return r;
  }
  Result<> Commit() {
    auto r = db_.Exec("COMMIT");
    if (r) open_ = false;
    return r;
  }

 private:
  Database& db_;
  bool open_ = false;
};

// Declared early; the definition sits in the second unnamed namespace below, which is the same one
// within this source file.
Result<std::string> readStatus(Database& db, std::string_view operationID);

Result<> run(Database& db, std::string_view sql, std::initializer_list<std::optional<std::string>> params) {
  auto st = db.Prepare(sql);
  if (!st) return Fail(st.error());
  // SQLite numbers its parameters from 1, and values are bound in list order, so the list must
  // follow the order of the question marks in the SQL.
  int i = 1;
  for (const auto& p : params)
    if (auto r = st->Bind(i++, p); !r) return r;
  return st->Run();
}

}  // namespace

const Error& ErrNoRows() {
  static const Error e = Error::Sentinel("sql: no rows in result set");
  return e;
}

Result<std::unique_ptr<Journal>> Journal::Open(const std::string& dir) {
  if (auto r = makeDirs(dir); !r) return Fail(r.error());
  ::chmod(dir.c_str(), 0700);  // best effort: an older folder may be wider
  std::string path = dir + "/" + std::string(kFileName);
  auto db = Database::Open(path);
  if (!db) return Fail(db.error());
  ::chmod(path.c_str(), 0600);  // the WAL and shared-memory files follow the file's mode
  // The busy timeout comes first so that the later statements, including the switch to WAL, wait
  // up to 5 seconds for another connection's lock. In WAL mode, synchronous=FULL syncs the log at
  // each commit, so a recorded pay start is not lost with the power.
  for (std::string_view sql : {std::string_view("PRAGMA busy_timeout=5000"), std::string_view("PRAGMA foreign_keys=ON"),
                               std::string_view("PRAGMA journal_mode=WAL"), std::string_view("PRAGMA synchronous=FULL"),
                               kCreateTable}) {
    if (auto r = db->Exec(sql); !r) {
      (void)db->Close();
      return Fail(r.error());
    }
  }
  return std::unique_ptr<Journal>(new Journal(std::move(*db)));
}

Result<> Journal::Close() {
  std::lock_guard lk(mu_);
  return db_.Close();
}

Result<Entry> Journal::Get(std::string_view operationID) {
  std::lock_guard lk(mu_);
  return getLocked(operationID);
}

// Must be called with mu_ held. A missing row is ErrNoRows, not an empty Entry, which is how
// EnsureReceived tells a new operation from a failed read.
Result<Entry> Journal::getLocked(std::string_view operationID) {
  auto st = db_.Prepare(std::string(kSelectColumns) + "WHERE operation_id = ?");
  if (!st) return Fail(st.error());
  if (auto r = st->Bind(1, operationID); !r) return Fail(r.error());
  auto row = st->Step();
  if (!row) return Fail(row.error());
  if (!*row) return Fail(ErrNoRows());
  return scanEntry(*st);
}

Result<Entry> Journal::EnsureReceived(std::string_view operationID, std::string_view attemptID) {
  std::lock_guard lk(mu_);
  auto existing = getLocked(operationID);
  // A known operation comes back as stored, whatever its status, and the attemptID passed in is
  // then ignored. A read error other than ErrNoRows also stops here, so nothing is inserted after
  // a failed read.
  if (existing || !existing.error().Is(ErrNoRows())) return existing;

  std::string at = now();
  Transaction tx(db_);
  if (auto r = tx.Begin(); !r) return Fail(r.error());
  if (auto r = run(db_,
                   "INSERT INTO payment_agent_journal (operation_id, attempt_id, status, updated_at) "
                   "VALUES (?, ?, ?, ?)",
                   {std::string(operationID), std::string(attemptID), std::string(kStatusReceived), at});
      !r)
    return Fail(r.error());
  if (auto r = tx.Commit(); !r) return Fail(r.error());
  // Reading the row back gives a new operation the same form as an existing one, with times parsed
  // from the stored text.
  return getLocked(operationID);
}

namespace {

Result<std::string> readStatus(Database& db, std::string_view operationID) {
  auto st = db.Prepare("SELECT status FROM payment_agent_journal WHERE operation_id = ?");
  if (!st) return Fail(st.error());
  if (auto r = st->Bind(1, operationID); !r) return Fail(r.error());
  auto row = st->Step();
  if (!row) return Fail(row.error());
  if (!*row) return Fail(ErrNoRows());
  return st->Text(0);
}

}  // namespace

Result<> Journal::MarkPayStarted(std::string_view operationID) {
  std::lock_guard lk(mu_);
  Transaction tx(db_);
  if (auto r = tx.Begin(); !r) return r;

  auto read = readStatus(db_, operationID);
  // An operation that was never received ends here with ErrNoRows, and the destructor of tx rolls
  // back.
  if (!read) return Fail(read.error());
  const std::string& status = *read;

  if (status == kStatusReceived) {
    // One value serves both columns, so pay_started_at equals updated_at at this step.
    std::string at = now();
    if (auto r = run(db_,
                     "UPDATE payment_agent_journal SET status = ?, pay_started_at = ?, updated_at = ?, "
                     "last_error = NULL WHERE operation_id = ?",
                     {std::string(kStatusPayStarted), at, at, std::string(operationID)});
        !r)
      return r;
    return tx.Commit();
  }
  // A repeated call succeeds without writing, so the first pay_started_at is kept and a finished
  // operation does not go back to started. Success therefore does not tell the caller that this
  // call made the change; the commit just ends the transaction.
  if (status == kStatusPayStarted || isResultStatus(status) || status == kStatusResolved) return tx.Commit();
  return Fail("cannot start pay from status " + status);
}

// An unknown outcome counts as a result too, so MarkPayStarted accepts it without starting again.
bool Journal::isResultStatus(std::string_view status) {
  return status == kStatusApproved || status == kStatusDeclined || status == kStatusUnknown;
}

Result<> Journal::saveEncodedResult(std::string_view operationID, std::string_view status,
                                    std::string_view providerTransactionID, const std::string& payload,
                                    std::string_view lastError) {
  std::lock_guard lk(mu_);
  // A single UPDATE sets status, payload and error together, so no reader sees a new status beside
  // an old payload. pay_started_at is left as it was.
  return run(db_,
             "UPDATE payment_agent_journal SET status = ?, provider_transaction_id = ?, result_payload = ?, "
             "updated_at = ?, last_error = ? WHERE operation_id = ?",
             {std::string(status), std::string(providerTransactionID), payload, now(), std::string(lastError),
              std::string(operationID)});
}

Result<> Journal::MarkResolved(std::string_view operationID) {
  std::lock_guard lk(mu_);
  // The provider's transaction id and the payload are not touched, so Get still returns them after
  // closing.
  return run(db_,
             "UPDATE payment_agent_journal SET status = ?, updated_at = ?, last_error = NULL "
             "WHERE operation_id = ?",
             {std::string(kStatusResolved), now(), std::string(operationID)});
}

// Rows still in the received state are left out because their payment has not started, and
// resolved rows because they are done.
Result<std::vector<Entry>> Journal::Unresolved() {
  std::lock_guard lk(mu_);
  auto st = db_.Prepare(std::string(kSelectColumns) +
                        "WHERE status IN (?, ?, ?, ?) ORDER BY updated_at ASC");
  if (!st) return Fail(st.error());
  int i = 1;
  // The number of statuses here must equal the number of question marks in the IN list.
  for (auto s : {kStatusPayStarted, kStatusApproved, kStatusDeclined, kStatusUnknown})
    if (auto r = st->Bind(i++, s); !r) return Fail(r.error());
  std::vector<Entry> out;
  for (;;) {
    auto row = st->Step();
    // A failed step drops the rows gathered so far, so callers get the full list or an error.
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(scanEntry(*st));
  }
  // The stored text drops a zero fraction, so "…:02Z" sorts after "…:02.5Z"
  // as text; order by the time itself to keep "oldest first" true.
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.UpdatedAt < b.UpdatedAt; });
  return out;
}

}  // namespace vv::payjournal
