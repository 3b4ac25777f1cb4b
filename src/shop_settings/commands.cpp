// The shop settings commands: reading them and saving them.
#include "shop_settings/commands.h"

#include "shop_settings/settings_commands.h"

namespace wexlo::shop_settings {

using commands::CommandContext;

// Ties two command names to the settings functions: each handler passes on the context's database
// and session and encodes the returned settings as JSON, while TRY hands errors back; saving also
// takes one argument, "settings".
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_get_shop_settings", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(get_shop_settings(context.database, context.session)));
  });
  registry.add("counter_save_shop_settings", {"settings"},
               [](const CommandContext& context, ShopSettings settings) -> Result<json::Json> {
                 return json::encode(TRY(save_shop_settings(context.database, context.session, settings)));
               });
}

}  // namespace wexlo::shop_settings
