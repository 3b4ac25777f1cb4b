// Voiding a payment of an order.
#include "payments/void_payment.h"

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "payments/database_error.h"
#include "payments/record_payment.h"
#include "payments/totals.h"
#include "staff/audit.h"

namespace wexlo::payments {
// Voids a payment inside one write transaction, after checking the role and the reason without
// one. The order is examined before the payment, so the order's state decides the message when
// both are wrong. The payment update, the status refresh and the audit row carry the same time and
// take effect together at the final commit; a failure at an earlier step returns before it.
Result<void> store_void(const storage::DatabaseState& state, const staff::CounterSession& session,
                        std::string_view order_id, std::string_view payment_id, std::string_view reason) {
  TRY(staff::require_admin(session, kVoidAction));
  const std::string trimmed(core::trim(reason));
  // The limits count characters, not bytes: three Devanagari letters take 9 bytes and are still
  // long enough.
  const std::size_t length = core::char_count(trimmed);
  if (length < 3 || length > 200) return fail("Give a reason of 3 to 200 characters.");

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The account may have been deactivated since it signed in; this actor is the one recorded below.
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kVoidAction));

  // A missing row becomes an empty optional, not an error, so that it gets its own message while
  // real query failures get the database sentence.
  const std::optional<std::string> status = TRY(as_db_error([&]() -> Result<std::optional<std::string>> {
    storage::Statement statement = TRY(transaction->query("SELECT status FROM orders WHERE id=?", order_id));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text("status")));
  }()));
  if (!status) return fail(std::string(kOrderNotFound));
  if (*status == "cancelled") return fail("A cancelled order's payments are already voided.");

  struct PaymentRecord {
    double amount = 0;
    std::string method;
    bool voided = false;
  };
  // Both ids must match, so a payment that belongs to another order is reported as not found.
  const std::optional<PaymentRecord> payment = TRY(as_db_error([&]() -> Result<std::optional<PaymentRecord>> {
    storage::Statement statement = TRY(transaction->query(
        "SELECT amount,method,voided_at FROM payments WHERE id=? AND order_id=?", payment_id, order_id));
    if (!TRY(statement.step())) return std::optional<PaymentRecord>();
    const int voided_at = TRY(statement.column_index("voided_at"));
    return PaymentRecord{TRY(statement.real("amount")), TRY(statement.text("method")),
                         statement.column_type(voided_at) != storage::ValueType::kNull};
  }()));
  if (!payment) return fail("Payment not found on this order.");
  if (payment->voided) return fail("This payment is already voided.");

  const std::string time = core::rfc3339(core::now_utc());
  // The id alone is enough here, because the lookup above tied it to the order in this same
  // transaction.
  TRY(as_db_error(transaction->execute(
      "UPDATE payments SET voided_at=?,voided_by=?,void_reason=?,updated_at=? WHERE id=?", time, actor.id,
      trimmed, time, payment_id)));
  // This has to follow the update, since the paid sum is read from the rows as they now stand.
  // Passing false is right because cancelled orders were turned away above.
  TRY(refresh_payment_status_in_tx(transaction, order_id, time, /*cancelled=*/false));
  const json::SortedJson details = {{"amountMinor", rupees_to_paise(payment->amount)},
                                    {"method", payment->method},
                                    {"paymentId", std::string(payment_id)},
                                    {"reason", trimmed}};
  // The audit row is part of the transaction, so if it cannot be written the void is not committed
  // either.
  TRY(staff::audit_details(transaction, actor.id, "payment_voided", "order", order_id, details, time));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

}  // namespace wexlo::payments
