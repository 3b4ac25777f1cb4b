// Setting rejected database files aside, and deleting temporary ones.
#include "storage/quarantine.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "storage/snapshot.h"

namespace wexlo::storage {
namespace {

constexpr const char* kSuffixes[] = {kWalSuffix, kShmSuffix};

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// 0 or the errno of the failed rename.
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

using MovedPair = std::pair<std::filesystem::path, std::filesystem::path>;  // (old path, new path)

void move_back(std::vector<MovedPair>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)rename_path(it->second, it->first);
}

}  // namespace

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
    moved.emplace_back(from, to);
  }
  if (const int error = rename_path(path, target); error != 0) {
    move_back(moved);
    return fail(fmt::format("Could not preserve the rejected database file: {}", os_error(error)));
  }
  TRY(sync_parent_directory(path));
  return target;
}

Result<void> quarantine_sidecars(const std::filesystem::path& database_path,
                                 const std::optional<std::filesystem::path>& neighbour) {
  for (const char* suffix : kSuffixes) {
    const std::filesystem::path sidecar = sidecar_path(database_path, suffix);
    if (!file_present(sidecar)) continue;
    std::optional<std::filesystem::path> folder = parent_folder(neighbour ? *neighbour : database_path);
    if (!folder) return fail("The local database directory is unavailable.");
    const std::filesystem::path target = TRY(unique_path_in(*folder, "pre-restore-sidecar", "tmp"));
    if (const int error = rename_path(sidecar, target); error != 0) {
      return fail(fmt::format("Could not preserve SQLite sidecar {}: {}", suffix, os_error(error)));
    }
    TRY(sync_parent_directory(database_path));
    TRY(sync_parent_directory(target));
  }
  return {};
}

Result<void> remove_database_files(const std::filesystem::path& path) {
  const std::filesystem::path files[] = {path, sidecar_path(path, kWalSuffix),
                                         sidecar_path(path, kShmSuffix)};
  for (const std::filesystem::path& file : files) {
    if (!file_present(file)) continue;
    if (::unlink(file.c_str()) != 0) {
      return fail(fmt::format("Could not remove a temporary database file: {}", os_error(errno)));
    }
  }
  return {};
}

void remove_partial_snapshots(const std::filesystem::path& database_path) {
  std::optional<std::filesystem::path> folder = parent_folder(database_path);
  if (!folder) return;
  const std::filesystem::path backups = *folder / kBackupFolderName;
  const int fd = ::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    ::close(fd);
    return;
  }
  const std::string_view suffix = kPartialSuffix;
  std::vector<std::string> doomed;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = core::lossy_utf8(entry->d_name);
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      doomed.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : doomed) (void)::unlinkat(::dirfd(directory), name.c_str(), 0);
  ::closedir(directory);
}

}  // namespace wexlo::storage
