/*
 * Wraps a SQLite connection and its prepared statements so that handles are released by
 * destructors and failures come back as Errors. Prepare compiles the text into a Statement, which
 * is bound, stepped and read row by row; Exec does the same in one go and discards the rows. A
 * Statement points back to its Database for error messages, so the Database must stay in place and
 * outlive it.
 */
#include "payjournal/sqlite.h"

#include <sqlite3.h>

namespace vv::payjournal {

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<Database> Database::Open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed;
    // the text is copied out first. Without a handle the code alone gives the message.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Fail(msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Result<> Database::Close() {
  if (!db_) return {};
  // SQLite refuses to close while statements are unfinalized; db_ is then kept, so Close can be
  // called again.
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return Fail(LastError());
  db_ = nullptr;
  return {};
}

Result<> Database::Exec(std::string_view sql) {
  auto st = Prepare(sql);
  if (!st) return Fail(st.error());
  return st->Run();
}

Result<Statement> Database::Prepare(std::string_view sql) {
  if (!db_) return Fail("sql: database is closed");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return Fail(LastError());
  return Statement(*this, stmt);
}

Error Database::LastError() const {
  return Error::New(db_ ? sqlite3_errmsg(db_) : "sql: database is closed");
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<> Statement::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may go away before Step.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    return Fail(db_->LastError());
  return {};
}

Result<> Statement::Bind(int index, const std::optional<std::string>& value) {
  return value ? Bind(index, std::string_view(*value)) : BindNull(index);
}

Result<> Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return Fail(db_->LastError());
  return {};
}

Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(db_->LastError());
}

Result<> Statement::Run() {
  for (;;) {
    auto more = Step();
    if (!more) return Fail(more.error());
    if (!*more) return {};
  }
}

std::string Statement::Text(int column) const {
  // The text is fetched before its byte count, as SQLite may convert the value first. NULL reads
  // as "", which IsNull tells apart from an empty string.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace vv::payjournal
