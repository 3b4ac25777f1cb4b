// The automatic backup thread.
#include "backup/backup_thread.h"

#include "backup/backup.h"

namespace wexlo::backup {

void run_backup(const storage::DatabaseState& state) {
  const storage::LocalDatabaseInfo info = state.info();
  if (info.error || info.restore_pending) return;
  (void)backup_database(state);
}

bool spawn_backup_thread(core::BackgroundThreads& threads,
                         std::shared_ptr<const storage::DatabaseState> state,
                         std::optional<std::chrono::milliseconds> interval) {
  return threads.start("backup", [state = std::move(state), interval](const core::StopSignal& stop) {
    if (!backed_up_within(*state, kStartupWindow)) run_backup(*state);
    if (!interval) return;
    // Cycles are one interval apart from the end of one to the start of the next; a stop wakes the sleep.
    while (!stop.wait_for(*interval)) run_backup(*state);
  });
}

}  // namespace wexlo::backup
