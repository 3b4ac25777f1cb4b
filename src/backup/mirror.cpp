// The second backup folder.
#include "backup/mirror.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"
#include "storage/file_calls.h"
#include "storage/quarantine.h"
#include "storage/snapshot.h"

namespace wexlo::backup {
namespace {

// Keeps a second copy of each backup in a folder the admin chooses, usually on another drive.
// set_backup_mirror checks the choice, creates and probes a per-device subfolder, then stores the
// chosen base path as a setting in one audited transaction. mirror_target rebuilds that subfolder
// from the setting. mirror_backup fills it through a hidden partial file that is flushed and
// renamed before old copies are pruned. The partial name must keep matching
// remove_unfinished_mirror_copies and must not match the pattern in prune_mirror.
constexpr const char* kAction = "change backup settings";

// Spelled out as ASCII ranges because the standard isalnum depends on the locale and is undefined
// for negative char values, which bytes of non-ASCII text can be.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when `inner` is `outer` or lies inside it, compared component by component.
bool at_or_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // Comparing whole components keeps siblings apart: /data/app2 is not inside /data/app, because
    // app2 differs from app, although the text begins the same.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code error;
  // canonical needs an existing path and resolves symbolic links, so a link that leads into the
  // data folder is judged by where it really points.
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

Result<void> write_probe(const std::filesystem::path& folder) {
  const std::string id = TRY(core::uuid_v4());
  std::string hex;
  for (char c : id) {
    if (c != '-') hex.push_back(c);
  }
  // The random part, a UUID without its dashes (36 characters become 32), keeps O_TRUNC from
  // emptying a file that already exists. The leading dot keeps the probe out of the copies that
  // prune_mirror counts.
  const std::filesystem::path probe = folder / (".laundry-write-test-" + hex);
  auto unwritable = [](int error) {
    return fail(fmt::format("That folder cannot be written to: {}",
                            std::error_code(error, std::generic_category()).message()));
  };
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unwritable(errno);
  const bool written = ::write(fd, "ok", 2) == 2;
  // Saved at once, because the close and unlink that follow may overwrite errno.
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(probe.c_str());
    return unwritable(write_error == 0 ? EIO : write_error);
  }
  // Removing the probe is part of the test: pruning old copies later needs the right to delete in
  // this folder as well.
  if (::unlink(probe.c_str()) != 0) return unwritable(errno);
  return {};
}

// Copies `from` over `to` (created or truncated) by reading and writing it, so that every failure keeps the
// system's own error (a full stick reads as full, not as a broken one); the number of bytes copied.
Result<std::uintmax_t> copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                          const std::filesystem::path& folder) {
  auto copy_failure = [&](int error) {
    return fail(fmt::format("could not copy the backup: {}", storage::file_error_text(error, folder)));
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return copy_failure(errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    // The open error is kept before closing the input, since close may set errno itself.
    const int error = errno;
    ::close(in);
    return copy_failure(error);
  }
  std::vector<char> buffer(1 << 20);
  std::uintmax_t total = 0;
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal has lost no data, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    error = storage::file_calls::write_all(
        out, std::string_view(buffer.data(), static_cast<std::size_t>(got)), to);
    if (error != 0) break;
    total += static_cast<std::uintmax_t>(got);
  }
  ::close(in);
  // Some file systems report a failed write as late as close, so its result counts too. An earlier
  // error wins, because it is nearer the cause.
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) return copy_failure(error);
  return total;
}

}  // namespace

// Example: "a1b2-c3d4-e5f6" gives "Wexlo-backups-a1b2c3d4". Dashes are skipped without counting
// towards the eight, and a shorter id gives a shorter name. Changing this rule would make existing
// copy folders unreachable under their old name.
std::string mirror_folder_name(std::string_view device_id) {
  std::string name = "Wexlo-backups-";
  int taken = 0;
  for (char c : device_id) {
    if (taken == 8) break;
    if (is_ascii_alnum(c)) {
      name.push_back(c);
      ++taken;
    }
  }
  return name;
}

std::filesystem::path mirror_target(const storage::DatabaseState& state, const std::filesystem::path& base) {
  return base / mirror_folder_name(state.setting("device_id").value_or(""));
}

Result<void> prune_mirror(const std::filesystem::path& folder,
                          const std::optional<std::filesystem::path>& protect) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return fail(fmt::format("could not list the second backup folder: {}", error.message()));
  std::vector<std::pair<std::string, std::filesystem::path>> copies;
  for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    if (error) break;
    const std::string name = core::lossy_utf8(listing->path().filename().native());
    // Hidden partial files start with a dot, so they fail this test and neither count as copies
    // nor get pruned here.
    if (name.starts_with("laundry-") && name.ends_with(".db")) {
      copies.emplace_back(listing->path().filename().native(), listing->path());
    }
  }
  if (copies.size() <= kKeptMirrorCopies) return {};
  // Age is judged by file name, not by modification time, so the names must sort in the order the
  // backups were made.
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // With 93 copies the loop visits indexes 0, 1 and 2 and leaves the last 90. Adding on the left
  // avoids an unsigned subtraction that could wrap.
  for (std::size_t i = 0; i + kKeptMirrorCopies < copies.size(); ++i) {
    // The protected copy is skipped, not replaced by another: if it is among the 3 visited out of
    // 93, two are removed and 91 stay.
    if (protect && copies[i].second == *protect) continue;
    // A copy that has already vanished gives no error here, so the loop carries on.
    std::filesystem::remove(copies[i].second, error);
    if (error) return fail(fmt::format("could not remove an old backup copy: {}", error.message()));
  }
  return {};
}

void remove_unfinished_mirror_copies(const storage::DatabaseState& state) {
  const std::optional<std::string> base = state.setting("backup_mirror_dir");
  // A blank value is how set_backup_mirror records that no second folder is wanted, so it is
  // treated like a missing setting.
  if (!base || base->empty()) return;
  storage::remove_matching_files(mirror_target(state, *base), [](std::string_view name) {
    return name.starts_with(".laundry-") && name.ends_with(storage::kPartialSuffix);
  });
}

Result<void> mirror_backup(const std::filesystem::path& backup, const std::filesystem::path& folder) {
  std::error_code error;
  // The folder is required, not created: with the drive unplugged, creating it could put the
  // copies on whatever disk holds the mount point.
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(
        "the second backup folder is not available (is the drive connected, and is it the same one you "
        "chose?)");
  }
  if (!backup.has_filename()) return fail("the backup has no file name");
  const std::filesystem::path name = backup.filename();
  // Example: laundry-1.db is written as .laundry-1.db.partial. It lies in the same folder as the
  // final file, so the rename stays within one file system.
  const std::filesystem::path partial = folder / ("." + core::lossy_utf8(name.native()) + ".partial");
  const std::filesystem::path final_path = folder / name;
  // All copy steps run inside one lambda, so every failure leaves through the same place below,
  // where the partial file is deleted.
  auto copied = [&]() -> Result<void> {
    const std::uintmax_t copied_size = TRY(copy_file_contents(backup, partial, folder));
    std::error_code size_error;
    const auto size = std::filesystem::file_size(backup, size_error);
    if (size_error) return fail(fmt::format("could not read the backup: {}", size_error.message()));
    // The source size is read after the copy, so a backup that changed length meanwhile is refused
    // too.
    if (copied_size != size) return fail("the copied backup is incomplete");
    // Flushed before the rename; otherwise a power cut could leave the final name on a file whose
    // data had not reached the disk.
    TRY(storage::sync_file(partial));
    if (const int error = storage::file_calls::rename(partial, final_path); error != 0) {
      return fail(
          fmt::format("could not finish the backup copy: {}", storage::file_error_text(error, folder)));
    }
    return {};
  }();
  if (!copied) {
    (void)storage::file_calls::unlink(partial);
    return copied;
  }
  // Pruning runs after the new copy has its final name, so a failed copy costs no old one. A
  // pruning error is returned although the new copy is already in place.
  return prune_mirror(folder, final_path);
}

std::optional<char> drive_letter(std::string_view path) {
  constexpr std::string_view kExtended = "\\\\?\\";
  if (path.size() > 3 && path.starts_with(kExtended))
    path.remove_prefix(kExtended.size());
  else if (path == kExtended)
    return std::nullopt;
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  const char c = path[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

bool same_drive(std::string_view a, std::string_view b) {
  std::optional<char> left = drive_letter(a);
  std::optional<char> right = drive_letter(b);
  // Both sides must yield a letter; two paths without one count as different, not as equal.
  return left && right && *left == *right;
}

// The folder work comes first and the transaction last, so a slow or missing drive does not hold
// up counter writes, and nothing is stored unless every check passed.
Result<void> set_backup_mirror(const storage::DatabaseState& state, const staff::CounterSession& session,
                               const std::optional<std::string>& directory) {
  TRY(staff::require_admin(session, kAction));
  std::string value;
  if (directory && !core::trim(*directory).empty()) {
    value = std::string(core::trim(*directory));
    const std::filesystem::path chosen(value);
    if (!chosen.is_absolute()) return fail("Enter the full path of the folder, for example E:\\Backups.");
    std::error_code error;
    if (!std::filesystem::is_directory(chosen, error)) {
      return fail("That folder does not exist. Connect the drive and check the path.");
    }
    std::optional<std::filesystem::path> parent = storage::parent_folder(state.path());
    if (!parent) return fail("The local database directory is unavailable.");
    std::optional<std::filesystem::path> chosen_real = resolved_path(chosen);
    std::optional<std::filesystem::path> parent_real = resolved_path(*parent);
    if (chosen_real && parent_real && at_or_inside(*chosen_real, *parent_real)) {
      return fail("Choose a folder outside the app's own data folder.");
    }
    const std::filesystem::path data_folder = TRY(state.data_folder());
    std::optional<std::filesystem::path> data_real = resolved_path(data_folder);
    if (chosen_real && data_real && same_drive(core::path_text(*chosen_real), core::path_text(*data_real))) {
      return fail(
          "Choose a different drive from the one that holds the app's data (for example a USB stick), so one "
          "failed disk cannot take both copies.");
    }
    // The subfolder is created now because mirror_backup expects it to exist. The setting itself
    // keeps the base path, not this target.
    const std::filesystem::path target = mirror_target(state, chosen);
    std::filesystem::create_directories(target, error);
    if (!error && !std::filesystem::is_directory(target, error) && !error) {
      error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) return fail(fmt::format("That folder cannot be written to: {}", error.message()));
    // Probes the subfolder, not the base, since that is where the copies will be written.
    TRY(write_probe(target));
  }
  const std::string now = core::rfc3339(core::now_utc());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Checked again inside the transaction, because the session's rights may have changed while the
  // folder was being tested. This check also gives the actor for the audit entry.
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  if (auto stored = transaction->execute(
          "INSERT INTO app_settings(key,value,updated_at) VALUES(?,?,?) ON CONFLICT(key) DO UPDATE SET "
          "value=excluded.value,updated_at=excluded.updated_at",
          "backup_mirror_dir", value, now);
      !stored) {
    return fail(core::db_err(stored.error()));
  }
  // The audit entry shares the transaction with the setting, so either both are stored or neither
  // is.
  TRY(staff::audit(transaction, actor.id, "backup_mirror_changed", "settings", "backup_mirror_dir", now));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

}  // namespace wexlo::backup
