// The file calls that backups and restores make (rename, flush, write, unlink) pass through here, so that a
// test can stop the process just before or just after any one of them, or make it fail, the way a crash or a
// failing disk would. Each returns 0 or the errno of its failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace wexlo::storage::file_calls {

enum class Call { kRename, kFsync, kWrite, kUnlink };
enum class Moment { kBefore, kAfter };

// Called before and after each call with the path it concerns (for a rename, its source). Before a call, a
// value other than 0 makes the call fail with that errno without being made. Null: no hook.
using Hook = std::function<int(Call, Moment, const std::filesystem::path&)>;
void set_hook_for_testing(Hook hook);

int rename(const std::filesystem::path& from, const std::filesystem::path& to);
int unlink(const std::filesystem::path& path);
// Flushes the open descriptor `fd` of `path` (data and metadata).
int fsync(int fd, const std::filesystem::path& path);
// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
int write_all(int fd, std::string_view bytes, const std::filesystem::path& path);

// The bytes that an unprivileged process may still write on the file system that holds `folder`, or
// nothing when that cannot be read.
std::optional<std::uintmax_t> free_bytes(const std::filesystem::path& folder);
// Tests only: makes `free_bytes` answer `bytes` for every folder (nothing: ask the file system again).
void set_free_bytes_for_testing(std::optional<std::uintmax_t> bytes);

}  // namespace wexlo::storage::file_calls
