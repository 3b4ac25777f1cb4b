// The automatic backup thread.
#include "backup/backup_thread.h"

#include <algorithm>

#include "backup/backup.h"
#include "backup/mirror.h"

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
    // A database file moved, replaced or deleted under the program is secured as soon as it is noticed, and
    // at the latest when the program closes, while the connections that still reach its data are open.
    auto secure_if_replaced = [&] {
      if (state->file_replaced() && !state->backup_coordination()->replaced_file_secured.load()) {
        (void)secure_replaced_database(*state);
      }
    };
    // The instance lock is held for the life of the process, so no other copy of the program is writing
    // to this shop's copy folder.
    if (state->usable()) remove_unfinished_mirror_copies(*state);
    if (!backed_up_within(*state, kStartupWindow)) run_backup(*state);
    // Cycles are one interval apart from the end of one to the start of the next; between them the file is
    // looked at every few seconds. A stop wakes the sleep.
    if (!interval) return;
    auto until_next = *interval;
    while (!stop.wait_for(std::min(until_next, kFileCheckPeriod))) {
      secure_if_replaced();
      until_next -= std::min(until_next, kFileCheckPeriod);
      if (until_next.count() == 0) {
        run_backup(*state);
        until_next = *interval;
      }
    }
    secure_if_replaced();
  });
}

}  // namespace wexlo::backup
