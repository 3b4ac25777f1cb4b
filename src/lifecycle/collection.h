// Closing an order at the counter: collecting it with a complete collection scan and an optional final
// payment, once per collection key, and handing its items over a few bill lines at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "orders/saved_order.h"
#include "payments/payment_input.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

// The pieces of an order that have not been handed over yet (columns id, order_item_id); one parameter,
// the order id.
extern const std::string_view kOutstandingPieces;

// counter_collect_order. A key stored for this order answers with the order's view and writes nothing.
Result<orders::SavedOrder> collect_order(const storage::DatabaseState& state,
                                         const staff::CounterSession& session, std::string_view order_id,
                                         const std::vector<std::string>& piece_codes,
                                         std::string_view request_id,
                                         const std::optional<payments::RecordPaymentInput>& payment);

// counter_hand_over_items. The last pieces go only when nothing remains to pay, and the order is collected
// with them. Orders in the trash are not found.
Result<orders::SavedOrder> hand_over_items(const storage::DatabaseState& state,
                                           const staff::CounterSession& session, std::string_view order_id,
                                           const std::vector<std::string>& item_ids);

}  // namespace wexlo::lifecycle
