// Moving a database file set (main file, "-wal", "-shm") out of the way as one unit, or deleting it: rejected
// restores and the companions of the active database are set aside under new names so nothing is lost;
// temporary databases and unfinished snapshots are deleted.
#pragma once

#include <filesystem>
#include <optional>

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

// Deletes every entry of the `backups` folder beside the database whose name ends in ".partial". Only the
// process that holds the instance lock may call it. Reports nothing; a missing folder is not created.
void remove_partial_snapshots(const std::filesystem::path& database_path);

}  // namespace wexlo::storage
