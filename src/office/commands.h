// Registration of the back office commands (customers, machines, inventory, expenses) in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::office {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::office
