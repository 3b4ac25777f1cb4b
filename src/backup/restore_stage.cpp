// Restore staging and the preparation of the restore copy.
#include "backup/restore_stage.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "backup/backup.h"
#include "backup/journal.h"
#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"
#include "storage/database_pools.h"
#include "storage/file_calls.h"
#include "storage/migrations.h"
#include "storage/quarantine.h"
#include "storage/snapshot.h"
#include "storage/validation.h"

namespace wexlo::backup {
namespace {

// Gives a path its one absolute form, with symbolic links and `..` removed, so that two spellings
// of the same file compare equal. canonical needs the file to exist; the error_code overload turns
// a failure into nullopt instead of an exception.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return real;
}

// Steps 4 to 17 of the preparation; the caller removes the copies.
Result<void> prepare_copies(const std::filesystem::path& source, const std::filesystem::path& work,
                            const std::filesystem::path& ready) {
  {
    // The source is opened for reading only, through a pool of one connection, and checked before
    // anything is copied from it. Migration later runs on the copy.
    auto pool = TRY(storage::connect_reader_pool(source, 1));
    if (auto valid = storage::validate_database_pool(*pool); !valid) {
      pool->close();
      return valid;
    }
    // The lambda holds the outcome back so that the pool is closed on success and failure alike
    // before TRY can return. Its lease ends with the lambda, before close runs.
    auto copied = [&]() -> Result<void> {
      auto lease = pool->acquire();
      if (!lease) return fail(fmt::format("Could not read the selected backup: {}", lease.error()));
      return storage::vacuum_into(lease->connection(), work);
    }();
    pool->close();
    TRY(std::move(copied));
  }
  // The copy is flushed and checked on its own, so a bad copy is reported before the schema step
  // writes to it.
  TRY(storage::sync_file(work));
  TRY(storage::validate_database(work));
  {
    // The second pass works on the copy alone: the schema is brought up to date in place, then the
    // result is vacuumed into a fresh file. A failure in either step still closes the pool first.
    auto pool = TRY(storage::connect_writer_pool(work, 1, /*wal=*/false));
    auto copied = [&]() -> Result<void> {
      TRY(storage::initialize_schema(*pool, /*existing=*/true));
      auto lease = pool->acquire();
      if (!lease) return fail(fmt::format("Could not prepare the selected backup: {}", lease.error()));
      return storage::vacuum_into(lease->connection(), ready);
    }();
    pool->close();
    TRY(std::move(copied));
  }
  // The content must be on disk before the file is published, because publishing only renames it
  // and flushes the folder.
  TRY(storage::sync_file(ready));
  return storage::validate_database(ready);
}

// The audit row of the request, in a transaction of its own on the connection the staging holds. The answer
// keeps holding that connection (the committed transaction owns the lease until it is dropped), so the
// staging keeps it through its backup and publication; a refusal rolls back and gives the connection back.
Result<storage::PooledTransaction> authorize_restore(storage::PooledConnection held,
                                                     std::string_view actor_id,
                                                     std::string_view source_path) {
  storage::Connection& connection = held.connection();
  // begin runs while `held` still owns the lease; connection and open transaction then move into
  // one object, so they end together.
  auto begun = storage::Transaction::begin(connection, "BEGIN");
  if (!begun) return fail(core::db_err(begun.error()));
  storage::PooledTransaction transaction(std::move(held), std::move(*begun));
  // The account is checked again inside the transaction, since it may have been deactivated after
  // the session was opened. The check comes before the audit row, so a refused actor leaves no
  // row.
  TRY(staff::require_active_admin_in_tx(transaction, actor_id));
  json::SortedJson details = {{"sourcePath", std::string(source_path)}};
  TRY(staff::audit_details(transaction, actor_id, "restore_requested", "backup", "database", details,
                           core::rfc3339(core::now_utc())));
  // The inner commit, which leaves the lease with the transaction object.
  if (auto committed = transaction.transaction().commit(); !committed) {
    return fail(core::db_err(committed.error()));
  }
  return transaction;
}

// Works on the connection the caller already leases, so no second lease is requested in the middle
// of a staging.
Result<std::filesystem::path> create_backup_on_connection(storage::Connection& connection,
                                                          const std::filesystem::path& database_path) {
  const std::filesystem::path path = TRY(storage::new_backup_path(database_path, kBackupStem));
  TRY(storage::ensure_room_for_snapshot(path.parent_path(), storage::database_bytes(database_path)));
  // A failed write removes its own file and returns before pruning, so old backups are thinned out
  // only once a new verified one exists. The pruning result is dropped: a leftover old backup does
  // not fail the new one.
  if (auto written = storage::write_verified_snapshot(connection, path); !written) {
    (void)storage::remove_database_files(path);
    return fail(std::move(written).error());
  }
  (void)prune_backups(database_path, kKeptBackups, path);
  return path;
}

}  // namespace

Result<void> ensure_not_live_database(const std::filesystem::path& source,
                                      const std::filesystem::path& database_path) {
  const std::optional<std::filesystem::path> s = resolved(source);
  // A source that cannot be resolved passes here; prepare_restore_snapshot then reports a missing
  // file with its own message.
  if (!s) return {};
  const std::optional<std::filesystem::path> d = resolved(database_path);
  // With no restore staged this is nullopt, and the comparison below skips it.
  const std::optional<std::filesystem::path> p = resolved(pending_restore_path(database_path));
  if ((d && *s == *d) || (p && *s == *p))
    return fail("Choose a backup file rather than the active database.");
  return {};
}

Result<std::filesystem::path> prepare_restore_snapshot(const std::filesystem::path& source,
                                                       const std::filesystem::path& database_path) {
  if (!storage::file_present(source)) return fail("The selected database backup does not exist.");
  if (!storage::parent_folder(database_path)) return fail("The local database directory is unavailable.");
  const std::filesystem::path folder = data_folder_file(database_path, "").parent_path();
  // The stems without their final hyphen, which the unique name puts back.
  const std::string_view work_stem = storage::kRestoreWorkStem;
  const std::string_view ready_stem = storage::kRestoreReadyStem;
  // Both copies sit in the data folder, so the later rename to the staged name stays within one
  // folder and needs no second copy.
  const std::filesystem::path work =
      TRY(storage::unique_path_in(folder, work_stem.substr(0, work_stem.size() - 1), "db"));
  const std::filesystem::path ready =
      TRY(storage::unique_path_in(folder, ready_stem.substr(0, ready_stem.size() - 1), "db"));
  // The work copy goes whatever the outcome, the ready copy only on failure. On success the caller
  // owns the ready file and must publish or remove it.
  auto prepared = prepare_copies(source, work, ready);
  (void)storage::remove_database_files(work);
  if (!prepared) {
    (void)storage::remove_database_files(ready);
    return fail(std::move(prepared).error());
  }
  return ready;
}

Result<void> publish_pending_snapshot(const std::filesystem::path& ready,
                                      const std::filesystem::path& database_path) {
  const std::filesystem::path pending = pending_restore_path(database_path);
  // Needed because a POSIX rename silently replaces an existing target, which would discard a
  // restore already staged.
  if (storage::file_present(pending)) return fail("A database restore is already staged.");
  if (const int error = storage::file_calls::rename(ready, pending); error != 0) {
    return fail(fmt::format("Could not stage the selected database backup: {}",
                            std::error_code(error, std::generic_category()).message()));
  }
  // The rename is durable only once the folder is flushed. An error from here therefore leaves the
  // staged file in place, which apply_restore_request allows for by looking for the file.
  return storage::sync_parent_directory(database_path);
}

// Collects what the staging needs from the state. The flag, writer and backup coordination are
// shared pointers, so setting the flag later is visible to their other holders. actor_id stays
// empty until restore_backup fills it.
RestoreRequest restore_request(const storage::DatabaseState& state, std::string source_path) {
  RestoreRequest request;
  request.database_path = state.path();
  request.source_path = std::move(source_path);
  if (!state.usable()) request.unavailable_reason = std::string(state.unusable_reason());
  request.restore_staged = state.restore_staged();
  // Without a writer pool the pointer stays null, and apply_restore_request refuses with the
  // recorded reason or its own fallback sentence.
  if (auto writer = state.writer_pool()) request.writer = *writer;
  request.instance_lock_held = state.holds_instance_lock();
  request.backups = state.backup_coordination();
  return request;
}

Result<std::string> apply_restore_request(RestoreRequest request) {
  if (!request.instance_lock_held) {
    return fail(request.unavailable_reason.value_or("The database instance lock is unavailable."));
  }
  if (!request.writer) return fail(request.unavailable_reason.value_or("The database is unavailable."));
  const std::filesystem::path source(request.source_path);
  TRY(ensure_not_live_database(source, request.database_path));
  // The copying is done before the backup lock and the writer lease are taken, so counter writes
  // are not held up by it. In return, each later exit that stages nothing must remove the ready
  // copy.
  const std::filesystem::path ready = TRY(prepare_restore_snapshot(source, request.database_path));
  auto remove_ready = [&] { (void)storage::remove_database_files(ready); };

  // A default unique_lock owns no mutex, so a request without backup coordination goes on
  // unlocked. Being declared before the lease, the lock is released after it.
  std::unique_lock<std::mutex> one_backup_at_a_time;
  if (request.backups) one_backup_at_a_time = std::unique_lock(request.backups->one_at_a_time);
  auto lease = request.writer->acquire();
  if (!lease) {
    remove_ready();
    return fail(fmt::format("Could not acquire the writable database connection: {}", lease.error()));
  }
  // Checked with the lease held, before an audit row or backup is written for this request.
  if (request.writer->file_moved()) {
    remove_ready();
    return fail(storage::kDatabaseFileReplaced);
  }
  // The flag covers a staging in this run, the file one that is on disk without the flag. A second
  // request that prepared its copy meanwhile waits at the lock above, then finds the flag set and
  // drops its copy.
  if (request.restore_staged->load() || storage::file_present(pending_restore_path(request.database_path))) {
    remove_ready();
    return fail("A database restore is already staged.");
  }
  // Declared outside the block so that the error outlives the connection, which the block gives
  // back.
  Result<void> published;
  {
    // The reference is taken before the lease is moved away; it stays usable below because
    // `holding` now owns that lease.
    storage::Connection& connection = lease->connection();
    auto holding = authorize_restore(std::move(*lease), request.actor_id, request.source_path);
    if (!holding) {
      remove_ready();
      return fail(std::move(holding).error());
    }
    // The audit row is already committed, so this backup contains it, and a failure here leaves it
    // in the live database. Nothing is published without a completed backup.
    if (auto backed_up = create_backup_on_connection(connection, request.database_path); !backed_up) {
      remove_ready();
      return fail(std::move(backed_up).error());
    }
    published = publish_pending_snapshot(ready, request.database_path);
    if (published || storage::file_present(pending_restore_path(request.database_path))) {
      // A staged file in place is staged even when only the folder flush after its rename failed: writes are
      // refused from now on and the next start applies it. The flag is set before the connection goes back.
      request.restore_staged->store(true);
      return std::string(kRestoreStaged);
    }
  }  // the connection goes back before the ready copy is removed
  remove_ready();
  return fail(std::move(published).error());
}

// The role is checked before the path, so someone without administrator rights gets the access
// message whatever path was sent.
Result<std::string> restore_backup(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view source_path) {
  const staff::SessionActor actor = TRY(staff::require_admin(session, "restore a backup"));
  const std::string_view trimmed = core::trim(source_path);
  if (trimmed.empty()) return fail("Choose a backup file to restore.");
  RestoreRequest request = restore_request(state, std::string(trimmed));
  request.actor_id = actor.id;
  return apply_restore_request(std::move(request));
}

}  // namespace wexlo::backup
