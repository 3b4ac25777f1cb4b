// Staging a restore while the program runs: the chosen backup is vetted and turned into a validated copy at
// the current schema version, the request is audited, a fresh backup of the live database is taken, and the
// copy is published as `laundry.restore.pending.db`, after which every counter write is refused until the
// next start applies it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::backup {

inline constexpr const char* kRestoreStaged = "Restore staged. Close and reopen the app to apply it.";

// Refuses a source that resolves to the live database or to the staged restore file.
Result<void> ensure_not_live_database(const std::filesystem::path& source,
                                      const std::filesystem::path& database_path);

// Copies, validates and migrates the source into a ready copy in the data folder ("laundry-restore-ready-
// ....db"), without touching the source or the live database; its path. Nothing of its own is left on
// failure.
Result<std::filesystem::path> prepare_restore_snapshot(const std::filesystem::path& source,
                                                       const std::filesystem::path& database_path);

// Renames the ready copy to the staged restore file and flushes the data folder.
Result<void> publish_pending_snapshot(const std::filesystem::path& ready,
                                      const std::filesystem::path& database_path);

struct RestoreRequest {
  std::filesystem::path database_path;
  std::string source_path;
  std::optional<std::string> unavailable_reason;
  std::string actor_id;
  std::shared_ptr<std::atomic<bool>> restore_staged;
  std::shared_ptr<storage::ConnectionPool> writer;
  // Taken before the writer connection, so the pre-restore backup never runs beside another backup.
  std::shared_ptr<storage::BackupCoordination> backups;
  bool instance_lock_held = false;
};

RestoreRequest restore_request(const storage::DatabaseState& state, std::string source_path);

// The whole staging; the success sentence or the first failure.
Result<std::string> apply_restore_request(RestoreRequest request);

// counter_restore_backup: administrator only; the source path is trimmed.
Result<std::string> restore_backup(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view source_path);

}  // namespace wexlo::backup
