// The trash of orders: a request by any signed-in user, the administrator's list and dismissal of requests,
// and moving an order to the trash and back. Nothing is deleted; the trash columns decide what lists show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

struct TrashRequest {
  std::string order_id;
  std::string order_number;
  std::string customer_name;
  std::int64_t total_minor = 0;
  std::string reason;
  std::string requested_at;
  std::string requested_by;  // full name of the requesting account, "" when it has gone
};

inline json::Record<TrashRequest> json_record(json::Tag<TrashRequest>) {
  using R = TrashRequest;
  return json::Record<R>("TrashRequest")
      .field("orderId", &R::order_id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("totalMinor", &R::total_minor)
      .field("reason", &R::reason)
      .field("requestedAt", &R::requested_at)
      .field("requestedBy", &R::requested_by);
}

struct TrashedOrder {
  std::string order_id;
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::string status;
  std::int64_t total_minor = 0;
  std::string received_at;
  std::string trashed_at;
  std::string trashed_by;  // full name of the trashing account, "" when it has gone
  std::string reason;      // the request's reason, "" without one
};

inline json::Record<TrashedOrder> json_record(json::Tag<TrashedOrder>) {
  using R = TrashedOrder;
  return json::Record<R>("TrashedOrder")
      .field("orderId", &R::order_id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("status", &R::status)
      .field("totalMinor", &R::total_minor)
      .field("receivedAt", &R::received_at)
      .field("trashedAt", &R::trashed_at)
      .field("trashedBy", &R::trashed_by)
      .field("reason", &R::reason);
}

// The longest list of the trash; older trashed orders are not listed.
inline constexpr std::int64_t kTrashListLimit = 200;

Result<void> request_order_trash(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 std::string_view order_id, std::string_view reason);
Result<std::vector<TrashRequest>> list_trash_requests(const storage::DatabaseState& state,
                                                      const staff::CounterSession& session);
Result<void> dismiss_trash_request(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view order_id);

Result<void> trash_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                         std::string_view order_id);
Result<std::vector<TrashedOrder>> list_trashed_orders(const storage::DatabaseState& state,
                                                      const staff::CounterSession& session);
Result<void> restore_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                           std::string_view order_id);

}  // namespace wexlo::lifecycle
