// Saving a reviewed draft as an order, exactly once per submission key: a repeat of the same request
// answers with the order already saved, the same key with another request is refused, and the order is
// stored only at the prices, discount and promised time the cashier reviewed.
#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "orders/order_input.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::orders {

// Everything one save stores (customer, bill number, order, request row, lines and pieces, advance, print
// jobs, audit rows) is written in one transaction at the instant `now`; the answer is the saved-order view,
// built from what the save wrote rather than read back. A repeat answers with the view as it stands now.
Result<SavedOrder> save_order_at(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const SaveInput& input, core::Instant now);

}  // namespace wexlo::orders
