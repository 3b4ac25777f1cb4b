// A thin RAII layer over SQLite: connections, prepared statements with bound parameters and typed column
// reads, transactions that roll back when dropped, and multi-statement scripts. Every fallible call returns
// Result; the error text is SQLite's own description of the failure, which callers wrap in a sentence of
// their own.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.h"

namespace wexlo::storage {

// How every failure for lack of space reads, from SQLite or the file system, inside the sentence around it.
inline constexpr const char* kDiskFullText = "the disk is full (no free space is left on it)";

struct OpenOptions {
  bool read_only = false;
  bool create = true;  // create the file when it is missing (ignored for read-only connections)
  bool foreign_keys = true;
  std::chrono::milliseconds busy_timeout{5000};
  bool wal = false;  // switch the file to WAL journal mode; otherwise the journal mode is left as it is
};

// The file name to hand SQLite for a path: the path's text unchanged, except that a relative path beginning
// with "file:" gets "./" in front. SQLite reads names beginning with "file:" as URIs whose query can switch
// the file to memory, turn its locking off or choose another file system layer; a path is always just a file.
std::string sqlite_file_name(std::string path_text);

// A BLOB parameter or value.
struct Blob {
  std::string bytes;
};

class Statement;

// One row that a statement on a watched connection is about to insert, update or delete, as SQLite's
// pre-update hook shows it: only for the span of the call that receives it.
class RowChange {
 public:
  enum class Kind { kInsert, kUpdate, kDelete };
  RowChange(sqlite3* db, Kind kind, std::string_view table, std::int64_t old_rowid, std::int64_t new_rowid)
      : db_(db), kind_(kind), table_(table), old_rowid_(old_rowid), new_rowid_(new_rowid) {}

  Kind kind() const { return kind_; }
  std::string_view table() const { return table_; }
  // The rowid before the change (update, delete) and after it (insert, update).
  std::int64_t old_rowid() const { return old_rowid_; }
  std::int64_t new_rowid() const { return new_rowid_; }
  // Column `column` (its place in the table) before the change (update, delete) or after it (insert,
  // update), when it holds text; nothing for any other value or a column the row has not.
  std::optional<std::string_view> old_text(int column) const;
  std::optional<std::string_view> new_text(int column) const;

 private:
  sqlite3* db_;
  Kind kind_;
  std::string_view table_;
  std::int64_t old_rowid_;
  std::int64_t new_rowid_;
};

// Told of every row a watched connection is about to change and of the end of each of its transactions (a
// statement outside a transaction is one). Called inside SQLite on the thread that runs the statement: it
// must not use the connection, and it cannot stop the change.
class ChangeWatcher {
 public:
  virtual ~ChangeWatcher() = default;
  virtual void row_changing(const RowChange& change) = 0;
  // The transaction is about to commit; the commit may still fail, and then `rolled_back` follows.
  virtual void committing() = 0;
  virtual void rolled_back() = 0;
};

class Connection {
 public:
  // Opens `path` with `options`: the open flags, then PRAGMA foreign_keys, the busy time-out and (when asked)
  // journal_mode=WAL.
  //
  // A connection without a database (moved from, or the stand-in of an ended transaction) refuses every
  // statement with an error and reports no changes; it never reaches SQLite.
  static Result<Connection> open(const std::filesystem::path& path, const OpenOptions& options);
  // A private in-memory database (no file), foreign keys on.
  static Result<Connection> open_memory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares one statement; text after the first statement is refused.
  Result<Statement> prepare(std::string_view sql);

  // Prepares `sql`, binds `params` to ?1, ?2, ... in order and returns the statement, ready to step.
  template <class... Params>
  Result<Statement> query(std::string_view sql, const Params&... params);

  // Runs one statement with bound parameters to its end, discarding any rows.
  template <class... Params>
  Result<void> execute(std::string_view sql, const Params&... params);

  // Runs a script of several statements (comments allowed), one after another, stopping at the first failure.
  Result<void> execute_script(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True when no transaction is open.
  bool autocommit() const;
  // SQLite's description of the last failure on this connection.
  std::string error_message() const;

  sqlite3* handle() const { return db_; }

  // From now on tells `watcher` of this connection's changes (replacing an earlier watcher; null stops
  // watching). The connection keeps the watcher until it closes.
  void watch_changes(std::shared_ptr<ChangeWatcher> watcher);
  ChangeWatcher* change_watcher() const { return watcher_.get(); }

  // The shared stand-in that an ended transaction hands out instead of its connection: every statement on it
  // fails with "the transaction has already ended; take a new connection from the pool".
  static Connection& ended_transaction();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(std::nullptr_t, const char* closed_reason) : closed_reason_(closed_reason) {}
  Result<void> refuse_without_database() const;

  sqlite3* db_ = nullptr;
  const char* closed_reason_ = "the database connection is closed";
  std::shared_ptr<ChangeWatcher> watcher_;  // outlives the handle: released after it is closed
};

// The storage class of one column value of the current row.
enum class ValueType { kInteger, kReal, kText, kBlob, kNull };

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const Blob& value);
  Result<void> bind_null(int index);
  Result<void> bind(int index, std::nullopt_t) { return bind_null(index); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, std::int64_t>) Result<void> bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // Advances to the next row: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps to the end, discarding rows.
  Result<void> run();
  // Rewinds the statement so it can run again; bindings are kept.
  Result<void> reset();

  int column_count() const;
  std::string column_name(int index) const;
  ValueType column_type(int index) const;
  // Index of the column named `name` in the result, or an error naming it.
  Result<int> column_index(std::string_view name) const;

  // Typed reads of the current row by column name. A NULL or a value of another storage class is an error;
  // the optional forms accept NULL. `real` also accepts an INTEGER value.
  Result<std::string> text(std::string_view column) const;
  Result<std::int64_t> integer(std::string_view column) const;
  Result<double> real(std::string_view column) const;
  Result<Blob> blob(std::string_view column) const;
  Result<std::optional<std::string>> optional_text(std::string_view column) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view column) const;
  Result<std::optional<double>> optional_real(std::string_view column) const;

  // Untyped reads by index, for generic code (row_value, schema checks). Callers check column_type first.
  std::string text_at(int index) const;
  std::int64_t integer_at(int index) const;
  double real_at(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Result<int> typed_index(std::string_view column, ValueType wanted, bool allow_null) const;
  std::string error_message() const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  mutable std::vector<std::string> names_;  // column names, read once
};

// Makes the read transaction open on `connection` take its snapshot now: a deferred BEGIN takes it only at
// the first read, and a reader that must know where it stands among other reads fixes that place with this.
Result<void> start_snapshot(Connection& connection);

// An open transaction on a connection. Dropping it without commit rolls it back. It ends at commit() or
// rollback() (or when moved from): from then on `connection()` and `->` hand out the ended-transaction
// stand-in, so a statement sent through the old object fails at once with an error instead of running on a
// connection that may already belong to someone else; in debug builds such a use aborts on the spot.
class Transaction {
 public:
  // Runs `begin_sql` ("BEGIN", "BEGIN IMMEDIATE") on the connection.
  static Result<Transaction> begin(Connection& connection, std::string_view begin_sql = "BEGIN");

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Connection& connection() const;
  Connection* operator->() const { return &connection(); }

  Result<void> commit();
  // Rolls back now, reporting a failure (a dropped transaction rolls back silently).
  Result<void> rollback();
  bool is_open() const { return open_; }

 private:
  explicit Transaction(Connection& connection) : connection_(&connection), open_(true) {}
  Connection* connection_ = nullptr;
  bool open_ = false;
};

// ---- templates ----

namespace detail {
template <class... Params>
Result<void> bind_all(Statement& statement, const Params&... params) {
  int index = 0;
  Result<void> result;
  ((result ? (void)(result = statement.bind(++index, params)) : (void)0), ...);
  return result;
}
}  // namespace detail

template <class... Params>
Result<Statement> Connection::query(std::string_view sql, const Params&... params) {
  Statement statement = TRY(prepare(sql));
  TRY(detail::bind_all(statement, params...));
  return statement;
}

template <class... Params>
Result<void> Connection::execute(std::string_view sql, const Params&... params) {
  Statement statement = TRY(query(sql, params...));
  return statement.run();
}

}  // namespace wexlo::storage
