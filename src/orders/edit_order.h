// An administrator's correction of a saved bill: its customer, lines, prices and manual discount, stored only
// at the total the administrator reviewed, with a reason in the audit trail. The order keeps its id, bill
// number, status and times; its unprinted jobs are withdrawn and a fresh bill (and tag strip) is queued to
// print on request.
#pragma once

#include <string_view>

#include "catalogue/quote.h"
#include "core/result.h"
#include "orders/order_input.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::orders {

Result<SavedOrder> edit_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                              std::string_view order_id, const EditOrderInput& input);

// What the print-job step of an edit needs to know of the order as it now stands.
struct EditedOrder {
  std::string_view order_id;
  std::string_view bill_number;
  std::string_view received_at;     // stored, RFC 3339
  std::string_view promised_at;     // stored, RFC 3339
  std::string_view customer_name;   // as sent in the draft
  std::string_view customer_phone;  // normalised
  std::string_view time;            // the edit's time text
  const catalogue::Quote& quote;
};

// Inside the edit's transaction: every pending job of the order that is not a skipped bill fails with "The
// bill was edited before this printed."; a new bill job and, when any piece is tagged, a new tag job are
// stored failed ("The bill was edited. Print it again when needed."), except that the new bill of an order
// whose newest bill was skipped at checkout is stored pending and skipped. The new bill keeps the shop header
// of the newest stored bill when that still reads.
// Inside a write transaction: every pending job of the order that is not a skipped bill fails with `error`
// at `time`.
Result<void> fail_pending_print_jobs(const storage::PooledTransaction& transaction, std::string_view order_id,
                                     std::string_view error, std::string_view time);

Result<void> queue_edited_documents(const storage::PooledTransaction& transaction, const EditedOrder& order);

}  // namespace wexlo::orders
