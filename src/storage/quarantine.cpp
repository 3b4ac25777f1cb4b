// Setting rejected database files aside, and deleting temporary ones.
#include "storage/quarantine.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "storage/file_calls.h"
#include "storage/snapshot.h"

namespace wexlo::storage {
namespace {

// Both loops that move a set go through this list, so the "-wal" is handled before the "-shm". The
// main file is left out because each caller treats it differently: moved last, or left where it
// is.
constexpr const char* kSuffixes[] = {kWalSuffix, kShmSuffix};

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// 0 or the errno of the failed rename.
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return file_calls::rename(from, to);
}

using MovedPair = std::pair<std::filesystem::path, std::filesystem::path>;  // (old path, new path)

// Each pair holds where a file was and where it is now, so the undo renames second to first. A
// failed undo is ignored because the caller is already returning the error that caused it.
void move_back(std::vector<MovedPair>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)rename_path(it->second, it->first);
}

}  // namespace

// The companions move first and the main file last, so until the final rename the database still
// stands at its old path. SQLite finds a log by the database's name plus a suffix, so each
// companion takes the new name: "x.db-shm" becomes "restore-rejected-....db-shm". The main file is
// not checked beforehand; if it is missing, its rename fails and the companions go back.
Result<std::filesystem::path> quarantine_database_file(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> folder = parent_folder(path);
  if (!folder) return fail("The local database directory is unavailable.");
  const std::filesystem::path target = TRY(unique_path_in(*folder, "restore-rejected", "db"));
  std::vector<MovedPair> moved;
  for (const char* suffix : kSuffixes) {
    const std::filesystem::path from = sidecar_path(path, suffix);
    if (!file_present(from)) continue;
    const std::filesystem::path to = sidecar_path(target, suffix);
    if (const int error = rename_path(from, to); error != 0) {
      move_back(moved);
      return fail(fmt::format("Could not preserve a rejected database sidecar: {}", os_error(error)));
    }
    // Recorded only once the rename has succeeded, so move_back touches no file that never moved.
    moved.emplace_back(from, to);
  }
  if (const int error = rename_path(path, target); error != 0) {
    move_back(moved);
    return fail(fmt::format("Could not preserve the rejected database file: {}", os_error(error)));
  }
  // Makes the renames durable. By now everything has moved, so an error here is returned with the
  // files at their new names.
  TRY(sync_parent_directory(path));
  return target;
}

// Each companion gets an unrelated name, so it no longer matches "<database>-wal" or
// "<database>-shm" and SQLite cannot pick it up with the main file, which stays.
Result<void> quarantine_sidecars(const std::filesystem::path& database_path,
                                 const std::optional<std::filesystem::path>& neighbour) {
  for (const char* suffix : kSuffixes) {
    const std::filesystem::path sidecar = sidecar_path(database_path, suffix);
    if (!file_present(sidecar)) continue;
    // Only the folder of the neighbour counts: "backups/laundry-recovery-1.db" sends the files to
    // "backups", whether or not that file exists.
    std::optional<std::filesystem::path> folder = parent_folder(neighbour ? *neighbour : database_path);
    if (!folder) return fail("The local database directory is unavailable.");
    const std::filesystem::path target = TRY(unique_path_in(*folder, "pre-restore-sidecar", "tmp"));
    if (const int error = rename_path(sidecar, target); error != 0) {
      return fail(fmt::format("Could not preserve SQLite sidecar {}: {}", suffix, os_error(error)));
    }
    // A rename between folders changes two directories, so both are flushed, before the next
    // companion is touched.
    TRY(sync_parent_directory(database_path));
    TRY(sync_parent_directory(target));
  }
  return {};
}

Result<void> remove_database_files(const std::filesystem::path& path) {
  const std::filesystem::path files[] = {path, sidecar_path(path, kWalSuffix),
                                         sidecar_path(path, kShmSuffix)};
  for (const std::filesystem::path& file : files) {
    // A missing file counts as removed, which lets a cleanup be repeated.
    if (!file_present(file)) continue;
    if (const int error = file_calls::unlink(file); error != 0) {
      return fail(fmt::format("Could not remove a temporary database file: {}", os_error(error)));
    }
  }
  return {};
}

// Names are gathered first and deleted after the directory is closed, since POSIX does not say
// what readdir returns for entries changed during the walk. Subfolders reach the predicate too,
// but unlinking one fails and is passed over.
void remove_matching_files(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& unfinished) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* directory = ::fdopendir(fd);
  // Once fdopendir succeeds, the stream owns the descriptor and closedir closes it; only on
  // failure must it be closed by hand.
  if (directory == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> doomed;
  while (const dirent* entry = ::readdir(directory)) {
    // The predicate sees a readable form of the name, but the raw bytes are kept, so a name that
    // is not valid UTF-8 still reaches unlink unchanged.
    if (unfinished(core::lossy_utf8(entry->d_name))) doomed.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  for (const std::string& name : doomed) (void)file_calls::unlink(folder / name);
}

void set_aside_companions_of_replaced_database(const std::filesystem::path& database_path) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return;
  const std::filesystem::path backups = *folder / kBackupFolderName;
  std::error_code error;
  std::filesystem::create_directories(backups, error);
  if (error) return;
  for (const char* suffix : kSuffixes) {
    const std::filesystem::path sidecar = sidecar_path(database_path, suffix);
    if (!file_present(sidecar)) continue;
    auto target = unique_path_in(backups, "replaced-database-sidecar", "tmp");
    // Goes on to the next suffix, so a "-wal" that cannot be moved does not stop the "-shm" from
    // being tried.
    if (!target || file_calls::rename(sidecar, *target) != 0) continue;
    (void)sync_parent_directory(database_path);
    (void)sync_parent_directory(*target);
  }
}

void remove_partial_snapshots(const std::filesystem::path& database_path) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return;
  // SQLite writes a copy under its unfinished name with a rollback journal beside it ("-journal"), which a
  // failed copy leaves behind as well.
  remove_matching_files(*folder / kBackupFolderName, [](std::string_view name) {
    // The empty entry matches the unfinished copy itself. Only the end of the name counts:
    // "a.db.partial-wal" goes, "notes.partial.txt" stays.
    for (std::string_view companion : {"", "-journal", "-wal", "-shm"}) {
      const std::string ending = std::string(kPartialSuffix) + std::string(companion);
      if (name.ends_with(ending)) return true;
    }
    return false;
  });
}

void remove_unfinished_restore_copies(const std::filesystem::path& database_path) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return;
  // A bare file name can have an empty parent path, which open() rejects, so the current folder is
  // named as ".".
  remove_matching_files(folder->empty() ? std::filesystem::path(".") : *folder, [](std::string_view name) {
    // The journal's temporary file is never read: the journal itself is replaced by a rename.
    if (name == "laundry.restore.apply.json.tmp") return true;
    // Stem and ending must both match: "laundry-restore-work-notes.txt" fails on the ending,
    // "laundry.restore.pending.db" on the stem.
    if (!name.starts_with(kRestoreWorkStem) && !name.starts_with(kRestoreReadyStem)) return false;
    for (std::string_view ending : {".db", ".db-journal", ".db-wal", ".db-shm"}) {
      if (name.ends_with(ending)) return true;
    }
    return false;
  });
}

}  // namespace wexlo::storage
