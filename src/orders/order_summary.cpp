// Reading one order-list row into its summary record.
#include "orders/order_summary.h"

#include <fmt/format.h>

#include <utility>

#include "core/counter_helpers.h"

namespace wexlo::orders {
namespace {

// SQLite integers come back as signed 64-bit values, so the range is tested before the cast:
// 4294967295 passes, while -1 and 4294967296 fail with the column and the value in the message
// instead of wrapping round to a believable count.
Result<std::uint32_t> count_column(const storage::Statement& row, std::string_view column) {
  const std::int64_t value = TRY(row.integer(column));
  if (!std::in_range<std::uint32_t>(value)) {
    return fail(fmt::format("column {} holds {}, which is not an unsigned 32-bit number", column, value));
  }
  return static_cast<std::uint32_t>(value);
}

// Each TRY returns at the first column that does not read, so the caller gets a whole record or an
// error, not a half-filled one. The error is still in its raw wording here.
Result<OrderSummary> read_summary(const storage::Statement& row) {
  OrderSummary summary;
  summary.overdue = TRY(row.integer("overdue")) == 1;
  summary.id = TRY(row.text("id"));
  summary.order_number = TRY(row.text("order_number"));
  summary.customer_name = TRY(row.text("customer_name"));
  summary.customer_phone = TRY(row.text("customer_phone"));
  summary.status = TRY(row.text("status"));
  summary.received_at = TRY(row.text("received_at"));
  summary.promised_at = TRY(row.optional_text("expected_ready_at"));
  summary.total_minor = TRY(row.integer("total_minor"));
  summary.paid_minor = TRY(row.integer("paid_minor"));
  summary.balance_minor = TRY(row.integer("balance_minor"));
  summary.piece_count = TRY(count_column(row, "piece_count"));
  summary.payment_status = TRY(row.text("payment_status"));
  summary.untagged_count = TRY(row.integer("untagged_count"));
  summary.match_reason = TRY(row.optional_text("match_reason"));
  summary.items_text = TRY(row.text("items_text"));
  summary.handed_over_count = TRY(count_column(row, "handed_over_count"));
  return summary;
}

}  // namespace

// Both storage errors and count_column's range message pass through core::db_err here, so callers
// see one form of error whatever went wrong in the row.
Result<OrderSummary> order_summary(const storage::Statement& row) {
  auto summary = read_summary(row);
  if (!summary) return fail(core::db_err(summary.error()));
  return summary;
}

}  // namespace wexlo::orders
