// Backups of the live database, their retention and their status settings.
#include "backup/backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "backup/mirror.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "storage/file_calls.h"
#include "storage/quarantine.h"
#include "storage/snapshot.h"

namespace wexlo::backup {
namespace {

constexpr std::size_t kLastErrorCharacters = 300;
// A last-backup time further ahead than this means the clock was set back: it no longer proves a recent
// backup.
constexpr std::chrono::minutes kFutureTolerance{5};

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    if (!core::next_scalar(text, offset)) break;
  }
  return std::string(text.substr(0, offset));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool in_retention_set(std::string_view name) {
  if (!starts_with(name, "laundry-") || starts_with(name, "laundry-recovery-")) return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot + 1) == "db";
}

std::optional<std::string> non_empty_setting(const storage::DatabaseState& state, std::string_view key) {
  std::optional<std::string> value = state.setting(key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Result<void> upsert_setting(const storage::DatabaseState& state, std::string_view key,
                            std::string_view value) {
  auto pool = TRY(state.writer_pool());
  storage::PooledConnection lease = TRY(pool->acquire());
  return lease->execute(
      "INSERT INTO app_settings(key,value,updated_at) VALUES(?,?,CURRENT_TIMESTAMP) ON CONFLICT(key) DO "
      "UPDATE "
      "SET value=excluded.value,updated_at=excluded.updated_at",
      key, value);
}

void record_backup_failure(const storage::DatabaseState& state, std::string_view message) {
  if (!state.usable()) return;
  (void)upsert_setting(state, "backup_last_error", first_characters(message, kLastErrorCharacters));
}

void record_backup(const storage::DatabaseState& state, std::string_view mirror_status) {
  (void)upsert_setting(state, "backup_last_at", core::rfc3339(core::now_utc()));
  (void)upsert_setting(state, "backup_mirror_status", mirror_status);
  (void)upsert_setting(state, "backup_last_error", "");
}

Result<void> prune_backups(const std::filesystem::path& database_path, std::size_t keep,
                           const std::optional<std::filesystem::path>& protect) {
  std::optional<std::filesystem::path> folder = storage::parent_folder(database_path);
  if (!folder) return fail("The local database directory is unavailable.");
  const std::filesystem::path backups = *folder / storage::kBackupFolderName;
  if (!storage::file_present(backups)) return {};
  std::error_code error;
  std::filesystem::directory_iterator listing(backups, error);
  if (error) return fail(fmt::format("Could not list database backups: {}", error.message()));
  std::vector<std::pair<std::string, std::filesystem::path>> kept;
  for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = listing->path();
    const std::string name = path.filename().native();
    if (in_retention_set(core::lossy_utf8(name))) kept.emplace_back(name, path);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept.size() <= keep) return {};
  const std::size_t expired = kept.size() - keep;
  for (std::size_t i = 0; i < expired; ++i) {
    if (protect && kept[i].second == *protect) continue;
    if (const int removed = storage::file_calls::unlink(kept[i].second); removed != 0 && removed != ENOENT) {
      return fail(fmt::format("Could not remove an expired database backup: {}",
                              std::error_code(removed, std::generic_category()).message()));
    }
  }
  return {};
}

Result<std::filesystem::path> snapshot_on_held_connection(const storage::DatabaseState& state,
                                                          storage::Connection& connection) {
  const std::filesystem::path path = TRY(storage::new_backup_path(state.path(), kBackupStem));
  TRY(storage::ensure_room_for_snapshot(path.parent_path(), storage::database_bytes(state.path())));
  if (auto written = storage::write_verified_snapshot(connection, path); !written) {
    // Also removes a snapshot whose folder flush failed after it reached its final name.
    (void)storage::remove_database_files(path);
    return fail(std::move(written).error());
  }
  return path;
}

void finish_backup(const storage::DatabaseState& state, const std::filesystem::path& backup) {
  (void)prune_backups(state.path(), kKeptBackups, backup);
  std::string mirror_status;
  if (std::optional<std::string> mirror_dir = non_empty_setting(state, "backup_mirror_dir")) {
    auto copied = mirror_backup(backup, mirror_target(state, *mirror_dir));
    mirror_status = copied ? "ok" : fmt::format("failed: {}", copied.error());
  }
  record_backup(state, mirror_status);
}

Result<std::string> secure_replaced_database(const storage::DatabaseState& state) {
  state.set_aside_replaced_companions();
  storage::BackupCoordination& coordination = *state.backup_coordination();
  std::unique_lock one_at_a_time(coordination.one_at_a_time);
  if (coordination.replaced_file_secured.load()) return fail(storage::kDatabaseFileReplaced);
  auto pool = TRY(state.writer_pool());
  auto lease = pool->acquire();
  if (!lease)
    return fail(fmt::format("Could not acquire the writable database connection: {}", lease.error()));
  // The writer connection still has the replaced file open, with its log: the copy holds every commit.
  auto written = snapshot_on_held_connection(state, lease->connection());
  lease->release();
  if (!written) return fail(std::move(written).error());
  coordination.replaced_file_secured.store(true);
  one_at_a_time.unlock();
  finish_backup(state, *written);
  return core::path_text(*written);
}

namespace {

// The copy of a backup, from a read snapshot on a connection of its own: the counter goes on reading and
// writing meanwhile, and WAL gives the copy exactly the last commit before it began. The connection may
// write, although the copy only reads: SQLite's VACUUM INTO from a read-only connection takes about six
// times as long on a large file (on the five-year benchmark shop, 100 s against 17 s), while one that could
// write takes the time of a bare VACUUM INTO. It opens the file at the path, so the path must still name the
// opened file once it reads: a file moved or replaced meanwhile is answered with its own sentence.
Result<void> copy_from_read_snapshot(const storage::DatabaseState& state, const std::filesystem::path& path) {
  if (state.file_replaced()) return fail(storage::kDatabaseFileReplaced);
  auto connection = storage::Connection::open(state.path(), {.create = false});
  if (!connection)
    return fail(fmt::format("Could not read the database for the backup: {}", connection.error()));
  // A first read opens the file's log on this connection too; from then on it reads what it opened.
  {
    auto read = connection->query("SELECT count(*) FROM sqlite_master");
    auto row = read ? read->step() : Result<bool>(fail(read.error()));
    if (!row) return fail(fmt::format("Could not read the database for the backup: {}", row.error()));
  }
  if (state.file_replaced()) return fail(storage::kDatabaseFileReplaced);
  return storage::vacuum_into(*connection, storage::partial_path(path));
}

}  // namespace

Result<std::string> backup_database(const storage::DatabaseState& state) {
  TRY(state.writer_pool());
  if (state.file_replaced()) return secure_replaced_database(state);
  // One snapshot at a time; the lock is never held while waiting for the writer connection (the pruning,
  // the second folder and the status settings below run without it).
  std::unique_lock one_at_a_time(state.backup_coordination()->one_at_a_time);
  auto recorded_failure = [&](std::string message) -> Result<std::string> {
    if (one_at_a_time.owns_lock()) one_at_a_time.unlock();
    record_backup_failure(state, message);
    return fail(std::move(message));
  };
  auto path = storage::new_backup_path(state.path(), kBackupStem);
  if (!path) return recorded_failure(std::move(path).error());
  if (auto room =
          storage::ensure_room_for_snapshot(path->parent_path(), storage::database_bytes(state.path()));
      !room) {
    return recorded_failure(std::move(room).error());
  }
  if (auto copied = copy_from_read_snapshot(state, *path); !copied) {
    (void)storage::remove_database_files(storage::partial_path(*path));
    if (state.file_replaced()) {
      // Replaced while this backup began: the writer connection still reaches the data, so it is secured.
      one_at_a_time.unlock();
      return secure_replaced_database(state);
    }
    return recorded_failure(std::move(copied).error());
  }
  // Validated with no connection of the live database held.
  if (auto finished = storage::finish_snapshot(*path); !finished) {
    // Also removes a snapshot whose folder flush failed after it reached its final name.
    (void)storage::remove_database_files(*path);
    return recorded_failure(std::move(finished).error());
  }
  one_at_a_time.unlock();
  finish_backup(state, *path);
  return core::path_text(*path);
}

bool backed_up_within(const storage::DatabaseState& state, std::chrono::nanoseconds window) {
  std::optional<std::string> text = state.setting("backup_last_at");
  if (!text || text->empty()) return false;
  // Only RFC 3339 with an offset counts; SQLite's CURRENT_TIMESTAMP form has none.
  if (text->size() < 20 || ((*text)[10] != 'T' && (*text)[10] != 't')) return false;
  std::optional<core::Instant> at = core::parse_timestamp(*text);
  if (!at) return false;
  const auto age = core::now_utc() - *at;
  if (age < -std::chrono::duration_cast<std::chrono::nanoseconds>(kFutureTolerance)) return false;
  return age < window;
}

json::Json to_json(const BackupSettings& settings) {
  auto optional = [](const std::optional<std::string>& value) {
    return value ? json::Json(*value) : json::Json(nullptr);
  };
  json::Json out = json::Json::object();
  out["folder"] = settings.folder;
  out["mirrorDir"] = optional(settings.mirror_dir);
  out["mirrorStatus"] = optional(settings.mirror_status);
  out["lastBackupAt"] = optional(settings.last_backup_at);
  return out;
}

Result<BackupSettings> read_backup_settings(const storage::DatabaseState& state) {
  std::optional<std::filesystem::path> folder = storage::parent_folder(state.path());
  if (!folder) return fail("The local database directory is unavailable.");
  BackupSettings settings;
  settings.folder = core::path_text(*folder / storage::kBackupFolderName);
  settings.mirror_dir = non_empty_setting(state, "backup_mirror_dir");
  settings.mirror_status = non_empty_setting(state, "backup_mirror_status");
  settings.last_backup_at = non_empty_setting(state, "backup_last_at");
  return settings;
}

}  // namespace wexlo::backup
