// The catalogue commands: reading the catalogue, quoting a draft order, editing the rate card and the
// discount rules.
#include "catalogue/commands.h"

#include "catalogue/catalogue.h"
#include "catalogue/discount_rules.h"
#include "catalogue/quote.h"
#include "catalogue/rate_card.h"

namespace wexlo::catalogue {

using commands::CommandContext;

// Binds five command names to the functions that do the work. A handler passes the context's
// database state and session on, lets TRY return a failure early, and turns a result into JSON; it
// checks neither the role nor the input itself.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_get_catalogue", [](const CommandContext& context) -> Result<json::Json> {
    return catalogue_json(TRY(catalogue(context.database, context.session)));
  });
  registry.add("counter_quote_order", {"input"},
               [](const CommandContext& context, OrderInput input) -> Result<json::Json> {
                 return json::encode(TRY(quote_order(context.database, context.session, input)));
               });
  // A save answers with the whole catalogue in the shape of counter_get_catalogue, since both go
  // through catalogue_json.
  registry.add("counter_save_rate_card", {"changes"},
               [](const CommandContext& context, RateCardChanges changes) -> Result<json::Json> {
                 return catalogue_json(TRY(save_rate_card(context.database, context.session, changes)));
               });
  registry.add("counter_list_discounts", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_discounts(context.database, context.session)));
  });
  // The names pair by position with the parameters after the context, so a change to the order of
  // one list needs the same change in the other.
  registry.add("counter_set_discount", {"customerId", "percentBp", "active", "label"},
               [](const CommandContext& context, std::optional<std::string> customer_id,
                  std::int64_t percent_bp, bool active, std::string label) -> Result<void> {
                 return set_discount(context.database, context.session, customer_id, percent_bp, active,
                                     label);
               });
}

}  // namespace wexlo::catalogue
