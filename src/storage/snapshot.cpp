// Verified snapshots and the shared file operations of backups and restores.
#include "storage/snapshot.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

#include "core/clock.h"
#include "core/text.h"
#include "storage/file_calls.h"
#include "storage/quarantine.h"
#include "storage/validation.h"

namespace wexlo::storage {
namespace {

// Copies a live SQLite database into a file that gets its final name only after the copy was
// flushed and validated. write_verified_snapshot vacuums into the ".partial" path and hands over
// to finish_snapshot, which flushes and validates that file, renames it to the target and flushes
// the folder; a failure before the rename leads to removal of the partial file. new_backup_path
// supplies a free target name and ensure_room_for_snapshot weighs the disk space, but neither
// reserves anything. The only state shared between calls is this atomic counter, which keeps names
// made in the same nanosecond apart.
std::atomic<std::uint64_t> temp_path_sequence{0};

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Opens `path` with `flags` (always close-on-exec), flushes it and closes it; the errno of the first failure.
int open_and_sync(const std::filesystem::path& path, int flags) {
  // No creation mode is passed to open, so `flags` must not contain O_CREAT.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  // The result is kept before the close, whose own result is dropped, so the caller learns about
  // the flush.
  const int error = file_calls::fsync(fd, path);
  ::close(fd);
  return error;
}

}  // namespace

// EIO counts as a full disk only when the free space reads as exactly 0. If it cannot be read, the
// empty optional does not equal 0 and the system's own text is used.
std::string file_error_text(int error, const std::filesystem::path& folder) {
  if (error == ENOSPC || error == EDQUOT) return kDiskFullText;
  if (error == EIO) {
    // Some file systems (a USB stick's among them) report a write that found no room as an I/O error.
    if (file_calls::free_bytes(folder) == std::uintmax_t{0}) return kDiskFullText;
  }
  return os_error(error);
}

bool file_present(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  // The standard library gives "/" as the parent of "/", so without this test the root would pass
  // as a folder holding itself.
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  std::error_code error;
  std::filesystem::path working = std::filesystem::current_path(error);
  if (error) return path;
  return working / path;
}

std::filesystem::path partial_path(const std::filesystem::path& path) {
  // A path ending in a slash has an empty file name, so "/data/" becomes "/data/.partial", a file
  // inside that folder.
  return path.parent_path() / (path.filename().native() + kPartialSuffix);
}

std::filesystem::path sidecar_path(const std::filesystem::path& path, std::string_view suffix) {
  // The suffix is added to the text because joining with the path operator would put a separator
  // before "-wal".
  std::string text = path.native();
  text.append(suffix);
  return std::filesystem::path(std::move(text));
}

Result<std::string> file_name_string(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  // "/" and "/data/" have an empty last component and are refused with the same text as invalid
  // bytes.
  if (name.empty() || !core::is_valid_utf8(name)) return fail("The restore journal path is not valid UTF-8.");
  return name;
}

Result<void> sync_file(const std::filesystem::path& path) {
  // Without O_CREAT a missing file is reported as an error and is not created by the flush.
  if (const int error = open_and_sync(path, O_WRONLY); error != 0) {
    return fail(fmt::format("Could not sync database file {}: {}", core::path_text(path),
                            file_error_text(error, path.parent_path())));
  }
  return {};
}

Result<void> sync_parent_directory(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> folder = parent_folder(path);
  if (!folder) return fail("The local database directory is unavailable.");
  // Opening the empty path fails with ENOENT, so a bare file name needs "." to reach the working
  // folder.
  if (folder->empty()) folder = ".";
  // A new or renamed directory entry is durable only once the folder itself is flushed; flushing
  // the file does not cover its name.
  if (const int error = open_and_sync(*folder, O_RDONLY | O_DIRECTORY); error != 0) {
    return fail(fmt::format("Could not sync the local database directory: {}", os_error(error)));
  }
  return {};
}

std::uint64_t next_temp_path_sequence() {
  // fetch_add returns the value before the increment, so the first caller gets 0 and two threads
  // cannot get the same number.
  return temp_path_sequence.fetch_add(1);
}

Result<std::filesystem::path> unique_path_in(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view extension) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto since_epoch = core::now_utc().time_since_epoch();
    // This must come before the cast below: a count of -1 would turn into 18446744073709551615 and
    // pass as a time far ahead.
    if (since_epoch.count() < 0) {
      return fail("System clock is unavailable: the clock reads a time before 1970-01-01 00:00:00 UTC");
    }
    const auto nanoseconds = static_cast<std::uint64_t>(since_epoch.count());
    // Taken anew in each round, so a retry gets a different name even when the clock has not
    // moved.
    const std::uint64_t sequence = next_temp_path_sequence();
    std::filesystem::path candidate =
        folder / fmt::format("{}-{}-{}-{}.{}", stem, nanoseconds, ::getpid(), sequence, extension);
    // Only a look, not a reservation; vacuum_into looks again just before it writes.
    if (!file_present(candidate)) return candidate;
  }
  return fail("Could not choose a unique temporary database path.");
}

Result<std::filesystem::path> new_backup_path(const std::filesystem::path& database_path,
                                              std::string_view stem) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return fail("The local database directory is unavailable.");
  std::filesystem::path backups = *folder / kBackupFolderName;
  std::error_code error;
  std::filesystem::create_directories(backups, error);
  // Three outcomes meet here: a creation error is kept, a failure of the check itself lands in
  // `error` and is kept, and a clean answer of "not a folder" sets no error, so one is made up for
  // the message.
  if (!error && !std::filesystem::is_directory(backups, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail(fmt::format("Could not create the backup directory: {}", error.message()));
  return unique_path_in(backups, stem, "db");
}

std::uintmax_t database_bytes(const std::filesystem::path& database_path) {
  std::uintmax_t total = 0;
  for (const std::filesystem::path& file : {database_path, sidecar_path(database_path, "-wal")}) {
    struct stat info;
    // A file that cannot be read adds 0, so a database without a log counts by its main file
    // alone, and a missing one gives 0.
    if (::stat(file.c_str(), &info) == 0) total += static_cast<std::uintmax_t>(info.st_size);
  }
  return total;
}

Result<void> ensure_room_for_snapshot(const std::filesystem::path& folder, std::uintmax_t bytes) {
  const std::optional<std::uintmax_t> free = file_calls::free_bytes(folder);
  // When the free space cannot be read the copy is tried: it fails on its own if the room is not there.
  if (!free || *free >= 2 * bytes) return {};
  constexpr std::uintmax_t kMegabyte = 1024 * 1024;
  // The need is rounded up and the free space below is rounded down, so the message never makes
  // the room look better than it is. With 1,500,000 bytes to copy and 2,900,000 free, less than
  // the 3,000,000 required, it says 2 MB needed and 2 MB free.
  const auto megabytes = [](std::uintmax_t value) { return (value + kMegabyte - 1) / kMegabyte; };
  return fail(fmt::format(
      "There is not enough free disk space for a backup: a copy of the database takes about {} MB and must "
      "leave as much again free so that orders can still be saved, but only {} MB are free; free some space "
      "on the disk.",
      megabytes(bytes), *free / kMegabyte));
}

Result<void> vacuum_into(storage::Connection& connection, const std::filesystem::path& path) {
  // SQLite accepts an existing empty file as the target of VACUUM INTO, so this check is what
  // refuses every existing file.
  if (file_present(path)) return fail("The database snapshot target already exists.");
  // The path's own bytes, as the connections open it: a folder name that is not valid UTF-8 stays itself.
  auto done = connection.execute("VACUUM INTO ?", storage::sqlite_file_name(path.native()));
  if (!done) return fail(fmt::format("Could not create a consistent SQLite snapshot: {}", done.error()));
  return {};
}

namespace {

Result<void> finish_snapshot_steps(const std::filesystem::path& partial,
                                   const std::filesystem::path& target) {
  // The flush writes the copy to the disk while the validation reads it back from the page cache: the two
  // overlap, and both must have succeeded before the copy takes its final name.
  auto flushed = std::async(std::launch::async, [&partial] { return sync_file(partial); });
  // The result is held, not returned at once, so that the flush is collected first.
  Result<void> valid = storage::validate_database(partial);
  // Waits for the flushing thread, which holds a reference to `partial` and must end before this
  // function returns.
  Result<void> synced = flushed.get();
  // When both steps failed, the flush error is the one reported.
  TRY(std::move(synced));
  TRY(std::move(valid));
  // Both names lie in the same folder, so the rename stays on one file system and replaces an
  // existing target file in a single step.
  if (const int error = file_calls::rename(partial, target); error != 0) {
    return fail(fmt::format("Could not finish the database snapshot: {}",
                            file_error_text(error, target.parent_path())));
  }
  // The target already has its final name here, so a failure is reported while the finished file
  // stays in place.
  TRY(sync_parent_directory(target));
  return {};
}

}  // namespace

Result<void> finish_snapshot(const std::filesystem::path& target) {
  const std::filesystem::path partial = partial_path(target);
  auto finished = finish_snapshot_steps(partial, target);
  // The steps leave by several early returns, so the cleanup sits here once for all of them. Its
  // own result is dropped to keep the first error.
  if (!finished) (void)remove_database_files(partial);
  return finished;
}

Result<void> write_verified_snapshot(storage::Connection& connection, const std::filesystem::path& target) {
  // The cleanup also runs when the partial file was there beforehand: this attempt fails, but the
  // leftover is removed and does not block the next one.
  if (auto copied = vacuum_into(connection, partial_path(target)); !copied) {
    (void)remove_database_files(partial_path(target));
    return copied;
  }
  return finish_snapshot(target);
}

}  // namespace wexlo::storage
