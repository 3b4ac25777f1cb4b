// The library is built with the pre-update hook; its declarations are only visible with this defined.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "storage/sqlite.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace wexlo::storage {
namespace {

// Wraps SQLite's C interface in owning types whose calls return a Result with readable text. A
// Connection owns the handle and prepares Statements; a Statement is bound, stepped and read by
// column name with a type check; a Transaction borrows a Connection and rolls back if it is
// dropped while open. describe turns codes into text using the handle's latest error, so it must
// run before another call on that handle. Row changes travel the other way: SQLite calls the
// hooks, which forward to the watcher that the Connection keeps alive.
std::string describe(sqlite3* db, int code) {
  // SQLite calls some failed writes to a full disk an I/O error ("disk I/O error"); the system's own error
  // tells them apart, so the user reads that the disk is full rather than that it is broken.
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL) return kDiskFullText;
  // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xff is 10, which is SQLITE_IOERR. Comparing the whole code would miss it.
  if (db != nullptr && primary == SQLITE_IOERR) {
    const int system_error = sqlite3_system_errno(db);
    if (system_error == ENOSPC || system_error == EDQUOT) return kDiskFullText;
  }
  if (db != nullptr) {
    const char* message = sqlite3_errmsg(db);
    if (message != nullptr && *message != '\0') return message;
  }
  // Reached without a handle or without a message; the text then depends on the code alone.
  return sqlite3_errstr(code);
}

const char* type_name(ValueType type) {
  switch (type) {
    case ValueType::kInteger:
      return "INTEGER";
    case ValueType::kReal:
      return "REAL";
    case ValueType::kText:
      return "TEXT";
    case ValueType::kBlob:
      return "BLOB";
    case ValueType::kNull:
      return "NULL";
  }
  // Satisfies the compiler for a value outside the enumeration.
  return "?";
}

std::optional<std::string_view> text_of(sqlite3_value* value) {
  // The type is tested first because asking a number for its text would convert it; numbers, blobs
  // and NULL give nothing.
  if (value == nullptr || sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  // The length is read after the text, since fetching the text may convert the encoding and change
  // the byte count. The view points into SQLite's memory and must not be kept after the hook
  // returns.
  const int size = sqlite3_value_bytes(value);
  if (data == nullptr) return std::string_view();
  return std::string_view(data, static_cast<std::size_t>(size));
}

void preupdate(void* context, sqlite3* db, int op, const char* database, const char* table,
               sqlite3_int64 old_rowid, sqlite3_int64 new_rowid) {
  // Changes in "temp" and in attached databases are left out, so the watcher hears about the main
  // database only.
  if (database == nullptr || std::string_view(database) != "main" || table == nullptr) return;
  // SQLite reports one of three operations here, so what is neither an insert nor a delete is an
  // update.
  RowChange::Kind kind = RowChange::Kind::kUpdate;
  if (op == SQLITE_INSERT) kind = RowChange::Kind::kInsert;
  if (op == SQLITE_DELETE) kind = RowChange::Kind::kDelete;
  // The RowChange reads its values from the handle on demand, so it is valid only during this
  // call.
  static_cast<ChangeWatcher*>(context)->row_changing(RowChange(db, kind, table, old_rowid, new_rowid));
}

int committing(void* context) {
  static_cast<ChangeWatcher*>(context)->committing();
  return 0;  // never turns the commit into a rollback
}

void rolled_back(void* context) {
  static_cast<ChangeWatcher*>(context)->rolled_back();
}

}  // namespace

std::optional<std::string_view> RowChange::old_text(int column) const {
  // An inserted row has no earlier values. SQLite's column numbers start at 0, so with 3 columns 0
  // to 2 are accepted and 3 gives nothing.
  if (kind_ == Kind::kInsert || column < 0 || column >= sqlite3_preupdate_count(db_)) return std::nullopt;
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_old(db_, column, &value) != SQLITE_OK) return std::nullopt;
  return text_of(value);
}

std::optional<std::string_view> RowChange::new_text(int column) const {
  // The mirror case: a deleted row has no later values.
  if (kind_ == Kind::kDelete || column < 0 || column >= sqlite3_preupdate_count(db_)) return std::nullopt;
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_new(db_, column, &value) != SQLITE_OK) return std::nullopt;
  return text_of(value);
}

std::string sqlite_file_name(std::string path_text) {
  // SQLite may read a name starting with "file:" as a URI with options. "file:a.db" becomes
  // "./file:a.db", which names the same file in the working folder and is taken literally.
  if (path_text.starts_with("file:")) path_text.insert(0, "./");
  return path_text;
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  // Without SQLite's own mutex, a connection and its statements must not be used by two threads at
  // once.
  int flags = SQLITE_OPEN_NOMUTEX;
  if (options.read_only) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    // `create` counts only for a writable connection; with `read_only` set it is ignored.
    if (options.create) flags |= SQLITE_OPEN_CREATE;
  }
  sqlite3* db = nullptr;
  const std::string name = sqlite_file_name(path.native());
  const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails, and it must be closed. Wrapping it
  // before the check lets every return below close it, after describe has read its message.
  Connection connection(db);
  if (code != SQLITE_OK) {
    return fail(describe(db, code));
  }
  // Extended codes separate the kinds of I/O failure; describe masks them where only the primary
  // code counts.
  sqlite3_extended_result_codes(db, 1);
  TRY(connection.execute_script(options.foreign_keys ? "PRAGMA foreign_keys = ON"
                                                     : "PRAGMA foreign_keys = OFF"));
  // Set before the switch to WAL, which needs a lock and can then wait for other connections.
  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  if (options.wal && !options.read_only) {
    TRY(connection.execute_script("PRAGMA journal_mode = WAL"));
  }
  return connection;
}

Result<Connection> Connection::open_memory() {
  sqlite3* db = nullptr;
  // Each such open makes a separate database that disappears when its connection closes.
  const int code = sqlite3_open_v2(":memory:", &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(db);
  if (code != SQLITE_OK) return fail(describe(db, code));
  sqlite3_extended_result_codes(db, 1);
  TRY(connection.execute_script("PRAGMA foreign_keys = ON"));
  return connection;
}

Connection& Connection::ended_transaction() {
  // Never has a database, so it is never written to and may be shared by every thread.
  static Connection ended(nullptr, "the transaction has already ended; take a new connection from the pool");
  return ended;
}

// Gives the stored reason as an error, so a Connection without a handle answers with text and
// SQLite is not called with a null pointer.
Result<void> Connection::refuse_without_database() const {
  return fail(closed_reason_);
}

// The source is left without a handle, so only one of the two closes it. The hooks hold the
// watcher's address, which stays the same when the shared pointer moves.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), watcher_(std::move(other.watcher_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed while its watcher still exists, since closing can roll back an open
    // transaction and its hooks point at that watcher.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    watcher_ = std::move(other.watcher_);
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 tolerates statements that are not finalized yet: SQLite then frees the handle with
  // the last of them, so a Statement may be destroyed after its Connection.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Connection::watch_changes(std::shared_ptr<ChangeWatcher> watcher) {
  if (db_ == nullptr) return;
  void* context = watcher.get();
  // SQLite keeps one hook of each kind per handle, so this replaces the previous watcher; an empty
  // pointer removes all three.
  sqlite3_preupdate_hook(db_, context != nullptr ? &preupdate : nullptr, context);
  sqlite3_commit_hook(db_, context != nullptr ? &committing : nullptr, context);
  sqlite3_rollback_hook(db_, context != nullptr ? &rolled_back : nullptr, context);
  // Stored last, so that the previous watcher is released only after no hook points at it any
  // more.
  watcher_ = std::move(watcher);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) return fail(refuse_without_database().error());
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The length is passed along because a string_view need not end in a zero byte.
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (code != SQLITE_OK) return fail(describe(db_, code));
  Statement statement(stmt, db_);
  // SQLite reports success without a statement for text that is blank or only a comment, and
  // stepping that would fail later with a less clear error.
  if (stmt == nullptr) return fail("the statement text is empty");
  if (tail != nullptr) {
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    // SQLite compiles only the first statement and would silently ignore the rest. "SELECT 1; "
    // passes, while "SELECT 1; SELECT 2" is refused, as is a comment after the semicolon.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      return fail("the statement text holds more than one statement");
    }
  }
  return statement;
}

Result<void> Connection::execute_script(std::string_view sql) {
  if (db_ == nullptr) return refuse_without_database();
  // sqlite3_exec needs text that ends in a zero byte, which the view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // The message is copied before it is freed on the next line; freeing a null pointer does
    // nothing.
    std::string error = message != nullptr ? std::string(message) : describe(db_, code);
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

std::int64_t Connection::changes() const {
  return db_ == nullptr ? 0 : sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
  return db_ == nullptr ? 0 : sqlite3_last_insert_rowid(db_);
}

bool Connection::autocommit() const {
  // True without a handle as well: there is no transaction that could be open.
  return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

std::string Connection::error_message() const {
  if (db_ == nullptr) return closed_reason_;
  return describe(db_, sqlite3_errcode(db_));
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The current statement is finalized first, or taking over the other one would leak it.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    names_ = std::move(other.names_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

std::string Statement::error_message() const {
  return describe(db_, sqlite3_errcode(db_));
}

Result<void> Statement::bind(int index, std::int64_t value) {
  // SQLite numbers parameters from 1, so index 0 is an error. Binding also fails on a statement
  // that was stepped and not reset.
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(error_message());
  return {};
}

Result<void> Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return fail(error_message());
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  // SQLite binds a null pointer as NULL; an empty view without storage is still the empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may go away before
  // the statement is stepped.
  if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return fail(error_message());
  }
  return {};
}

Result<void> Statement::bind(int index, const Blob& value) {
  if (sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    return fail(error_message());
  }
  return {};
}

Result<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(error_message());
  return {};
}

Result<bool> Statement::step() {
  // True means a row is ready to be read, and its values last until the next step or reset; false
  // means the statement has finished.
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(describe(db_, code));
}

Result<void> Statement::run() {
  // Rows are discarded. A statement that changes data has to be stepped to its end for its work to
  // be complete.
  while (TRY(step())) {
  }
  return {};
}

Result<void> Statement::reset() {
  // SQLite repeats the error of the last step here, so a failure after a failed step does not mean
  // that the reset itself went wrong. Bound values are kept.
  const int code = sqlite3_reset(stmt_);
  if (code != SQLITE_OK) return fail(describe(db_, code));
  return {};
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

ValueType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ValueType::kInteger;
    case SQLITE_FLOAT:
      return ValueType::kReal;
    case SQLITE_TEXT:
      return ValueType::kText;
    case SQLITE_BLOB:
      return ValueType::kBlob;
    default:
      return ValueType::kNull;
  }
}

Result<int> Statement::column_index(std::string_view name) const {
  // The names are collected on the first lookup and reused for each further row, so reading by
  // name does not ask SQLite for them again.
  if (names_.empty()) {
    const int count = column_count();
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names_.push_back(column_name(i));
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // The first match wins: a join that returns two columns named "id" gives the left one, and an
    // alias is needed to reach the other.
    if (names_[i] == name) return static_cast<int>(i);
  }
  return fail(fmt::format("no column named {} in the result", name));
}

Result<int> Statement::typed_index(std::string_view column, ValueType wanted, bool allow_null) const {
  const int index = TRY(column_index(column));
  // Looks at the type of the value in the current row, not the declared column type, because
  // SQLite lets them differ. It must happen before the value is read, since reading can convert
  // it.
  const ValueType actual = column_type(index);
  if (actual == wanted) return index;
  if (actual == ValueType::kNull) {
    if (allow_null) return index;
    return fail(fmt::format("column {} is NULL where {} was expected", column, type_name(wanted)));
  }
  // A whole number may stand where a real is wanted: 3 is read as 3.0. The reverse is refused, as
  // it could drop a fraction.
  if (wanted == ValueType::kReal && actual == ValueType::kInteger) return index;
  return fail(
      fmt::format("column {} holds {} where {} was expected", column, type_name(actual), type_name(wanted)));
}

std::string Statement::text_at(int index) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked for after the text, because the conversion to text can change the length. Using the
  // length keeps zero bytes inside the value.
  const int size = sqlite3_column_bytes(stmt_, index);
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::integer_at(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

double Statement::real_at(int index) const {
  return sqlite3_column_double(stmt_, index);
}

Result<std::string> Statement::text(std::string_view column) const {
  // NULL and other types are errors here, unlike in text_at, which converts whatever it finds.
  return text_at(TRY(typed_index(column, ValueType::kText, false)));
}

Result<std::int64_t> Statement::integer(std::string_view column) const {
  return integer_at(TRY(typed_index(column, ValueType::kInteger, false)));
}

Result<double> Statement::real(std::string_view column) const {
  return real_at(TRY(typed_index(column, ValueType::kReal, false)));
}

Result<Blob> Statement::blob(std::string_view column) const {
  const int index = TRY(typed_index(column, ValueType::kBlob, false));
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a blob of length zero, which becomes empty bytes and not an
  // error.
  return Blob{data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string()};
}

Result<std::optional<std::string>> Statement::optional_text(std::string_view column) const {
  const int index = TRY(typed_index(column, ValueType::kText, true));
  // typed_index lets NULL through without marking it, so it is told apart here; otherwise it would
  // be read as empty text.
  if (column_type(index) == ValueType::kNull) return std::optional<std::string>();
  return std::optional<std::string>(text_at(index));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(std::string_view column) const {
  const int index = TRY(typed_index(column, ValueType::kInteger, true));
  // Without this test NULL would be read as 0, which is a valid value.
  if (column_type(index) == ValueType::kNull) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(integer_at(index));
}

Result<std::optional<double>> Statement::optional_real(std::string_view column) const {
  const int index = TRY(typed_index(column, ValueType::kReal, true));
  if (column_type(index) == ValueType::kNull) return std::optional<double>();
  return std::optional<double>(real_at(index));
}

// ---- Transaction ----

Result<void> start_snapshot(Connection& connection) {
  // A plain BEGIN takes no snapshot until the first read, so this small read fixes the state that
  // later reads see. It needs an open transaction: in autocommit mode the read would end with the
  // statement. A database without tables gives no row, but the read still happens.
  Statement first = TRY(connection.prepare("SELECT 1 FROM sqlite_master LIMIT 1"));
  TRY(first.step());
  return {};
}

Result<Transaction> Transaction::begin(Connection& connection, std::string_view begin_sql) {
  // If BEGIN fails, no Transaction is made, so nothing will later roll back a transaction that
  // someone else opened on this connection.
  TRY(connection.execute_script(begin_sql));
  return Transaction(connection);
}

// The source is marked as ended, so just one of the two objects commits or rolls back. The
// connection is only borrowed and must outlive both.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), open_(std::exchange(other.open_, false)) {}

Connection& Transaction::connection() const {
  if (open_) return *connection_;
#ifndef NDEBUG
  // A use after the end is a programming fault: stop where it happens rather than only fail the statement.
  std::fputs("wexlo: a transaction was used after its commit or rollback\n", stderr);
  std::abort();
#endif
  // In a release build the caller gets the shared connection without a database, so a late
  // statement fails with a clear message and does not run outside the transaction.
  return Connection::ended_transaction();
}

Transaction::~Transaction() {
  if (open_) {
    // Nothing can be reported from here; the pool checks the connection before it serves anyone else.
    (void)connection_->execute_script("ROLLBACK");
  }
}

Result<void> Transaction::commit() {
  // A second commit is an error, while a second rollback succeeds, because the caller would
  // otherwise believe its changes were saved.
  if (!open_) return fail("the transaction is no longer open");
  auto result = connection_->execute_script("COMMIT");
  if (result) {
    open_ = false;
  } else if (connection_->autocommit()) {
    // SQLite ended the transaction itself (rolled back); nothing is left to roll back.
    open_ = false;
  }
  return result;
}

Result<void> Transaction::rollback() {
  if (!open_) return {};
  // Cleared before the attempt, so the destructor does not repeat a rollback that failed.
  open_ = false;
  // SQLite rolls back by itself after some errors, such as a full disk, and a ROLLBACK without a
  // transaction would report an error although the changes are already undone.
  if (connection_->autocommit()) return {};
  return connection_->execute_script("ROLLBACK");
}

}  // namespace wexlo::storage
