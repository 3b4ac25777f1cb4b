// The one complete view of a saved order: its own fields, its money in paise, its bill lines, its pieces with
// their checklist flags, its payments and its print jobs. Every command that changes an order answers with
// it, built afresh after the command's own transaction has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "orders/order_view.h"
#include "payments/totals.h"
#include "print_queue/print_job.h"
#include "storage/database_state.h"

namespace wexlo::orders {

struct SavedOrder {
  std::string order_id;
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::string received_at;
  // Orders brought over from older files may have no promised time.
  std::optional<std::string> promised_at;
  std::string status;
  std::string payment_status;
  std::optional<std::string> collected_at;
  std::int64_t total_minor = 0;
  std::int64_t subtotal_minor = 0;
  std::int64_t discount_minor = 0;
  std::int64_t manual_discount_minor = 0;
  std::int64_t paid_minor = 0;
  std::int64_t balance_minor = 0;
  std::int64_t refund_due_minor = 0;
  std::vector<payments::PaymentRow> payments;
  std::vector<OrderLine> lines;
  std::vector<Piece> pieces;
  std::vector<print_queue::PrintJob> print_jobs;
};

inline json::Record<SavedOrder> json_record(json::Tag<SavedOrder>) {
  using R = SavedOrder;
  return json::Record<R>("SavedOrder")
      .field("orderId", &R::order_id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("receivedAt", &R::received_at)
      .field("promisedAt", &R::promised_at)
      .field("status", &R::status)
      .field("paymentStatus", &R::payment_status)
      .field("collectedAt", &R::collected_at)
      .field("totalMinor", &R::total_minor)
      .field("subtotalMinor", &R::subtotal_minor)
      .field("discountMinor", &R::discount_minor)
      .field("manualDiscountMinor", &R::manual_discount_minor)
      .field("paidMinor", &R::paid_minor)
      .field("balanceMinor", &R::balance_minor)
      .field("refundDueMinor", &R::refund_due_minor)
      .field("payments", &R::payments)
      .field("lines", &R::lines)
      .field("pieces", &R::pieces)
      .field("printJobs", &R::print_jobs);
}

// The view of the order with that id, read in one read transaction on the read-only pool, so every part of
// it shows the same commit; nothing when no order has the id. Called after the caller's own write has
// committed (a read-only connection does not see an open transaction's rows). It looks at neither the
// signed-in user nor the trash. An unusable database gives its stored reason; any database failure, an order
// without a promised time included, gives the database error sentence.
Result<std::optional<SavedOrder>> get_saved(const storage::DatabaseState& state, std::string_view order_id);

// The same view read on `connection`, in the transaction the caller holds there (inside a write transaction
// it shows that transaction's own changes), with the memory index that `connection`'s snapshot may use
// (none: the plain statements).
Result<std::optional<SavedOrder>> read_saved(storage::Connection& connection, const storage::IndexView* index,
                                             std::string_view order_id);

}  // namespace wexlo::orders
