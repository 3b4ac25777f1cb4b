// Registration of the insights and reports commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::insights {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::insights
