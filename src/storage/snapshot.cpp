// Verified snapshots and the shared file operations of backups and restores.
#include "storage/snapshot.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/clock.h"
#include "core/text.h"
#include "storage/quarantine.h"
#include "storage/validation.h"

namespace wexlo::storage {
namespace {

std::atomic<std::uint64_t> temp_path_sequence{0};

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Opens `path` with `flags` (always close-on-exec), flushes it and closes it; the errno of the first failure.
int open_and_sync(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (::fsync(fd) != 0) error = errno;
  ::close(fd);
  return error;
}

}  // namespace

bool file_present(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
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
  return path.parent_path() / (path.filename().native() + kPartialSuffix);
}

std::filesystem::path sidecar_path(const std::filesystem::path& path, std::string_view suffix) {
  std::string text = path.native();
  text.append(suffix);
  return std::filesystem::path(std::move(text));
}

Result<std::string> file_name_string(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || !core::is_valid_utf8(name)) return fail("The restore journal path is not valid UTF-8.");
  return name;
}

Result<void> sync_file(const std::filesystem::path& path) {
  if (const int error = open_and_sync(path, O_WRONLY); error != 0) {
    return fail(fmt::format("Could not sync database file {}: {}", core::path_text(path), os_error(error)));
  }
  return {};
}

Result<void> sync_parent_directory(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> folder = parent_folder(path);
  if (!folder) return fail("The local database directory is unavailable.");
  if (folder->empty()) folder = ".";
  if (const int error = open_and_sync(*folder, O_RDONLY | O_DIRECTORY); error != 0) {
    return fail(fmt::format("Could not sync the local database directory: {}", os_error(error)));
  }
  return {};
}

std::uint64_t next_temp_path_sequence() {
  return temp_path_sequence.fetch_add(1);
}

Result<std::filesystem::path> unique_path_in(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view extension) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto since_epoch = core::now_utc().time_since_epoch();
    if (since_epoch.count() < 0) {
      return fail("System clock is unavailable: the clock reads a time before 1970-01-01 00:00:00 UTC");
    }
    const auto nanoseconds = static_cast<std::uint64_t>(since_epoch.count());
    const std::uint64_t sequence = next_temp_path_sequence();
    std::filesystem::path candidate =
        folder / fmt::format("{}-{}-{}-{}.{}", stem, nanoseconds, ::getpid(), sequence, extension);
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
  if (!error && !std::filesystem::is_directory(backups, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return fail(fmt::format("Could not create the backup directory: {}", error.message()));
  return unique_path_in(backups, stem, "db");
}

Result<void> vacuum_into(storage::Connection& connection, const std::filesystem::path& path) {
  if (file_present(path)) return fail("The database snapshot target already exists.");
  // The path's own bytes, as the connections open it: a folder name that is not valid UTF-8 stays itself.
  auto done = connection.execute("VACUUM INTO ?", storage::sqlite_file_name(path.native()));
  if (!done) return fail(fmt::format("Could not create a consistent SQLite snapshot: {}", done.error()));
  return {};
}

namespace {

Result<void> write_snapshot_steps(storage::Connection& connection, const std::filesystem::path& partial,
                                  const std::filesystem::path& target) {
  TRY(vacuum_into(connection, partial));
  TRY(sync_file(partial));
  TRY(storage::validate_database(partial));
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    return fail(fmt::format("Could not finish the database snapshot: {}", os_error(errno)));
  }
  TRY(sync_parent_directory(target));
  return {};
}

}  // namespace

Result<void> write_verified_snapshot(storage::Connection& connection, const std::filesystem::path& target) {
  const std::filesystem::path partial = partial_path(target);
  auto written = write_snapshot_steps(connection, partial, target);
  if (!written) (void)remove_database_files(partial);
  return written;
}

}  // namespace wexlo::storage
