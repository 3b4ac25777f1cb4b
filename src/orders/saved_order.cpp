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

Result<std::optional<OrderRow>> read_order(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement = TRY(connection.query(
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

Result<std::optional<std::string>> collected_at(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement = TRY(connection.query(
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
  friend bool operator==(const Cancellation&, const Cancellation&) = default;
};

// What the view reads from the order's audit rows: the manual discount of the newest discount or edit row,
// and the newest cancellation. `counter_audit` has no index on its entity, so both come from one pass over
// it. The trail is append-only: the newest row is the one inserted last, whatever its time text says.
struct AuditFacts {
  std::optional<std::string> discount_details;
  std::optional<Cancellation> cancellation;
  friend bool operator==(const AuditFacts&, const AuditFacts&) = default;
};

Result<AuditFacts> read_audit_facts(storage::Statement& statement) {
  AuditFacts facts;
  while (TRY(statement.step())) {
    std::string details = TRY(statement.text("details_json"));
    if (TRY(statement.text("action")) != "order_cancelled") {
      facts.discount_details = std::move(details);
      continue;
    }
    Cancellation found{TRY(statement.text("created_at")), std::nullopt};
    if (auto parsed = json::read(details, json::RepeatedKeys::kRefuse); parsed && parsed->is_object()) {
      if (auto it = parsed->find("reason"); it != parsed->end() && it->is_string()) {
        found.reason = it->get<std::string>();
      }
    }
    facts.cancellation = std::move(found);
  }
  return facts;
}

constexpr std::string_view kAuditColumns = "SELECT action,details_json,created_at FROM counter_audit WHERE ";
constexpr std::string_view kAuditRows =
    "entity_type='order' AND entity_id=?1 AND action IN ('order_manual_discount','order_edited',"
    "'order_cancelled') ORDER BY rowid";

Result<AuditFacts> audit_facts(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement =
      TRY(connection.query(std::string(kAuditColumns) + std::string(kAuditRows), order_id));
  return read_audit_facts(statement);
}

Result<AuditFacts> audit_facts_indexed(storage::Connection& connection, const storage::IndexView& index,
                                       std::string_view order_id) {
  const std::vector<std::int64_t> rowids = index.audit_rows("order", order_id);
  if (rowids.empty()) return AuditFacts{};
  storage::Statement statement =
      TRY(connection.query(std::string(kAuditColumns) + "rowid IN (SELECT value FROM json_each(?2)) AND " +
                               std::string(kAuditRows),
                           order_id, storage::rowid_list(rowids)));
  return read_audit_facts(statement);
}

// The payments the cancellation voided: same void time and reason as its audit row. Payments voided before
// were given back already. Without a cancellation row (older data) every voided payment counts.
Result<std::int64_t> refund_due(storage::Connection& connection, const SavedOrder& view,
                                const std::optional<Cancellation>& cancelled) {
  std::int64_t sum = 0;
  if (!cancelled) {
    for (const payments::PaymentRow& payment : view.payments) {
      if (payment.voided) sum += payment.amount_minor;
    }
    return sum;
  }
  storage::Statement statement = TRY(
      connection.query("SELECT amount FROM payments WHERE order_id=? AND voided_at=? AND void_reason IS ?",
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

Result<std::optional<SavedOrder>> read_saved(storage::Connection& connection, const storage::IndexView* index,
                                             std::string_view order_id) {
  std::optional<OrderRow> row = TRY(database(read_order(connection, order_id)));
  if (!row) return std::optional<SavedOrder>();
  SavedOrder view = std::move(row->view);
  view.collected_at = TRY(database(collected_at(connection, view.order_id)));
  view.payments = TRY(payments::payment_rows(connection, view.order_id));
  for (const payments::PaymentRow& payment : view.payments) {
    if (!payment.voided) view.paid_minor += payment.amount_minor;
  }
  view.total_minor = payments::rupees_to_paise(row->total);
  view.subtotal_minor = payments::rupees_to_paise(row->subtotal);
  view.discount_minor = payments::rupees_to_paise(row->discount);
  const AuditFacts audit = TRY(database(storage::indexed_or_plain(
      index, "the audit rows of order " + view.order_id,
      [&] { return audit_facts(connection, view.order_id); },
      [&](const storage::IndexView& i) { return audit_facts_indexed(connection, i, view.order_id); })));
  if (audit.discount_details)
    view.manual_discount_minor = manual_discount_in_details(*audit.discount_details);
  if (view.status == "cancelled") {
    view.refund_due_minor = TRY(database(refund_due(connection, view, audit.cancellation)));
  }
  view.lines = TRY(order_lines(connection, index, view.order_id));
  view.pieces = TRY(pieces_of(connection, index, view.order_id));
  view.print_jobs = TRY(print_queue::jobs_of(connection, index, view.order_id));
  view.balance_minor = view.total_minor - view.paid_minor;
  return std::optional<SavedOrder>(std::move(view));
}

Result<std::optional<SavedOrder>> get_saved(const storage::DatabaseState& state, std::string_view order_id) {
  TRY(state.reader_pool());
  // One snapshot for the whole view: a payment that commits while it is read shows everywhere or nowhere.
  storage::IndexedRead read = TRY(database(state.begin_indexed_read()));
  std::optional<SavedOrder> view = TRY(read_saved(read.connection(), read.view(), order_id));
  (void)read.transaction.commit();  // a read-only transaction has nothing to keep; the view is complete
  return view;
}

}  // namespace wexlo::orders
