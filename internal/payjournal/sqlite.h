#pragma once
// A thin RAII layer over the SQLite C library: one connection, prepared
// statements with bound parameters, and library failures turned into Errors.
// Values are only ever bound as parameters, never spliced into SQL text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vv::payjournal {

class Statement;

class Database {
 public:
  Database() = default;
  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { Close(); }

  static Result<Database> Open(const std::string& path);
  Result<> Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs SQL that takes no parameters and returns no rows that matter.
  Result<> Exec(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);

  // The connection's last error, with the library's message.
  Error LastError() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1. nullopt binds NULL.
  Result<> Bind(int index, std::string_view value);
  Result<> Bind(int index, const std::optional<std::string>& value);
  Result<> BindNull(int index);

  // Advances to the next row: true when a row is available, false when done.
  Result<bool> Step();
  // Runs a statement that returns no rows.
  Result<> Run();

  // Column values of the current row, numbered from 0.
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  friend class Database;
  Statement(const Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  const Database* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace vv::payjournal
