// Paid sums, order totals, payment status and payment rows.
#include "payments/totals.h"

#include <cmath>
#include <limits>

#include "core/counter_helpers.h"
#include "payments/database_error.h"

namespace wexlo::payments {
namespace {

constexpr std::string_view kNoOrderRow = "no order row was returned by a query that expected one";

// Adds without the undefined behaviour of signed overflow. Amounts the counter accepts stay far below the
// limits; a sum of corrupted old rows saturates instead of wrapping round to a small or negative figure.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

Result<std::int64_t> paid_sum(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement =
      TRY(connection.query("SELECT amount FROM payments WHERE order_id=? AND voided_at IS NULL", order_id));
  std::int64_t sum = 0;
  while (TRY(statement.step())) sum = saturating_add(sum, rupees_to_paise(TRY(statement.real("amount"))));
  return sum;
}

Result<std::int64_t> order_total(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement =
      TRY(connection.query("SELECT total_amount FROM orders WHERE id=?", order_id));
  if (!TRY(statement.step())) return fail(std::string(kNoOrderRow));
  return rupees_to_paise(TRY(statement.real("total_amount")));
}

}  // namespace

std::int64_t rupees_to_paise(double rupees) {
  const double product = std::round(rupees * 100.0);  // std::round rounds halves away from zero
  if (std::isnan(product)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (product >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (product <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(product);
}

double paise_to_rupees(std::int64_t paise) {
  return static_cast<double>(paise) / 100.0;
}

std::string_view payment_status_for(std::int64_t total, std::int64_t paid, bool cancelled) {
  if (cancelled) return kUnpaid;
  // Money taken beyond the total is owed back, also when an edit brought the total down to 0: that test
  // comes before the one that calls a free order paid, or the refund would read as settled.
  if (paid > total) return kOverpaid;
  if (total == 0) return kPaid;
  if (paid == total) return kPaid;
  if (paid >= 1) return kPartiallyPaid;
  return kUnpaid;
}

Result<std::int64_t> paid_amount_minor(storage::Connection& connection, std::string_view order_id) {
  return as_db_error(paid_sum(connection, order_id));
}

Result<PaidAndTotal> live_payment_totals(storage::ConnectionPool& pool, std::string_view order_id) {
  return as_db_error([&]() -> Result<PaidAndTotal> {
    PaidAndTotal totals;
    {
      storage::PooledConnection lease = TRY(pool.acquire());
      totals.paid_minor = TRY(paid_sum(*lease, order_id));
    }
    storage::PooledConnection lease = TRY(pool.acquire());
    totals.total_minor = TRY(order_total(*lease, order_id));
    return totals;
  }());
}

Result<void> refresh_payment_status_in_tx(const storage::PooledTransaction& transaction,
                                          std::string_view order_id, std::string_view time, bool cancelled) {
  return as_db_error([&]() -> Result<void> {
    const std::int64_t total = TRY(order_total(transaction.connection(), order_id));
    const std::int64_t paid = TRY(paid_sum(transaction.connection(), order_id));
    TRY(transaction->execute("UPDATE orders SET payment_status=?,updated_at=? WHERE id=?",
                             payment_status_for(total, paid, cancelled), time, order_id));
    return {};
  }());
}

Result<std::vector<PaymentRow>> payment_rows(storage::ConnectionPool& pool, std::string_view order_id) {
  auto lease = pool.acquire();
  if (!lease) return as_db_error(Result<std::vector<PaymentRow>>(fail(std::move(lease).error())));
  return payment_rows(lease->connection(), order_id);
}

Result<std::vector<PaymentRow>> payment_rows(storage::Connection& connection, std::string_view order_id) {
  return as_db_error([&]() -> Result<std::vector<PaymentRow>> {
    storage::Statement statement = TRY(connection.query(
        "SELECT id,recorded_at,method,amount,reference_number,kind,voided_at FROM payments WHERE order_id=? "
        "ORDER BY recorded_at,id",
        order_id));
    std::vector<PaymentRow> rows;
    while (TRY(statement.step())) {
      PaymentRow row;
      row.id = TRY(statement.text("id"));
      row.at = TRY(statement.text("recorded_at"));
      row.method = TRY(statement.text("method"));
      row.amount_minor = rupees_to_paise(TRY(statement.real("amount")));
      row.reference = TRY(statement.optional_text("reference_number"));
      row.kind = TRY(statement.text("kind"));
      row.voided =
          statement.column_type(TRY(statement.column_index("voided_at"))) != storage::ValueType::kNull;
      rows.push_back(std::move(row));
    }
    return rows;
  }());
}

}  // namespace wexlo::payments
