// The order entry commands, and the lookup of one order by id.
#include "orders/commands.h"

#include "core/clock.h"
#include "orders/edit_order.h"
#include "orders/save_order.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::orders {

using commands::CommandContext;

// Binds three command names to handlers that run an order function and encode its result as JSON;
// TRY hands the first error back instead. The save gets the current time from here, while the edit
// reads the clock itself.
void register_commands(commands::CommandRegistry& registry) {
  registry.add(
      "counter_save_order", {"input"},
      [](const CommandContext& context, SaveInput input) -> Result<json::Json> {
        return json::encode(TRY(save_order_at(context.database, context.session, input, core::now_utc())));
      });
  registry.add(
      "counter_edit_order", {"orderId", "input"},
      [](const CommandContext& context, std::string order_id, EditOrderInput input) -> Result<json::Json> {
        return json::encode(TRY(edit_order(context.database, context.session, order_id, input)));
      });
  registry.add("counter_get_order", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<json::Json> {
                 // get_saved is not given the session, so this call, whose value is dropped, is
                 // what refuses a session without an actor.
                 TRY(context.session.actor());
                 std::optional<SavedOrder> order = TRY(get_saved(context.database, order_id));
                 // An unknown id is answered with an empty JSON value, not an error.
                 if (!order) return json::Json();
                 return json::encode(*order);
               });
}

}  // namespace wexlo::orders
