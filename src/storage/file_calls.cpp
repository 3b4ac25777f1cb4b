// The file calls of backups and restores, and the hook that tests put between them.
#include "storage/file_calls.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wexlo::storage::file_calls {
namespace {

// One hook serves the whole process, built on first use and therefore ready during static
// initialisation too. Access is not locked, so set it while no other thread makes file calls.
Hook& hook() {
  static Hook installed;
  return installed;
}

int before(Call call, const std::filesystem::path& path) {
  return hook() ? hook()(call, Moment::kBefore, path) : 0;
}

// The outcome arrives as a value because the hook may overwrite errno. The hook's own answer is
// ignored here.
int after(Call call, const std::filesystem::path& path, int result) {
  if (hook()) (void)hook()(call, Moment::kAfter, path);
  return result;
}

std::optional<std::uintmax_t>& free_bytes_override() {
  static std::optional<std::uintmax_t> bytes;
  return bytes;
}

}  // namespace

std::optional<std::uintmax_t> free_bytes(const std::filesystem::path& folder) {
  if (free_bytes_override()) return free_bytes_override();
  struct statvfs space;
  // An empty folder, the parent of a bare file name, means the current directory.
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0) return std::nullopt;
  // Both factors are widened first: 1048576 blocks of 4096 bytes already exceed 32 bits.
  return static_cast<std::uintmax_t>(space.f_bavail) * static_cast<std::uintmax_t>(space.f_frsize);
}

void set_free_bytes_for_testing(std::optional<std::uintmax_t> bytes) {
  free_bytes_override() = bytes;
}

void set_hook_for_testing(Hook installed) {
  hook() = std::move(installed);
}

int rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An injected error returns at once, so no kAfter call follows it.
  if (const int injected = before(Call::kRename, from); injected != 0) return injected;
  const int result = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  return after(Call::kRename, from, result);
}

int unlink(const std::filesystem::path& path) {
  if (const int injected = before(Call::kUnlink, path); injected != 0) return injected;
  const int result = ::unlink(path.c_str()) == 0 ? 0 : errno;
  return after(Call::kUnlink, path, result);
}

int fsync(int fd, const std::filesystem::path& path) {
  if (const int injected = before(Call::kFsync, path); injected != 0) return injected;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  return after(Call::kFsync, path, result);
}

int write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  if (const int injected = before(Call::kWrite, path); injected != 0) return injected;
  int result = 0;
  // If 4 of 10 bytes are written, the next round offers the other 6. The hook runs once around the
  // whole loop, not per round.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    // Writing nothing without an error would repeat forever, so it counts as EIO.
    if (written == 0) {
      result = EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return after(Call::kWrite, path, result);
}

}  // namespace wexlo::storage::file_calls
