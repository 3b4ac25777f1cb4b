// Registration of the catalogue, pricing, discount and rate card commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::catalogue {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::catalogue
