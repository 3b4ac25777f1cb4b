// What every report shares: a read transaction on the read-only pool that always ends in a rollback (one
// snapshot of the last commit, so a long report never holds up the counter's writes), statements bound to a
// scope, and column reads whose failures are the database error sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/counter_helpers.h"
#include "core/result.h"
#include "insights/sales_filter.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::insights {

// A read transaction on the read-only pool; the database's own reason when it cannot be used.
Result<storage::PooledTransaction> begin_report(const storage::DatabaseState& state);

// Rolls the report's transaction back, whatever the report gave; a failed rollback replaces the result.
template <class T>
Result<T> end_report(storage::PooledTransaction& transaction, Result<T> result) {
  if (auto rolled_back = transaction.rollback(); !rolled_back) return fail(core::db_err(rolled_back.error()));
  return result;
}

// Prepares `sql` and binds the scope's ?1 to ?3.
Result<storage::Statement> scoped(storage::Connection& connection, std::string_view sql, const Scope& scope);
// Prepares `sql` without parameters.
Result<storage::Statement> plain_statement(storage::Connection& connection, std::string_view sql);
// Steps a statement; a failure is the database error sentence.
Result<bool> next_row(storage::Statement& statement);

Result<std::int64_t> int_column(const storage::Statement& row, std::string_view column);
Result<std::string> text_column(const storage::Statement& row, std::string_view column);
Result<std::optional<std::string>> opt_text_column(const storage::Statement& row, std::string_view column);

// The one integer of a statement whose only result is a count or a sum.
Result<std::int64_t> single_integer(storage::Statement& statement);

}  // namespace wexlo::insights
