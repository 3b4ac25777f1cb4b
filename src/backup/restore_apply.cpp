// Applying a staged restore at start-up and recovering an interrupted one.
#include "backup/restore_apply.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "backup/journal.h"
#include "core/text.h"
#include "storage/database_pools.h"
#include "storage/file_calls.h"
#include "storage/quarantine.h"
#include "storage/snapshot.h"
#include "storage/validation.h"

namespace wexlo::backup {
namespace {

// Swaps a staged database into place at start-up so that a crash at any point can be picked up
// again. apply_pending_restore first lets resume finish a journaled restore, then validates a
// staged file and hands it to install. install takes a recovery snapshot, empties the WAL, moves
// the companion files aside, writes the journal and enters the same resume. Each phase is
// journaled after its file operations, so resume looks at which files exist to tell whether a step
// had already happened. Failures go back through restore_original_after_failed_apply, and settle
// decides whether the app may still open.
std::function<void(std::string_view)>& step_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void after(std::string_view step) {
  // Runs after the step has succeeded, so a process stopped in the hook leaves the disk as a crash
  // just after that step would.
  if (step_hook()) step_hook()(step);
}

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

using storage::file_present;

// ---- the phase machine ----

Result<void> write_phase(const std::filesystem::path& database, ApplyJournal& journal, ApplyPhase phase) {
  // The phase is also changed in memory, which lets resume fall through to its next block without
  // reading the journal again.
  journal.phase = phase;
  TRY(write_apply_journal(database, journal));
  after("journal written");
  return {};
}

Result<void> flush_data_folder(const std::filesystem::path& database) {
  // The rename must be on disk before the journal claims it; otherwise a power cut could leave a
  // journal that is ahead of the files.
  TRY(storage::sync_parent_directory(database));
  after("data folder flushed");
  return {};
}

Result<void> resume(const std::filesystem::path& database) {
  ApplyJournal journal = TRY(read_apply_journal(database));
  const std::filesystem::path pending = pending_restore_path(database);
  std::optional<std::filesystem::path> original;
  if (journal.old_database) {
    // The name comes from a file on disk, so it is checked to be a bare name with the expected
    // prefix before it is used to rename or delete anything.
    TRY(validate_journal_filename(*journal.old_database, "restore-original-"));
    original = data_folder_file(database, *journal.old_database);
  }
  std::optional<std::filesystem::path> recovery;
  if (journal.recovery_snapshot) {
    recovery = TRY(safe_journal_backup_path(database, *journal.recovery_snapshot, "laundry-recovery-"));
  }
  // An undo still ends in failure, even when the original was put back: the caller has to learn
  // that the restore did not happen.
  auto undo = [&](std::string text) -> Result<void> {
    return fail(restore_original_after_failed_apply(database, original, std::move(text)));
  };

  // Four cases: no database but an original means the move was already done; neither of them is an
  // error, unless the journal names no original because there was none; a database alone still has
  // to be moved; both together are refused.
  if (journal.phase == ApplyPhase::kPrepared) {
    const bool at_database = file_present(database);
    const bool at_original = original && file_present(*original);
    if (!at_database) {
      if (original && !at_original) return fail("The restore journal cannot find the original database.");
    } else if (!original) {
      return fail("The restore journal is missing its original database path.");
    } else if (at_original) {
      // Both files are present, so renaming now would overwrite the one already set aside.
      // Stopping leaves both untouched.
      return fail("The restore journal found an unexpected original database file.");
    } else {
      if (const int error = storage::file_calls::rename(database, *original); error != 0) {
        return fail(fmt::format("Could not preserve the current database: {}", os_error(error)));
      }
      after("original moved");
      TRY(flush_data_folder(database));
    }
    // Reached as well when the move was found already done, or when there was no database to move.
    TRY(write_phase(database, journal, ApplyPhase::kOriginalMoved));
  }

  if (journal.phase == ApplyPhase::kOriginalMoved) {
    const bool at_database = file_present(database);
    const bool at_pending = file_present(pending);
    // Installing the staged file would overwrite a database that this phase does not expect, so
    // both are left alone.
    if (at_database && at_pending) return fail("The restore journal found an unexpected database file.");
    // A database without a staged file means the rename happened but the process stopped before
    // the next phase was journaled. It is validated instead of installed again.
    if (at_database) {
      if (!storage::validate_database(database)) {
        return undo("The replacement database is invalid and was not installed.");
      }
    } else if (!at_pending) {
      return undo("The staged restore file is missing; the original database was preserved.");
    } else {
      // Checked while the file still has its staged name, so a bad one does not reach the database
      // path.
      if (auto valid = storage::validate_database(pending); !valid) {
        return undo(fmt::format("The staged database failed validation: {}", valid.error()));
      }
      if (const int error = storage::file_calls::rename(pending, database); error != 0) {
        return fail(fmt::format("Could not install the staged database: {}", os_error(error)));
      }
      after("staged file installed");
      TRY(flush_data_folder(database));
    }
    TRY(write_phase(database, journal, ApplyPhase::kReplacementInstalled));
  }

  // Phase "replacement_installed".
  if (auto valid = storage::validate_database(database); !valid) {
    return undo(fmt::format("The replacement database failed validation: {}", valid.error()));
  }
  // If the original is already gone, an earlier run got past the deletion, and just the journal is
  // left to remove.
  if (original && file_present(*original)) {
    if (!recovery)
      return undo("The restore journal has no recovery snapshot; the original database was restored.");
    // The recovery snapshot is about to be the remaining copy of the replaced data, so it must
    // pass validation before the original is deleted.
    if (auto valid = storage::validate_database(*recovery); !valid) {
      return undo(fmt::format("The recovery snapshot is invalid; the original database was restored: {}",
                              valid.error()));
    }
    if (const int error = storage::file_calls::unlink(*original); error != 0) {
      return fail(fmt::format("Could not remove the temporary original database: {}", os_error(error)));
    }
    after("original removed");
  }
  // Removed last: while the journal exists, a later start knows there is work to finish.
  TRY(remove_apply_journal(database));
  after("journal removed");
  return {};
}

// ---- the start-up apply ----

Result<std::filesystem::path> create_recovery_snapshot(const std::filesystem::path& database) {
  std::optional<std::filesystem::path> folder = storage::parent_folder(database);
  if (!folder) return fail("The local database directory is unavailable.");
  // The snapshot goes to the backup folder, not beside the database, which is also where resume
  // looks up the journaled name.
  const std::filesystem::path backups = *folder / storage::kBackupFolderName;
  std::error_code error;
  std::filesystem::create_directories(backups, error);
  if (!error && !std::filesystem::is_directory(backups, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail(fmt::format("Could not create the recovery backup directory: {}", error.message()));
  const std::filesystem::path snapshot = TRY(storage::unique_path_in(backups, "laundry-recovery", "db"));
  // Room is checked first, so a nearly full disk is reported before any snapshot is started.
  TRY(storage::ensure_room_for_snapshot(backups, storage::database_bytes(database)));
  auto pool = TRY(storage::connect_writer_pool(database, 1, /*wal=*/false));
  // Written like every verified snapshot, under its unfinished name until it has passed validation: a
  // crash meanwhile leaves a ".partial" file that the next start removes, never a broken file that looks
  // like a recovery snapshot.
  auto written = [&]() -> Result<void> {
    auto lease = pool->acquire();
    if (!lease) return fail(fmt::format("Could not read the current database: {}", lease.error()));
    return storage::write_verified_snapshot(lease->connection(), snapshot);
  }();
  // Closed before the result is examined, so a failed snapshot does not leave the database open
  // either.
  pool->close();
  if (!written) {
    (void)storage::remove_database_files(snapshot);
    return fail(std::move(written).error());
  }
  after("recovery snapshot written");
  return snapshot;
}

// The main file is about to be renamed on its own, so everything still in the WAL has to be
// written into it first, or the moved original would lack the latest commits.
Result<void> checkpoint_database(const std::filesystem::path& database) {
  auto pool = TRY(storage::connect_writer_pool(database, 1, /*wal=*/false));
  auto checked = [&]() -> Result<void> {
    auto lease = pool->acquire();
    if (!lease) return fail(fmt::format("Could not checkpoint the database WAL: {}", lease.error()));
    auto statement = (*lease)->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!statement) return fail(fmt::format("Could not checkpoint the database WAL: {}", statement.error()));
    auto row = statement->step();
    if (!row) return fail(fmt::format("Could not checkpoint the database WAL: {}", row.error()));
    if (!*row) return fail("Could not checkpoint the database WAL: no row");
    if (statement->column_type(0) != storage::ValueType::kInteger) {
      return fail("Could not read the database checkpoint status: the busy flag is not an integer");
    }
    // SQLite reports a blocked checkpoint in the first column of the row, not as an error, so the
    // statement can succeed without having finished the work.
    if (statement->integer_at(0) != 0)
      return fail("The database is busy and its WAL could not be checkpointed.");
    return {};
  }();
  pool->close();
  TRY(std::move(checked));
  const std::filesystem::path wal = storage::sidecar_path(database, storage::kWalSuffix);
  if (file_present(wal)) {
    struct stat info;
    if (::stat(wal.c_str(), &info) != 0) return fail(os_error(errno));
    // An empty WAL file is fine, since TRUNCATE cuts it to zero bytes; any content left means the
    // checkpoint did not cover everything.
    if (info.st_size > 0) return fail("The database WAL still contains data after checkpointing.");
  }
  after("checkpointed");
  return {};
}

Result<void> install(const std::filesystem::path& database) {
  if (!storage::parent_folder(database)) return fail("The local database directory is unavailable.");
  const std::filesystem::path folder = data_folder_file(database, "").parent_path();
  std::optional<std::filesystem::path> original;
  std::optional<std::filesystem::path> recovery;
  if (file_present(database)) original = TRY(storage::unique_path_in(folder, "restore-original", "db"));
  // Nothing is journaled yet at this point. A crash from here until the journal is written leaves
  // the database at its path and the staged file pending, so the next start begins again with
  // another snapshot.
  if (file_present(database)) recovery = TRY(create_recovery_snapshot(database));
  if (file_present(database)) {
    TRY(checkpoint_database(database));
    // SQLite finds companions by the database's name, so a leftover WAL or shared-memory file
    // would be matched with the replacement.
    TRY(storage::quarantine_sidecars(database, recovery));
    after("companions moved aside");
  }
  ApplyJournal journal;
  journal.phase = ApplyPhase::kPrepared;
  if (original) journal.old_database = TRY(storage::file_name_string(*original));
  if (recovery) journal.recovery_snapshot = TRY(storage::file_name_string(*recovery));
  // From here on the names in the journal are what a restart relies on; both files were named
  // before it is written.
  TRY(write_apply_journal(database, journal));
  after("journal written");
  // A fresh restore and an interrupted one run through the same code, so there is a single path to
  // keep correct.
  return resume(database);
}

// Moves a staged file that is still there aside; the note for the warning, or the failure of the move.
Result<std::string> set_aside_staged(const std::filesystem::path& pending) {
  if (!file_present(pending)) return std::string();
  const std::filesystem::path moved = TRY(storage::quarantine_database_file(pending));
  return fmt::format(" The rejected staged file was preserved at {}.", core::path_text(moved));
}

// After a failure E of the recovery or the install: fail with E while the outcome is unsettled, or keep the
// validated current database with a warning made by `warning` from the note and E.
Result<std::optional<std::string>> settle(const std::filesystem::path& database, std::string failure,
                                          const char* warning_format) {
  // A remaining journal, a missing database or one that fails validation each mean the outcome is
  // unsettled, so the start is refused.
  if (file_present(apply_journal_path(database)) || !file_present(database) ||
      !storage::validate_database(database)) {
    return fail(std::move(failure));
  }
  const std::string note = TRY(set_aside_staged(pending_restore_path(database)));
  // The format must hold two placeholders, the note first and then the failure. The note is empty
  // or begins with a space, so the sentence reads well either way.
  return std::optional<std::string>(fmt::format(fmt::runtime(warning_format), note, failure));
}

// A journal whose restore left nothing behind to finish or protect: no database at its place, no staged file
// and no moved-aside original. Failing at every start would keep the shop closed for nothing.
bool nothing_left_to_protect(const std::filesystem::path& database) {
  if (file_present(database) || file_present(pending_restore_path(database))) return false;
  auto journal = read_apply_journal(database);
  // An unreadable journal may still name an original, so it is not treated as finished business.
  if (!journal) return false;
  if (!journal->old_database) return true;
  if (!validate_journal_filename(*journal->old_database, "restore-original-")) return false;
  return !file_present(data_folder_file(database, *journal->old_database));
}

}  // namespace

void set_restore_step_hook_for_testing(std::function<void(std::string_view)> hook) {
  step_hook() = std::move(hook);
}

Result<void> resume_interrupted_restore(const std::filesystem::path& database_path) {
  return resume(database_path);
}

std::string restore_original_after_failed_apply(const std::filesystem::path& database,
                                                const std::optional<std::filesystem::path>& original,
                                                std::string failure) {
  if (!original || !file_present(*original)) return failure;
  // The rejected file is moved aside, not deleted, which also frees the path that the original
  // returns to.
  if (file_present(database)) {
    auto moved = storage::quarantine_database_file(database);
    if (!moved) return fmt::format("{} Could not preserve the rejected file: {}", failure, moved.error());
    after("rejected file moved aside");
  }
  if (const int error = storage::file_calls::rename(*original, database); error != 0) {
    return fmt::format("{} Could not restore the original database: {}", failure, os_error(error));
  }
  after("original put back");
  // The journal outlives this flush: if the rename were lost in a power cut, the next start could
  // still find the original by its name.
  if (auto flushed = storage::sync_parent_directory(database); !flushed) return flushed.error();
  after("data folder flushed");
  if (auto removed = remove_apply_journal(database); !removed) return removed.error();
  after("journal removed");
  return failure;
}

Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database) {
  std::optional<std::string> warning;
  if (file_present(apply_journal_path(database))) {
    // Both conditions are needed: a resume that succeeded has already cleared its journal, and a
    // failed one with files left belongs to settle.
    if (auto resumed = resume(database); !resumed && nothing_left_to_protect(database)) {
      TRY(remove_apply_journal(database));
      warning = fmt::format(
          "An unfinished database restore had no database, staged file or original left to finish it with, "
          "so "
          "its journal was cleared and the app started with an empty database. Details: {}",
          resumed.error());
    } else if (!resumed) {
      warning =
          TRY(settle(database, std::move(resumed).error(),
                     "Recovery of the interrupted database restore reported an error. The active database "
                     "passed validation.{} Check the database records before continuing. Details: {}"));
    }
  }
  // Looked up after the recovery, which may have installed the staged file or set it aside. One
  // that is still present is applied as a new restore.
  const std::filesystem::path pending = pending_restore_path(database);
  if (!file_present(pending)) return warning;

  if (auto valid = storage::validate_database(pending); !valid) {
    // With no database to fall back on, the staged file stays where it is, so the next start
    // refuses again instead of going on without any data.
    if (!file_present(database)) {
      return fail(
          fmt::format("The staged restore failed validation and there is no original database to open. The "
                      "staged file was "
                      "preserved at {}. Details: {}",
                      core::path_text(pending), valid.error()));
    }
    const std::filesystem::path moved = TRY(storage::quarantine_database_file(pending));
    return std::optional<std::string>(fmt::format(
        "The staged database restore failed validation and was preserved at {}. The active database was not "
        "replaced. Select a valid backup to try again. Details: {}",
        core::path_text(moved), valid.error()));
  }

  if (auto installed = install(database); !installed) {
    return settle(
        database, std::move(installed).error(),
        "The staged database restore reported an error. The active database passed validation.{} Check "
        "the database records before continuing. Details: {}");
  }
  return warning;
}

}  // namespace wexlo::backup
