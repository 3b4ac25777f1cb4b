// The one shared handle to the local database: its path, the open pools or the reason it cannot be used, the
// start-up warning, the staged-restore flag and the held instance lock. Reads, writes and the write gate all
// go through it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/background_threads.h"
#include "core/result.h"
#include "storage/memory_index.h"
#include "storage/pool.h"

namespace wexlo::storage {

inline constexpr const char* kDatabaseFileName = "laundry.db";
inline constexpr const char* kInstanceLockFileName = "laundry.lock";
inline constexpr const char* kPendingRestoreFileName = "laundry.restore.pending.db";
inline constexpr const char* kRestoreJournalFileName = "laundry.restore.apply.json";

// Settles a staged or interrupted restore before the database is opened: nothing or a warning for the user,
// or the reason that keeps the database closed. Called with the instance lock held and the absolute path.
using RestoreApply = std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;

// The opening used where no restore can be applied: a staged restore file or a restore journal keeps the
// database closed and untouched, so nothing is opened half-way through a restore.
Result<std::optional<std::string>> refuse_staged_restore(const std::filesystem::path& database_path);

// The exclusive whole-file lock on `laundry.lock`, held for the life of the process. Closing the descriptor
// releases it. The descriptor is close-on-exec, so no child process can keep the lock.
class InstanceLock {
 public:
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& database_path);

struct DatabasePools {
  std::shared_ptr<ConnectionPool> writer;  // one connection: every write, and the reads inside a write
  std::shared_ptr<ConnectionPool> reader;  // read-only: the reads that are not part of a write
};

// A snapshot of the state for start-up, the bootstrap reply and backups.
struct LocalDatabaseInfo {
  std::string path;  // invalid UTF-8 replaced by U+FFFD
  std::optional<std::string> error;
  std::optional<std::string> startup_warning;
  bool restore_pending = false;
};

// What the backups of one database share: they run one at a time, and the old file's companions are set
// aside once after the file was replaced under the program.
struct BackupCoordination {
  std::mutex one_at_a_time;
  std::mutex companions;
  bool companions_set_aside = false;
  std::atomic<bool> replaced_file_secured{false};
};

class DatabaseState {
 public:
  // Opens, creates or upgrades, and validates the database at `path`, after `apply_restore` has settled any
  // staged or interrupted restore. Never fails: a database that cannot be used gives a state that carries the
  // reason.
  static DatabaseState open(const std::filesystem::path& path,
                            const RestoreApply& apply_restore = refuse_staged_restore);
  static DatabaseState unavailable(std::string message);
  static DatabaseState failed(std::filesystem::path path, std::string message,
                              std::optional<InstanceLock> lock, bool restore_pending);

  DatabaseState(DatabaseState&&) noexcept = default;
  DatabaseState& operator=(DatabaseState&&) noexcept = default;

  // Start-up only, before the state is shared: appends `message` to the warning (one space between), or makes
  // it the warning when there is none or it is only white space.
  void set_startup_warning(std::string_view message);

  LocalDatabaseInfo info() const;
  const std::filesystem::path& path() const { return path_; }
  // The folder of the database file, or "The local database directory is unavailable.".
  Result<std::filesystem::path> data_folder() const;
  bool usable() const { return std::holds_alternative<DatabasePools>(pools_); }
  bool holds_instance_lock() const { return instance_lock_.has_value(); }
  // The reason the database cannot be used (empty when it is usable).
  std::string_view unusable_reason() const;

  // The writer pool, or the reason the database cannot be used.
  Result<std::shared_ptr<ConnectionPool>> writer_pool() const;
  // The read-only pool, or the reason the database cannot be used. A read that is not part of a write runs
  // here, so it never queues behind the writer connection; WAL gives it the last commit. It does not see the
  // rows of a write transaction that is still open: reads inside a write use that transaction's connection.
  Result<std::shared_ptr<ConnectionPool>> reader_pool() const;
  // One read transaction on the read-only pool, for reads that must agree with each other: every statement
  // in it sees the same commit. Dropping it (or `commit()`) ends the snapshot and gives the connection back.
  Result<PooledTransaction> begin_read() const;
  // The same read transaction, its snapshot already begun, with the memory index as that snapshot may use it
  // (none until the index is built). Failures are the database layer's own text; check `reader_pool()` first
  // for the unusable database's reason.
  Result<IndexedRead> begin_indexed_read() const;

  // The memory index of the keys the file has no index on (null for a database that cannot be used). It is
  // built and kept by a background thread that `start_memory_index` starts among `threads`; until it is
  // ready the plain statements answer. Drop it (`memory_index()->drop()`) whenever the file was changed
  // other than through the writer connection.
  const std::shared_ptr<MemoryIndex>& memory_index() const { return index_; }
  // False when there is no index or no thread could be started.
  bool start_memory_index(core::BackgroundThreads& threads) const;
  // One `app_settings` value as last committed, read on the read-only pool; no row, a non-text value, an
  // unusable database or any failure give nothing.
  std::optional<std::string> setting(std::string_view key) const;
  // The counter write gate: an open transaction on the single writer connection, or the reason it is refused
  // (database unusable, connection not obtained, restore staged).
  Result<PooledTransaction> begin_counter_write() const;
  // The same gate on the writer connection that the caller already holds (taken from `writer_pool`), for work
  // that must keep the connection from an earlier step through its transaction. The lease goes back when the
  // transaction ends, or at once when the gate refuses.
  Result<PooledTransaction> begin_counter_write(PooledConnection held) const;

  // True when the file at the database path is no longer the file that was opened: moved, replaced or
  // deleted under the running program. The open connections still reach the opened file's data; no new one
  // is opened, and the write gate refuses.
  bool file_replaced() const;
  // Once the file was replaced: moves the write-ahead log and shared-memory files that stand beside the path
  // (the opened file's, which SQLite leaves behind when its file has moved) into the backups folder, so that
  // they never meet the file now at the path. Only the first call does anything; nothing is deleted.
  void set_aside_replaced_companions() const;
  const std::shared_ptr<BackupCoordination>& backup_coordination() const { return backup_coordination_; }

  // Shared with the restore staging, which sets it once it has published the staged file.
  const std::shared_ptr<std::atomic<bool>>& restore_staged() const { return restore_staged_; }

 private:
  DatabaseState() = default;
  bool restore_is_staged() const;
  // The staged-restore check of the write gate on a begun transaction.
  Result<PooledTransaction> gate(Result<PooledTransaction> transaction) const;

  std::filesystem::path path_;
  std::variant<DatabasePools, std::string> pools_;
  std::optional<InstanceLock> instance_lock_;
  std::shared_ptr<std::atomic<bool>> restore_staged_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::string> startup_warning_;
  std::shared_ptr<BackupCoordination> backup_coordination_ = std::make_shared<BackupCoordination>();
  std::shared_ptr<MemoryIndex> index_;
};

}  // namespace wexlo::storage
