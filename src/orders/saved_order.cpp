// Building the saved-order view.
#include "orders/saved_order.h"

#include "core/counter_helpers.h"
#include "core/json.h"

namespace wexlo::orders {
namespace {

struct OrderRow {
  SavedOrder view;
  double total = 0;
  double subtotal = 0;
  double discount = 0;
};

Result<std::optional<OrderRow>> read_order(storage::ConnectionPool& pool, std::string_view order_id) {
  storage::PooledConnection lease = TRY(pool.acquire());
  storage::Statement statement = TRY(lease->query(
      "SELECT "
      "id,order_number,customer_name,customer_phone,received_at,expected_ready_at,total_amount,subtotal,"
      "discount_amount,status,payment_status FROM orders WHERE id=?",
      order_id));
  if (!TRY(statement.step())) return std::optional<OrderRow>();
  OrderRow row;
  row.view.order_id = TRY(statement.text("id"));
  row.view.order_number = TRY(statement.text("order_number"));
  row.view.customer_name = TRY(statement.text("customer_name"));
  row.view.customer_phone = TRY(statement.text("customer_phone"));
  row.view.received_at = TRY(statement.text("received_at"));
  row.view.promised_at = TRY(statement.optional_text("expected_ready_at"));
  row.total = TRY(statement.real("total_amount"));
  row.view.status = TRY(statement.text("status"));
  row.view.payment_status = TRY(statement.text("payment_status"));
  row.subtotal = TRY(statement.real("subtotal"));
  row.discount = TRY(statement.real("discount_amount"));
  return std::optional<OrderRow>(std::move(row));
}

Result<std::optional<std::string>> collected_at(storage::ConnectionPool& pool, std::string_view order_id) {
  storage::PooledConnection lease = TRY(pool.acquire());
  storage::Statement statement = TRY(lease->query(
      "SELECT created_at FROM counter_collection_requests WHERE order_id=? ORDER BY created_at LIMIT 1",
      order_id));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement.text("created_at")));
}

// When and why the order was cancelled, from its newest "order_cancelled" audit row: the cancellation
// writes that row and its payment voids with one time text and one reason.
struct Cancellation {
  std::string time;
  std::optional<std::string> reason;
};

Result<std::optional<Cancellation>> cancellation(storage::ConnectionPool& pool, std::string_view order_id) {
  storage::PooledConnection lease = TRY(pool.acquire());
  storage::Statement statement = TRY(lease->query(
      "SELECT created_at,details_json FROM counter_audit WHERE entity_type='order' AND entity_id=? AND "
      "action='order_cancelled' ORDER BY created_at DESC,rowid DESC LIMIT 1",
      order_id));
  if (!TRY(statement.step())) return std::optional<Cancellation>();
  Cancellation found{TRY(statement.text("created_at")), std::nullopt};
  if (auto details = json::read(TRY(statement.text("details_json")), json::RepeatedKeys::kRefuse);
      details && details->is_object()) {
    if (auto it = details->find("reason"); it != details->end() && it->is_string()) {
      found.reason = it->get<std::string>();
    }
  }
  return std::optional<Cancellation>(std::move(found));
}

// The payments the cancellation voided: same void time and reason as its audit row. Payments voided before
// were given back already. Without a cancellation row (older data) every voided payment counts.
Result<std::int64_t> refund_due(storage::ConnectionPool& pool, const SavedOrder& view) {
  const std::optional<Cancellation> cancelled = TRY(cancellation(pool, view.order_id));
  std::int64_t sum = 0;
  if (!cancelled) {
    for (const payments::PaymentRow& payment : view.payments) {
      if (payment.voided) sum += payment.amount_minor;
    }
    return sum;
  }
  storage::PooledConnection lease = TRY(pool.acquire());
  storage::Statement statement =
      TRY(lease->query("SELECT amount FROM payments WHERE order_id=? AND voided_at=? AND void_reason IS ?",
                       view.order_id, cancelled->time, cancelled->reason));
  while (TRY(statement.step())) sum += payments::rupees_to_paise(TRY(statement.real("amount")));
  return sum;
}

template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace

Result<std::optional<SavedOrder>> get_saved(const storage::DatabaseState& state, std::string_view order_id) {
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  std::optional<OrderRow> row = TRY(database(read_order(*pool, order_id)));
  if (!row) return std::optional<SavedOrder>();
  SavedOrder view = std::move(row->view);
  view.collected_at = TRY(database(collected_at(*pool, view.order_id)));
  view.payments = TRY(payments::payment_rows(*pool, view.order_id));
  for (const payments::PaymentRow& payment : view.payments) {
    if (!payment.voided) view.paid_minor += payment.amount_minor;
  }
  view.total_minor = payments::rupees_to_paise(row->total);
  view.subtotal_minor = payments::rupees_to_paise(row->subtotal);
  view.discount_minor = payments::rupees_to_paise(row->discount);
  {
    auto lease = pool->acquire();
    if (!lease) return fail(core::db_err(lease.error()));
    view.manual_discount_minor = TRY(manual_discount_minor(lease->connection(), view.order_id));
  }
  if (view.status == "cancelled") view.refund_due_minor = TRY(database(refund_due(*pool, view)));
  {
    auto lease = pool->acquire();
    if (!lease) return fail(core::db_err(lease.error()));
    view.lines = TRY(order_lines_conn(lease->connection(), view.order_id));
  }
  view.pieces = TRY(pieces_for(*pool, view.order_id));
  view.print_jobs = TRY(print_queue::jobs_for(*pool, view.order_id));
  view.balance_minor = view.total_minor - view.paid_minor;
  return std::optional<SavedOrder>(std::move(view));
}

}  // namespace wexlo::orders
