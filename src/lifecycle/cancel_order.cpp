// Order cancellation.
#include "lifecycle/cancel_order.h"

#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "lifecycle/db_result.h"
#include "lifecycle/order_stages.h"
#include "orders/edit_order.h"
#include "payments/totals.h"
#include "staff/audit.h"

namespace wexlo::lifecycle {
namespace {

// Moves an order to its final cancelled state inside one write transaction. The role and the
// reason are checked first, so a refused request opens no transaction; then the status is read,
// the live payments are summed and voided, the order row is updated, waiting print jobs are failed
// and an audit row is written. These writes share one timestamp and one commit, and the answer is
// read back only after that commit.
constexpr std::string_view kAction = "cancel an order";

}  // namespace

Result<orders::SavedOrder> cancel_order(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, std::string_view order_id,
                                        std::string_view reason_as_sent) {
  TRY(staff::require_admin(session, kAction));
  const std::string reason(core::trim(reason_as_sent));
  // Counts characters, not bytes, so 200 Devanagari letters of three UTF-8 bytes each are still
  // accepted.
  const std::size_t length = core::char_count(reason);
  if (length < 3 || length > 200) return fail("Give a reason of 3 to 200 characters.");

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The role is asked again inside the transaction, because the session may have changed since the
  // first check. This call also yields the admin id stored with the voided payments and the audit
  // row.
  const staff::SessionActor admin = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  // An empty optional means the order has no row, which keeps "not found" apart from a database
  // error.
  const std::optional<std::string> status = TRY(db_result([&]() -> Result<std::optional<std::string>> {
    storage::Statement row = TRY(transaction->query("SELECT status FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(row.text("status")));
  }()));
  if (!status) return fail(std::string(kOrderNotFound));
  if (*status == kCollected) return fail("A collected order cannot be cancelled.");
  if (*status == kCancelled) return fail("This order is already cancelled.");

  const std::string now = core::rfc3339(core::now_utc());
  // The refund is what was live before this cancellation voids it.
  const std::int64_t refund = TRY(payments::paid_amount_minor(transaction.connection(), order_id));
  // The voided_at IS NULL filter leaves earlier voids with their own time, person and reason.
  TRY(db_result(transaction->execute(
      "UPDATE payments SET voided_at=?,voided_by=?,void_reason=?,updated_at=? WHERE order_id=? AND voided_at "
      "IS NULL",
      now, admin.id, reason, now, order_id)));
  TRY(db_result(
      transaction->execute("UPDATE orders SET status='cancelled',updated_at=? WHERE id=?", now, order_id)));
  TRY(payments::refresh_payment_status_in_tx(transaction, order_id, now, /*cancelled=*/true));
  TRY(orders::fail_pending_print_jobs(transaction, order_id, kCancelledJobError, now));
  const json::SortedJson details = {{"previousStatus", *status}, {"reason", reason}, {"refundMinor", refund}};
  TRY(staff::audit_details(transaction, admin.id, "order_cancelled", "order", order_id, details, now));
  TRY(db_result(transaction.commit()));
  return saved_or_not_found(state, order_id);
}

}  // namespace wexlo::lifecycle
