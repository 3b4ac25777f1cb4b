// Registration of the print job queue's commands in the command table.
#pragma once

#include "commands/registry.h"

namespace wexlo::print_queue {

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::print_queue
