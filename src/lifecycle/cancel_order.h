// Cancelling an order: final status, live payments voided, waiting print jobs failed, one audit row.
#pragma once

#include <string_view>

#include "core/result.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

inline constexpr std::string_view kCancelledJobError = "The order was cancelled.";

// Administrator only. The reason, trimmed, must hold 3 to 200 characters. Answers with the order's view.
Result<orders::SavedOrder> cancel_order(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, std::string_view order_id,
                                        std::string_view reason);

}  // namespace wexlo::lifecycle
