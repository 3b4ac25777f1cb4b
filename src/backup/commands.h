// The backup and restore commands.
#pragma once

#include "commands/registry.h"

namespace wexlo::backup {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::backup
