// The automatic backups: one at start-up unless a recent one exists, then one every interval while the
// program runs. The thread can be told to stop, and its owner joins it at shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "storage/database_state.h"

namespace wexlo::backup {

// A start-up backup is skipped when the last one is younger than this.
inline constexpr std::chrono::seconds kStartupWindow{600};

// One automatic cycle: nothing while the database is unusable or a restore is staged; otherwise a backup
// whose outcome is left to the status settings.
void run_backup(const storage::DatabaseState& state);

class BackupThread {
 public:
  BackupThread(const BackupThread&) = delete;
  BackupThread& operator=(const BackupThread&) = delete;
  // stop()
  ~BackupThread();

  // Wakes the thread from its sleep and waits for it to end; a backup under way is finished first.
  void stop();

 private:
  friend std::unique_ptr<BackupThread> spawn_backup_thread(std::shared_ptr<const storage::DatabaseState>,
                                                           std::optional<std::chrono::nanoseconds>);
  BackupThread() = default;
  void body(std::shared_ptr<const storage::DatabaseState> state,
            std::optional<std::chrono::nanoseconds> every);
  // Sleeps for `duration` unless told to stop; false once stopping.
  bool sleep_for(std::chrono::nanoseconds duration);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Starts the thread "backup"; without an interval it takes only the start-up backup. Null when the thread
// cannot be started (the program then runs without automatic backups).
std::unique_ptr<BackupThread> spawn_backup_thread(std::shared_ptr<const storage::DatabaseState> state,
                                                  std::optional<std::chrono::nanoseconds> interval);

}  // namespace wexlo::backup
