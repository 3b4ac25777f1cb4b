// Registration of the eight staff commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::staff {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::staff
