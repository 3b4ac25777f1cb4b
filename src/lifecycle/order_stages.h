// The order status values, their ladder, and moving an order forward through the processing stages.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

inline constexpr std::string_view kReceived = "received";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kCollected = "collected";
inline constexpr std::string_view kCancelled = "cancelled";

// The rank 1 ("received") to 7 ("ready") of a status on the ladder; nothing for "collected", "cancelled"
// and every other text. Compared byte for byte.
std::optional<int> ladder_rank(std::string_view status);

// The six targets of a stage move, "washing" to "ready".
bool is_processing_status(std::string_view status);

// Whether an order at `from` may be moved to `to` by a stage move: both on the ladder, `to` strictly higher.
bool may_move(std::string_view from, std::string_view to);

// Moves the order to a higher processing status and answers with its view. Any signed-in user.
Result<orders::SavedOrder> update_order_status(const storage::DatabaseState& state,
                                               const staff::CounterSession& session,
                                               std::string_view order_id, std::string_view status);

// The view of an order after a committed change; "Order not found." when it has gone meanwhile.
Result<orders::SavedOrder> saved_or_not_found(const storage::DatabaseState& state, std::string_view order_id);

}  // namespace wexlo::lifecycle
