// Opening the local database at start-up (folder, instance lock, restore, pre-upgrade snapshot, schema,
// validation, pools), and the state's accessors: the two pools, settings reads and the counter write gate.
#include "storage/database_state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/text.h"
#include "storage/database_pools.h"
#include "storage/migrations.h"
#include "storage/quarantine.h"
#include "storage/snapshot.h"
#include "storage/validation.h"

namespace wexlo::storage {
namespace {

constexpr const char* kDirectoryUnavailable = "The local database directory is unavailable.";

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// The folder in which the staged restore is looked for: the database's folder, "." when the path has none.
std::filesystem::path pending_restore_path(const std::filesystem::path& database_path) {
  std::filesystem::path folder = parent_folder(database_path).value_or(std::filesystem::path());
  if (folder.empty()) folder = ".";
  return folder / kPendingRestoreFileName;
}

// The snapshot of an older file before its schema is upgraded; its failure sentence, or nothing.
std::optional<std::string> preserve_before_upgrade(const std::filesystem::path& path, Connection& connection,
                                                   std::int64_t applied_version) {
  auto target = new_backup_path(path, fmt::format("pre-upgrade-v{}", applied_version));
  Result<void> written;
  if (!target) {
    written = fail(std::move(target).error());
  } else if (auto room = ensure_room_for_snapshot(target->parent_path(), database_bytes(path)); !room) {
    written = fail(std::move(room).error());
  } else {
    written = write_verified_snapshot(connection, *target);
    if (!written) (void)remove_database_files(*target);
  }
  if (written) return std::nullopt;
  return fmt::format(
      "The database could not be safely copied before upgrading, so it was left unchanged: {} Free some disk "
      "space or check that the backups folder is writable, then open the program again.",
      written.error());
}

// Steps 8 of opening on the migration connection: reads the version and, for a file that will be upgraded,
// takes the pre-upgrade snapshot. A reason, or nothing.
std::optional<std::string> inspect_existing(const std::filesystem::path& path, ConnectionPool& migration) {
  auto lease = migration.acquire();
  if (!lease) return fmt::format("Could not inspect the local database: {}", lease.error());
  Connection& connection = lease->connection();
  auto version = [&]() -> Result<std::int64_t> {
    Statement statement = TRY(connection.prepare("PRAGMA user_version"));
    if (!TRY(statement.step())) return fail("no row");
    if (statement.column_type(0) != ValueType::kInteger) return fail("the version is not an integer");
    return statement.integer_at(0);
  }();
  if (!version) return fmt::format("Could not read the local schema version: {}", version.error());
  // A negative version is as foreign as one above the latest: the schema set-up refuses it, with no snapshot.
  if (*version < 0 || *version >= kLatestSchemaVersion) return std::nullopt;
  auto applied = detect_applied_version(connection, *version);
  if (!applied) return std::move(applied).error();
  if (*applied >= 1 && *applied < kLatestSchemaVersion)
    return preserve_before_upgrade(path, connection, *applied);
  return std::nullopt;
}

// The finished snapshots in the backups folder beside `path` (recovery and pre-upgrade ones included).
std::size_t count_backups(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> folder = parent_folder(path);
  if (!folder) return 0;
  std::error_code error;
  std::filesystem::directory_iterator listing(*folder / kBackupFolderName, error);
  std::size_t count = 0;
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    const std::string name = core::lossy_utf8(listing->path().filename().native());
    if ((name.starts_with("laundry-") || name.starts_with("pre-upgrade-v")) && name.ends_with(".db")) ++count;
  }
  return count;
}

std::optional<std::string> missing_database_notice(const std::filesystem::path& path) {
  const std::size_t backups = count_backups(path);
  if (backups == 0) return std::nullopt;
  const std::filesystem::path folder = parent_folder(path).value_or(std::filesystem::path());
  return fmt::format(
      "No database was found at {}, so Wexlo started with a new, empty one, although {} {} of earlier data "
      "{} in {}: to bring the shop's data back, restore the newest one in Admin > Backups.",
      core::path_text(path), backups, backups == 1 ? "backup" : "backups", backups == 1 ? "is" : "are",
      core::path_text(folder / kBackupFolderName));
}

}  // namespace

// ---- InstanceLock ----

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& database_path) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return fail(kDirectoryUnavailable);
  const std::filesystem::path lock_path =
      (folder->empty() ? std::filesystem::path(".") : *folder) / kInstanceLockFileName;
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(fmt::format("Could not open the database instance lock: {}", os_error(errno)));
  InstanceLock lock(fd);
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return fail("Another Wexlo instance is using this database.");
    return fail(fmt::format("Could not acquire the database instance lock: {}", os_error(error)));
  }
  return lock;
}

// ---- building states ----

DatabaseState DatabaseState::unavailable(std::string message) {
  DatabaseState state;
  state.path_ = "unavailable";
  state.pools_ = std::move(message);
  return state;
}

DatabaseState DatabaseState::failed(std::filesystem::path path, std::string message,
                                    std::optional<InstanceLock> lock, bool restore_pending) {
  DatabaseState state;
  state.path_ = std::move(path);
  state.pools_ = std::move(message);
  state.instance_lock_ = std::move(lock);
  state.restore_staged_ = std::make_shared<std::atomic<bool>>(restore_pending);
  return state;
}

Result<std::optional<std::string>> refuse_staged_restore(const std::filesystem::path& database_path) {
  const std::filesystem::path folder = parent_folder(database_path).value_or(std::filesystem::path());
  if (file_present(folder / kRestoreJournalFileName) || file_present(folder / kPendingRestoreFileName)) {
    return fail(
        "A staged restore was found, but this version of Wexlo cannot apply it yet; the database was left "
        "unchanged.");
  }
  return std::optional<std::string>();
}

DatabaseState DatabaseState::open(const std::filesystem::path& requested_path,
                                  const RestoreApply& apply_restore) {
  const std::filesystem::path path = absolute_path(requested_path);
  const std::filesystem::path pending = pending_restore_path(path);
  const std::optional<std::filesystem::path> folder = parent_folder(path);

  if (folder && !folder->empty()) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
      return failed(path, fmt::format("Could not create the local database directory: {}", error.message()),
                    std::nullopt, file_present(pending));
    }
  }

  auto lock = acquire_instance_lock(path);
  if (!lock) return failed(path, std::move(lock).error(), std::nullopt, file_present(pending));
  std::optional<InstanceLock> instance_lock(std::move(*lock));

  std::optional<std::string> warning;
  // Every failure from here on keeps the lock, so a second copy of the program stays refused.
  auto fail_with = [&](std::string reason) {
    if (warning) reason = fmt::format("{} {}", reason, *warning);
    return failed(path, std::move(reason), std::move(instance_lock), file_present(pending));
  };

  remove_partial_snapshots(path);
  remove_unfinished_restore_copies(path);

  auto restored = apply_restore(path);
  if (!restored) return fail_with(std::move(restored).error());
  warning = std::move(*restored);

  const bool existed = file_present(path);
  // A shop whose file is gone but whose backups are there: the new, empty file is created as usual, and the
  // administrator learns where the data can be brought back from.
  std::optional<std::string> missing_notice;
  if (!existed) missing_notice = missing_database_notice(path);

  // A file that this start has already validated, unchanged since (a restore just installed), is not
  // checked again before its schema is looked at.
  const IntegrityChecks checked_before =
      existed && already_validated(path) ? IntegrityChecks::kAlreadyPassed : IntegrityChecks::kRun;

  auto migration = connect_writer_pool(path, 1, /*wal=*/false);
  if (!migration) return fail_with(std::move(migration).error());

  std::optional<std::string> reason;
  bool schema_changed = true;
  if (existed) reason = inspect_existing(path, **migration);
  if (!reason) {
    if (auto initialized = initialize_schema(**migration, existed, checked_before); !initialized) {
      reason = std::move(initialized).error();
    } else {
      schema_changed = *initialized;
    }
  }
  (*migration)->close();
  migration->reset();
  if (reason) return fail_with(std::move(*reason));

  // The schema set-up ran SQLite's integrity and foreign-key checks on this file before touching it; when it
  // then changed nothing, running them again cannot give another answer and would double the wait of every
  // start on a large file. The schema checks still run.
  const IntegrityChecks integrity = schema_changed ? IntegrityChecks::kRun : IntegrityChecks::kAlreadyPassed;
  if (auto valid = validate_database(path, integrity); !valid) return fail_with(std::move(valid).error());

  std::shared_ptr<MemoryIndex> index = MemoryIndex::create(path);
  auto writer = connect_writer_pool(path, 1, /*wal=*/true, index->writer_observer());
  if (!writer) return fail_with(std::move(writer).error());
  index->set_writer_pool(*writer);
  if (auto lease = (*writer)->acquire(); !lease) {
    return fail_with(fmt::format("Could not open the writable database: {}", lease.error()));
  }
  auto reader = connect_reader_pool(path, 4);
  if (!reader) return fail_with(std::move(reader).error());
  // Both pools hold the file that was just opened; from now on neither opens a connection to another file
  // put under the path.
  if (std::optional<FileIdentity> identity = file_identity(path)) {
    (*writer)->pin_file(*identity);
    (*reader)->pin_file(*identity);
  }
  if (missing_notice) {
    if (warning) {
      *warning = fmt::format("{} {}", *warning, *missing_notice);
    } else {
      warning = std::move(missing_notice);
    }
  }

  DatabaseState state;
  state.path_ = path;
  state.pools_ = DatabasePools{std::move(*writer), std::move(*reader)};
  state.instance_lock_ = std::move(instance_lock);
  state.restore_staged_ = std::make_shared<std::atomic<bool>>(file_present(pending));
  state.startup_warning_ = std::move(warning);
  state.index_ = std::move(index);
  return state;
}

// ---- reading the state ----

void DatabaseState::set_startup_warning(std::string_view message) {
  if (!startup_warning_ || core::trim(*startup_warning_).empty()) {
    startup_warning_ = std::string(message);
  } else {
    startup_warning_ = fmt::format("{} {}", *startup_warning_, message);
  }
}

LocalDatabaseInfo DatabaseState::info() const {
  LocalDatabaseInfo info;
  info.path = core::path_text(path_);
  if (!usable()) info.error = std::get<std::string>(pools_);
  info.startup_warning = startup_warning_;
  info.restore_pending = restore_is_staged();
  return info;
}

Result<std::filesystem::path> DatabaseState::data_folder() const {
  std::optional<std::filesystem::path> folder = parent_folder(path_);
  if (!folder) return fail(kDirectoryUnavailable);
  return *folder;
}

std::string_view DatabaseState::unusable_reason() const {
  if (const auto* reason = std::get_if<std::string>(&pools_)) return *reason;
  return {};
}

bool DatabaseState::file_replaced() const {
  const auto* pools = std::get_if<DatabasePools>(&pools_);
  return pools != nullptr && pools->writer->file_moved();
}

void DatabaseState::set_aside_replaced_companions() const {
  if (!file_replaced()) return;
  std::lock_guard lock(backup_coordination_->companions);
  if (backup_coordination_->companions_set_aside) return;
  backup_coordination_->companions_set_aside = true;
  set_aside_companions_of_replaced_database(path_);
}

bool DatabaseState::restore_is_staged() const {
  return restore_staged_->load() || file_present(pending_restore_path(path_));
}

Result<std::shared_ptr<ConnectionPool>> DatabaseState::writer_pool() const {
  if (const auto* reason = std::get_if<std::string>(&pools_)) return fail(*reason);
  return std::get<DatabasePools>(pools_).writer;
}

Result<std::shared_ptr<ConnectionPool>> DatabaseState::reader_pool() const {
  if (const auto* reason = std::get_if<std::string>(&pools_)) return fail(*reason);
  return std::get<DatabasePools>(pools_).reader;
}

Result<PooledTransaction> DatabaseState::begin_read() const {
  std::shared_ptr<ConnectionPool> pool = TRY(reader_pool());
  return pool->begin("BEGIN");
}

Result<IndexedRead> DatabaseState::begin_indexed_read() const {
  // The index counter is read before the snapshot begins: an index built from a later snapshot than this
  // read's may lack rows the read still sees, and is then not used.
  const std::uint64_t epoch = index_ ? index_->epoch() : 0;
  PooledTransaction transaction = TRY(begin_read());
  TRY(start_snapshot(transaction.connection()));
  std::optional<IndexView> view = index_ ? index_->view_since(epoch) : std::nullopt;
  return IndexedRead{std::move(transaction), std::move(view)};
}

bool DatabaseState::start_memory_index(core::BackgroundThreads& threads) const {
  if (!index_) return false;
  return threads.start("memory index", [index = index_](const core::StopSignal& stop) { index->run(stop); });
}

std::optional<std::string> DatabaseState::setting(std::string_view key) const {
  const auto* pools = std::get_if<DatabasePools>(&pools_);
  if (pools == nullptr) return std::nullopt;
  auto value = [&]() -> Result<std::optional<std::string>> {
    // A plain read: the read-only pool, so it never waits behind a write transaction.
    PooledConnection lease = TRY(pools->reader->acquire());
    Statement statement = TRY(lease->query("SELECT value FROM app_settings WHERE key=?", key));
    if (!TRY(statement.step())) return std::optional<std::string>();
    if (statement.column_type(0) != ValueType::kText) return std::optional<std::string>();
    return std::optional<std::string>(statement.text_at(0));
  }();
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<PooledTransaction> DatabaseState::begin_counter_write() const {
  const auto* pools = std::get_if<DatabasePools>(&pools_);
  if (pools == nullptr) return fail(std::get<std::string>(pools_));
  return gate(pools->writer->begin("BEGIN"));
}

Result<PooledTransaction> DatabaseState::begin_counter_write(PooledConnection held) const {
  if (const auto* reason = std::get_if<std::string>(&pools_)) return fail(*reason);
  auto begun = Transaction::begin(held.connection(), "BEGIN");
  if (!begun) return fail(fmt::format("Could not begin counter write transaction: {}", begun.error()));
  return gate(PooledTransaction(std::move(held), std::move(*begun)));
}

Result<PooledTransaction> DatabaseState::gate(Result<PooledTransaction> transaction) const {
  if (!transaction)
    return fail(fmt::format("Could not begin counter write transaction: {}", transaction.error()));
  // Looked at on the connection that the write would use: a file moved, copied over or deleted under the
  // program would take every later change with it.
  if (file_replaced()) {
    (void)transaction->rollback();
    set_aside_replaced_companions();
    return fail(kDatabaseFileReplaced);
  }
  if (restore_is_staged()) {
    if (auto rolled_back = transaction->rollback(); !rolled_back) {
      return fail(
          fmt::format("A restore is staged and transaction rollback failed: {}", rolled_back.error()));
    }
    return fail("A restore is staged. Close and reopen the app before writing.");
  }
  return std::move(*transaction);
}

}  // namespace wexlo::storage
