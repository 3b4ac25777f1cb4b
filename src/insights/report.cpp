// The report transaction and the database-error wrapping of statements and column reads.
#include "insights/report.h"

namespace wexlo::insights {

// A failure to get the pool passes through unchanged; only a failing BEGIN is wrapped. In SQLite a
// plain BEGIN is deferred, so the snapshot is taken at the first read and not here.
Result<storage::PooledTransaction> begin_report(const storage::DatabaseState& state) {
  auto pool = TRY(state.reader_pool());
  auto transaction = pool->begin("BEGIN");
  if (!transaction) return fail(core::db_err(transaction.error()));
  return std::move(*transaction);
}

// Preparing and binding fail separately, and both end in the same kind of error, so callers need
// not tell them apart.
Result<storage::Statement> scoped(storage::Connection& connection, std::string_view sql, const Scope& scope) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(core::db_err(statement.error()));
  if (auto bound = bind_scope(*statement, scope); !bound) return fail(core::db_err(bound.error()));
  return std::move(*statement);
}

Result<storage::Statement> plain_statement(storage::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(core::db_err(statement.error()));
  return std::move(*statement);
}

// True while there is a row to read, false once the statement is finished; column reads belong
// between a true result and the next step.
Result<bool> next_row(storage::Statement& statement) {
  auto row = statement.step();
  if (!row) return fail(core::db_err(row.error()));
  return *row;
}

Result<std::int64_t> int_column(const storage::Statement& row, std::string_view column) {
  auto value = row.integer(column);
  if (!value) return fail(core::db_err(value.error()));
  return *value;
}

Result<std::string> text_column(const storage::Statement& row, std::string_view column) {
  auto value = row.text(column);
  if (!value) return fail(core::db_err(value.error()));
  return std::move(*value);
}

// For columns that may be NULL, such as a promised time that was not given.
Result<std::optional<std::string>> opt_text_column(const storage::Statement& row, std::string_view column) {
  auto value = row.optional_text(column);
  if (!value) return fail(core::db_err(value.error()));
  return std::move(*value);
}

// The type is checked before reading, so a NULL, such as SUM gives over no rows, is reported as an
// error and not taken for 0.
Result<std::int64_t> single_integer(storage::Statement& statement) {
  if (!TRY(next_row(statement))) return fail(core::db_err("the query gave no row"));
  if (statement.column_count() < 1 || statement.column_type(0) != storage::ValueType::kInteger)
    return fail(core::db_err("the query gave no integer"));
  return statement.integer_at(0);
}

}  // namespace wexlo::insights
