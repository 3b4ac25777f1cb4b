// Registration of the order entry commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::orders {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::orders
