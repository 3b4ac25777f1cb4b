// The set-up step that runs once before any command is served: it opens the database, marks interrupted print
// jobs, applies a pending PIN reset file, registers the shared state and starts the backup thread. The
// desktop shell and the headless command runner both start the system through it.
#pragma once

#include <filesystem>
#include <memory>

#include "commands/command_table.h"
#include "core/result.h"
#include "core/save_dialog.h"

namespace wexlo::core {
class Runtime;
}
namespace wexlo::storage {
class DatabaseState;
}
namespace wexlo::staff {
class CounterSession;
}

namespace wexlo::commands {

// The application identifier that names the configuration folder.
inline constexpr const char* kApplicationId = "com.wexlo.counter";

// The automatic backup interval handed to the backup thread.
inline constexpr int kBackupIntervalSeconds = 14400;

// `laundry.db` in the per-user configuration directory joined with the application identifier; the directory
// is $XDG_CONFIG_HOME when it holds an absolute path, else $HOME/.config (the home folder from the user
// database when HOME is unset or empty). Otherwise "Could not find the local database directory: {cause}".
// Creates nothing on disk.
Result<std::filesystem::path> app_database_path();

// What the shell lends the system.
struct ShellServices {
  std::shared_ptr<core::SaveDialog> save_dialog;  // null: every save dialog answers that no file was chosen
};

// The running system: the task runtime, the shared state and the command table that serves it. Lives until
// the program ends; destroying it first lets every running command finish.
class App {
 public:
  virtual ~App() = default;
  virtual const CommandTable& commands() const = 0;
  virtual const storage::DatabaseState& database() const = 0;
  virtual staff::CounterSession& session() const = 0;
  virtual core::Runtime& runtime() const = 0;
};

// Runs the set-up step to its end on the calling thread (which waits for the work it starts on the task
// runtime). Never fails: a database that cannot be used leaves the state unusable with its reason.
std::unique_ptr<App> start_up(Result<std::filesystem::path> database_path, ShellServices services);

}  // namespace wexlo::commands
