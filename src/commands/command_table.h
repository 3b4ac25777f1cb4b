// The command table: the one entry through which the interface reaches the system.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::commands {

// A command's answer: its result written as JSON text ("null" when the handler has no result), or the error
// sentence that the interface shows unchanged.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

class CommandTable {
 public:
  virtual ~CommandTable() = default;

  // Starts the command `name` with its arguments `args_json` (the text of one JSON object). Returns false, and
  // never calls `respond`, when `name` is not one of the commands (the caller answers with its own unknown-command
  // error). Otherwise `respond` is called exactly once: for `counter_lock` before dispatch returns, for every other
  // command later, on a worker thread of the task runtime.
  virtual bool dispatch(std::string_view name, std::string_view args_json, Responder respond) const = 0;
};

}  // namespace wexlo::commands
