// The command table: the one entry through which the interface reaches the system. It maps each command name
// to the handler its subsystem registered (commands/registry.h), decodes the arguments and runs the handler
// as one task on the runtime.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.h"
#include "core/result.h"

namespace wexlo::core {
class Runtime;
class SaveDialog;
}  // namespace wexlo::core

namespace wexlo::commands {

// A command's answer: its result written as JSON text ("null" when the handler has no result), or the error
// sentence that the interface shows unchanged.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

class CommandTable {
 public:
  virtual ~CommandTable() = default;

  // Starts the command `name` with its arguments `args_json` (the text of one JSON object). Returns false,
  // and never calls `respond`, when `name` is not one of the commands (the caller answers with its own
  // unknown-command error). Otherwise `respond` is called exactly once: for `counter_lock` before dispatch
  // returns, for every other command later, on a worker thread of the task runtime.
  virtual bool dispatch(std::string_view name, std::string_view args_json, Responder respond) const = 0;
};

// One command of the fixed table: its name, the subsystem that owns it, the shared state its handler
// receives, its argument keys in decoding order with their value types, and whether it is answered on the
// delivering thread instead of as a task.
struct ArgDefinition {
  std::string_view key;
  ArgKind kind;
};
struct CommandDefinition {
  std::string_view name;
  int subsystem;
  StateUse state;
  std::vector<ArgDefinition> args;
  bool immediate = false;
};

// The 75 commands, grouped by subsystem.
std::span<const CommandDefinition> command_definitions();

// What the handlers share. Every pointer is set; the runtime outlives the table.
struct SharedState {
  std::shared_ptr<const storage::DatabaseState> database;
  std::shared_ptr<staff::CounterSession> session;
  std::shared_ptr<core::SaveDialog> save_dialog;
  core::Runtime* runtime = nullptr;
};

// Calls the registration function of every subsystem that is built.
void register_all_commands(CommandRegistry& registry);

// The table serving `registry`'s handlers with `shared`. Throws std::logic_error when a registration does not
// match the fixed table (unknown name, name registered twice, other keys, types or shared state).
std::unique_ptr<CommandTable> make_command_table(CommandRegistry registry, SharedState shared);

}  // namespace wexlo::commands
