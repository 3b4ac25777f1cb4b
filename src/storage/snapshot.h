// Verified snapshots of the database and the small file operations the backup and restore code shares: unique
// file names, the unfinished-file name, companion ("-wal", "-shm") names, flushing a file or its folder, and
// making a path absolute.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

inline constexpr const char* kBackupFolderName = "backups";
inline constexpr const char* kPartialSuffix = ".partial";

// True when the metadata of `path` can be read; any error while looking counts as absent.
bool file_present(const std::filesystem::path& path);

// The folder that holds `path`, or nothing for a path with no component to remove (the root, the empty path).
// A bare file name gives the empty path, which stands for the working folder.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// An absolute path unchanged; a relative one joined to the working folder (unchanged when that cannot be
// read). Nothing is resolved or checked on disk.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// The unfinished-file path beside `path`: its file name followed by ".partial".
std::filesystem::path partial_path(const std::filesystem::path& path);

// The companion path: the whole path text followed by `suffix` ("-wal" or "-shm").
std::filesystem::path sidecar_path(const std::filesystem::path& path, std::string_view suffix);

// The final component of `path` as text, or "The restore journal path is not valid UTF-8.".
Result<std::string> file_name_string(const std::filesystem::path& path);

// The text of the errno `error` of a call on a file in `folder`: a full disk (ENOSPC, EDQUOT, or an I/O
// error on a file system that has no free block left) says that the disk is full.
std::string file_error_text(int error, const std::filesystem::path& folder);

// Flushes the data and metadata of an existing file: "Could not sync database file {}: {}".
Result<void> sync_file(const std::filesystem::path& path);

// Flushes the folder that contains `path`: "Could not sync the local database directory: {}".
Result<void> sync_parent_directory(const std::filesystem::path& path);

// A path in `folder` named "{stem}-{nanoseconds}-{pid}-{sequence}.{extension}" under which nothing exists yet
// (at most 100 attempts). Creates nothing.
Result<std::filesystem::path> unique_path_in(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view extension);

// A free "{stem}-....db" path in the `backups` folder beside the database, creating that folder (0777 before
// the umask) when missing.
Result<std::filesystem::path> new_backup_path(const std::filesystem::path& database_path,
                                              std::string_view stem);

// The bytes of a database file and its write-ahead log: about what a copy of it takes.
std::uintmax_t database_bytes(const std::filesystem::path& database_path);

// Refuses, with a sentence for the administrator, a snapshot of `bytes` into `folder` when the copy would
// leave less than about its own size free on that disk: a backup must never take the room that saving an
// order needs.
Result<void> ensure_room_for_snapshot(const std::filesystem::path& folder, std::uintmax_t bytes);

// Copies the database behind `connection` to `path`, which must not exist yet, with VACUUM INTO.
Result<void> vacuum_into(storage::Connection& connection, const std::filesystem::path& path);

// The second half of a verified snapshot whose copy already stands at `partial_path(target)`: flushed,
// validated (on a pool of its own: nothing of the copied database is needed), renamed to `target`, folder
// flushed. On failure nothing unfinished is left behind.
Result<void> finish_snapshot(const std::filesystem::path& target);

// Writes a complete, validated copy of the database behind `connection` (held by the caller for the whole
// call) at `target`: through "{target}.partial", flushed, validated, renamed, folder flushed. On failure
// nothing unfinished is left behind; the target is untouched unless only the final folder flush failed.
Result<void> write_verified_snapshot(storage::Connection& connection, const std::filesystem::path& target);

// The process-wide sequence of naming attempts (starts at 0; every attempt takes one value).
std::uint64_t next_temp_path_sequence();

}  // namespace wexlo::storage
