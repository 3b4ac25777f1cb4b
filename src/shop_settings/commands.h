// Registration of the shop settings commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::shop_settings {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::shop_settings
