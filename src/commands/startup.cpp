// The set-up step, in its fixed order, and the location of the database file.
#include "commands/startup.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backup/backup_thread.h"
#include "backup/restore_apply.h"
#include "core/runtime.h"
#include "print_queue/recovery.h"
#include "staff/pin_reset_file.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::commands {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// The print job queue's start-up recovery marks the jobs that an earlier run left in the middle of a
// submission as uncertain (through the write gate). Its outcome is discarded: on an unusable database the
// rows stay as they are and the next start tries again.
void recover_submitting_print_jobs(const storage::DatabaseState& state) {
  (void)print_queue::recover_submitting(state);
}

class RunningApp final : public App {
 public:
  RunningApp(std::unique_ptr<core::Runtime> runtime, std::shared_ptr<storage::DatabaseState> database,
             std::shared_ptr<staff::CounterSession> session, std::unique_ptr<CommandTable> table)
      : database_(std::move(database)),
        session_(std::move(session)),
        table_(std::move(table)),
        runtime_(std::move(runtime)) {}

  // The runtime goes first: running commands finish while the state they use still stands, and the backup
  // thread is stopped and joined with the other background threads.
  ~RunningApp() override { runtime_->shutdown(); }

  void start_backup_thread(std::chrono::seconds interval) {
    (void)backup::spawn_backup_thread(runtime_->background(), database_, interval);
  }

  // Without the thread the plain statements answer every read.
  void start_memory_index() { (void)database_->start_memory_index(runtime_->background()); }

  const CommandTable& commands() const override { return *table_; }
  const storage::DatabaseState& database() const override { return *database_; }
  staff::CounterSession& session() const override { return *session_; }
  core::Runtime& runtime() const override { return *runtime_; }

 private:
  std::shared_ptr<storage::DatabaseState> database_;
  std::shared_ptr<staff::CounterSession> session_;
  std::unique_ptr<CommandTable> table_;
  std::unique_ptr<core::Runtime> runtime_;
};

}  // namespace

Result<std::filesystem::path> app_database_path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else if (std::optional<std::filesystem::path> home = home_folder()) {
    config = *home / ".config";
  } else {
    return fail(
        "Could not find the local database directory: neither XDG_CONFIG_HOME nor HOME names a folder, and "
        "the "
        "user database has no home folder for this user");
  }
  return config / kApplicationId / storage::kDatabaseFileName;
}

std::unique_ptr<App> start_up(Result<std::filesystem::path> database_path, ShellServices services) {
  auto runtime = std::make_unique<core::Runtime>();

  // 1. Locate and open the database; opening never fails as a whole.
  auto state = std::make_shared<storage::DatabaseState>(
      database_path ? runtime->run_and_wait([&] {
        return storage::DatabaseState::open(*database_path, backup::apply_pending_restore);
      })
                    : storage::DatabaseState::unavailable(std::move(database_path).error()));

  // 2. Interrupted print submissions, whatever the condition of the database.
  runtime->run_and_wait([&] { recover_submitting_print_jobs(*state); });

  // 3. A pending administrator PIN reset, only on a usable database.
  if (!state->info().error) {
    std::optional<std::string> message =
        runtime->run_and_wait([&] { return staff::apply_admin_pin_reset_file(*state); });
    if (message) state->set_startup_warning(*message);
  }

  // 4 and 5. The shared state: the database state and an empty counter session.
  auto session = std::make_shared<staff::CounterSession>();
  std::shared_ptr<core::SaveDialog> save_dialog = services.save_dialog;
  if (!save_dialog) save_dialog = std::make_shared<core::NoSaveDialog>();
  CommandRegistry registry;
  register_all_commands(registry);
  core::Runtime& served_by = *runtime;
  auto table = make_command_table(std::move(registry), SharedState{state, session, save_dialog, &served_by});
  auto app = std::make_unique<RunningApp>(std::move(runtime), state, session, std::move(table));

  // 6. The memory index of the keys the file has no index on, built in the background.
  app->start_memory_index();

  // 7. The backup thread, last.
  app->start_backup_thread(std::chrono::seconds(kBackupIntervalSeconds));
  return app;
}

}  // namespace wexlo::commands
