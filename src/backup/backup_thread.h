// The automatic backups: one at start-up unless a recent one exists, then one every interval while the
// program runs, on a background thread of the runtime that is told to stop and joined at shutdown; it also
// secures a database file that was moved, replaced or deleted under the program.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/background_threads.h"
#include "storage/database_state.h"

namespace wexlo::backup {

// A start-up backup is skipped when the last one is younger than this.
inline constexpr std::chrono::seconds kStartupWindow{600};
// How often the thread looks whether the database file was moved, replaced or deleted under the program.
inline constexpr std::chrono::milliseconds kFileCheckPeriod{2000};

// One automatic cycle: nothing while the database is unusable or a restore is staged; otherwise a backup
// whose outcome is left to the status settings.
void run_backup(const storage::DatabaseState& state);

// Starts the thread "backup" among `threads`; without an interval it takes only the start-up backup. False
// when the thread cannot be started (the program then runs without automatic backups).
bool spawn_backup_thread(core::BackgroundThreads& threads,
                         std::shared_ptr<const storage::DatabaseState> state,
                         std::optional<std::chrono::milliseconds> interval);

}  // namespace wexlo::backup
