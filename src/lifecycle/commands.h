// Registration of the order lifecycle commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::lifecycle {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::lifecycle
