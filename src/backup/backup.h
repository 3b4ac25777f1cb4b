// One backup of the live database: a verified snapshot in the `backups` folder, pruning to the newest 90, the
// copy to the second backup folder, and the status settings that the Backups screen reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::backup {

inline constexpr std::size_t kKeptBackups = 90;
inline constexpr const char* kBackupStem = "laundry";

// Takes a full verified backup, prunes, copies it to the second folder and records the status settings; the
// new backup's path as text, or the failure (recorded in `backup_last_error` from choosing the path on).
Result<std::string> backup_database(const storage::DatabaseState& state);

// After the database file was moved, replaced or deleted under the program: sets its companions aside and
// takes one verified backup through the writer connection, which still reaches the replaced file's data
// (once; later calls answer the replaced-file sentence). The backup's path as text, or the failure.
Result<std::string> secure_replaced_database(const storage::DatabaseState& state);

// The first half of a backup on a connection the caller already holds (the writer connection): chooses the
// path and writes the verified snapshot. On failure the unfinished file is removed and the failure recorded
// once the caller has given the connection back (`record_backup_failure`), so the caller records it.
Result<std::filesystem::path> snapshot_on_held_connection(const storage::DatabaseState& state,
                                                          storage::Connection& connection);

// The second half, with no connection held: prunes, copies to the second folder, records the success.
void finish_backup(const storage::DatabaseState& state, const std::filesystem::path& backup);

// Keeps the newest `keep` files of the retention set ("laundry-....db", not "laundry-recovery-") in the
// `backups` folder beside the database; never removes `protect`.
Result<void> prune_backups(const std::filesystem::path& database_path, std::size_t keep,
                           const std::optional<std::filesystem::path>& protect);

// Writes the first 300 characters of `message` to `backup_last_error`; failures are dropped.
void record_backup_failure(const storage::DatabaseState& state, std::string_view message);
// Writes `backup_last_at` (now), `backup_mirror_status` and an empty `backup_last_error`, each on its own.
void record_backup(const storage::DatabaseState& state, std::string_view mirror_status);

// True when `backup_last_at` holds an RFC 3339 time with an offset that lies less than `window` before now.
// A time more than five minutes ahead of the clock (the clock was set back) counts as no recent backup.
bool backed_up_within(const storage::DatabaseState& state, std::chrono::nanoseconds window);

// What the Backups screen shows.
struct BackupSettings {
  std::string folder;
  std::optional<std::string> mirror_dir;
  std::optional<std::string> mirror_status;
  std::optional<std::string> last_backup_at;
};
json::Json to_json(const BackupSettings& settings);

Result<BackupSettings> read_backup_settings(const storage::DatabaseState& state);

// Upserts one `app_settings` key with `updated_at` = CURRENT_TIMESTAMP, as one statement on the writer pool.
Result<void> upsert_setting(const storage::DatabaseState& state, std::string_view key,
                            std::string_view value);

}  // namespace wexlo::backup
