// The automatic backup thread.
#include "backup/backup_thread.h"

#include <pthread.h>

#include <system_error>

#include "backup/backup.h"

namespace wexlo::backup {

void run_backup(const storage::DatabaseState& state) {
  const storage::LocalDatabaseInfo info = state.info();
  if (info.error || info.restore_pending) return;
  (void)backup_database(state);
}

BackupThread::~BackupThread() {
  stop();
}

void BackupThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool BackupThread::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this] { return stopping_; });
  return !stopping_;
}

void BackupThread::body(std::shared_ptr<const storage::DatabaseState> state,
                        std::optional<std::chrono::nanoseconds> every) {
  if (!backed_up_within(*state, kStartupWindow)) run_backup(*state);
  if (!every) return;
  // Cycles are one interval apart from the end of one to the start of the next.
  while (sleep_for(*every)) run_backup(*state);
}

std::unique_ptr<BackupThread> spawn_backup_thread(std::shared_ptr<const storage::DatabaseState> state,
                                                  std::optional<std::chrono::nanoseconds> interval) {
  std::unique_ptr<BackupThread> thread(new BackupThread());
  try {
    BackupThread* self = thread.get();
    self->thread_ = std::thread([self, state = std::move(state), interval]() mutable {
      ::pthread_setname_np(::pthread_self(), "backup");
      self->body(std::move(state), interval);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

}  // namespace wexlo::backup
