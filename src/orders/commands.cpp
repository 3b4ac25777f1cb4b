// The order entry commands, and the lookup of one order by id.
#include "orders/commands.h"

#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::orders {

using commands::CommandContext;

void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_get_order", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<json::Json> {
                 TRY(context.session.actor());
                 std::optional<SavedOrder> order = TRY(get_saved(context.database, order_id));
                 if (!order) return json::Json();
                 return json::encode(*order);
               });
}

}  // namespace wexlo::orders
