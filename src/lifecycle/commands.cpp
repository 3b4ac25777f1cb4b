// The order lifecycle commands: stages, cancellation, checklists, search, counts, customer lookup, trash.
#include "lifecycle/commands.h"

#include "lifecycle/cancel_order.h"
#include "lifecycle/checklists.h"
#include "lifecycle/collection.h"
#include "lifecycle/customer_search.h"
#include "lifecycle/order_search.h"
#include "lifecycle/order_stages.h"
#include "lifecycle/trash.h"

namespace wexlo::lifecycle {

using commands::CommandContext;

// Puts the order lifecycle commands into the registry, each as a command name, its argument names
// and a lambda that forwards to one lifecycle function. The lambdas capture nothing: database and
// session come from the CommandContext of each call, so no state from registration time is kept.
// Where a function returns a typed value, TRY hands a failure straight back and only a success is
// encoded to JSON. The argument names stand in the same order as the lambda's parameters after the
// context, so the two must be changed together.
void register_commands(commands::CommandRegistry& registry) {
  registry.add(
      "counter_update_order_status", {"orderId", "status"},
      [](const CommandContext& context, std::string order_id, std::string status) -> Result<json::Json> {
        return json::encode(TRY(update_order_status(context.database, context.session, order_id, status)));
      });
  registry.add(
      "counter_cancel_order", {"orderId", "reason"},
      [](const CommandContext& context, std::string order_id, std::string reason) -> Result<json::Json> {
        return json::encode(TRY(cancel_order(context.database, context.session, order_id, reason)));
      });
  // The random run in order_index_test.cpp fills pieceIds with short_id values from order_pieces
  // and sends packing or collection as the stage.
  registry.add(
      "counter_match_order_pieces", {"orderId", "stage", "pieceIds"},
      [](const CommandContext& context, std::string order_id, std::string stage,
         std::vector<std::string> piece_ids) -> Result<json::Json> {
        return json::encode(TRY(match_pieces(context.database, context.session, order_id, stage, piece_ids)));
      });
  registry.add("counter_get_order_pieces", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<json::Json> {
                 return json::encode(TRY(order_pieces(context.database, context.session, order_id)));
               });
  // The payment is optional: order_index_test.cpp sends null when the balance is zero or less.
  // When present, it carries its own idempotencyKey, separate from the requestId of the
  // collection.
  registry.add(
      "counter_collect_order", {"orderId", "pieceIds", "requestId", "payment"},
      [](const CommandContext& context, std::string order_id, std::vector<std::string> piece_ids,
         std::string request_id, std::optional<payments::RecordPaymentInput> payment) -> Result<json::Json> {
        return json::encode(
            TRY(collect_order(context.database, context.session, order_id, piece_ids, request_id, payment)));
      });
  // Here order_index_test.cpp sends ids of order lines, from the id column of order_items, not the
  // short_id codes it sends as pieceIds.
  registry.add(
      "counter_hand_over_items", {"orderId", "itemIds"},
      [](const CommandContext& context, std::string order_id,
         std::vector<std::string> item_ids) -> Result<json::Json> {
        return json::encode(TRY(hand_over_items(context.database, context.session, order_id, item_ids)));
      });
  // An absent filter is passed on as an empty optional, so search_orders decides what it means.
  // Offset and limit are unsigned and also go through as they come.
  registry.add("counter_search_orders", {"query", "offset", "limit", "filter"},
               [](const CommandContext& context, std::string query, std::uint32_t offset, std::uint32_t limit,
                  std::optional<std::string> filter) -> Result<json::Json> {
                 return json::encode(
                     TRY(search_orders(context.database, context.session, query, offset, limit, filter)));
               });
  registry.add("counter_order_queue_counts", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(order_queue_counts(context.database, context.session)));
  });
  registry.add("counter_search_customers", {"query"},
               [](const CommandContext& context, std::string query) -> Result<json::Json> {
                 // The rows already come back as JSON, so the Result is returned as it is, without
                 // TRY or encode.
                 return search_customers(context.database, context.session, query);
               });
  registry.add("counter_request_order_trash", {"orderId", "reason"},
               [](const CommandContext& context, std::string order_id, std::string reason) -> Result<void> {
                 // A Result<void> has no value to encode, so success or failure passes through
                 // unchanged; dismissing, trashing and restoring below work the same way.
                 return request_order_trash(context.database, context.session, order_id, reason);
               });
  registry.add("counter_list_trash_requests", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_trash_requests(context.database, context.session)));
  });
  registry.add("counter_dismiss_trash_request", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<void> {
                 return dismiss_trash_request(context.database, context.session, order_id);
               });
  registry.add("counter_trash_order", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<void> {
                 return trash_order(context.database, context.session, order_id);
               });
  registry.add("counter_list_trashed_orders", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_trashed_orders(context.database, context.session)));
  });
  // The random run in order_index_test.cpp sends this for orders whose trashed_at is set; for the
  // others it sends a trash request, unless one is pending, and then counter_trash_order.
  registry.add("counter_restore_order", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<void> {
                 return restore_order(context.database, context.session, order_id);
               });
}

}  // namespace wexlo::lifecycle
