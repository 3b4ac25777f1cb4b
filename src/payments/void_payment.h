// Voiding a payment: an administrator marks one payment of an order as voided, with a reason. The row stays
// in the ledger, stops counting towards the paid sum, and the order's payment status is recomputed at once.
#pragma once

#include <string_view>

#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::payments {

inline constexpr std::string_view kVoidAction = "void a payment";

// The void up to and including its commit: the administrator checks (again inside the transaction), the
// reason (trimmed, 3 to 200 characters), the order, the payment, the update, the status refresh and the
// "payment_voided" audit row. The command then answers with the order's saved-order view.
Result<void> store_void(const storage::DatabaseState& state, const staff::CounterSession& session,
                        std::string_view order_id, std::string_view payment_id, std::string_view reason);

}  // namespace wexlo::payments
