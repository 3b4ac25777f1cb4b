// Moving a database file set (main file, "-wal", "-shm") out of the way as one unit, or deleting it: rejected
// restores and the companions of the active database are set aside under new names so nothing is lost;
// temporary databases and unfinished snapshots are deleted.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace wexlo::storage {

inline constexpr const char* kWalSuffix = "-wal";
inline constexpr const char* kShmSuffix = "-shm";

// Moves an existing database file and whichever companions exist to "restore-rejected-....db" in the same
// folder and flushes the folder; returns the new path. A failed rename moves back what was moved, last first.
Result<std::filesystem::path> quarantine_database_file(const std::filesystem::path& path);

// Moves the companions of `database_path` to "pre-restore-sidecar-....tmp" names in the folder of `neighbour`
// (else the database's folder), each with a name of its own, and flushes both folders. Nothing is moved back
// when a later step fails.
Result<void> quarantine_sidecars(const std::filesystem::path& database_path,
                                 const std::optional<std::filesystem::path>& neighbour = std::nullopt);

// Removes the file, then its "-wal", then its "-shm", each where it exists; stops at the first failure with
// "Could not remove a temporary database file: {}". Succeeds when none exists.
Result<void> remove_database_files(const std::filesystem::path& path);

// The stems of the two copies that the staging of a restore writes beside the database.
inline constexpr const char* kRestoreWorkStem = "laundry-restore-work-";
inline constexpr const char* kRestoreReadyStem = "laundry-restore-ready-";

// Deletes every entry of the `backups` folder beside the database whose name ends in ".partial", and the
// rollback journal or companions of such a file. Only the process that holds the instance lock may call it.
// Reports nothing; a missing folder is not created.
void remove_partial_snapshots(const std::filesystem::path& database_path);

// Deletes the work and ready copies (and their companions) of a restore staging that a crash interrupted, in
// the folder of the database, and the restore journal's temporary file, which is never read. The staged
// restore itself and its journal stay. Only the
// process that holds the instance lock may call it, before it serves any command.
void remove_unfinished_restore_copies(const std::filesystem::path& database_path);

// Moves the "-wal" and "-shm" files that stand beside `database_path` into the `backups` folder beside it
// (names "replaced-database-sidecar-....tmp"), flushing both folders; failures are passed over. For the
// companions of a database file that was replaced under the program: moved aside, they can never be read
// as the log of the file now at the path.
void set_aside_companions_of_replaced_database(const std::filesystem::path& database_path);

// Deletes the files of `folder` whose names `unfinished` accepts; failures are passed over.
void remove_matching_files(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& unfinished);

}  // namespace wexlo::storage
