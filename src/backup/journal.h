// The restore journal beside the database: how far the start-up apply of a staged restore has come and which
// set-aside files belong to it, written crash-safely, so the next start can finish or undo it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::backup {

enum class ApplyPhase { kPrepared, kOriginalMoved, kReplacementInstalled };

struct ApplyJournal {
  ApplyPhase phase = ApplyPhase::kPrepared;
  std::optional<std::string> old_database;       // bare name in the data folder, "restore-original-....db"
  std::optional<std::string> recovery_snapshot;  // bare name in `backups`, "laundry-recovery-....db"
  friend bool operator==(const ApplyJournal&, const ApplyJournal&) = default;
};

// The data folder ("." when the database path has none) joined with the given name.
std::filesystem::path data_folder_file(const std::filesystem::path& database_path, std::string_view name);
std::filesystem::path pending_restore_path(const std::filesystem::path& database_path);
std::filesystem::path apply_journal_path(const std::filesystem::path& database_path);

// Compact JSON {"phase":..,"old_database":..,"recovery_snapshot":..}, and its strict reading.
std::string encode_apply_journal(const ApplyJournal& journal);
Result<ApplyJournal> decode_apply_journal(std::string_view text);

// Through "laundry.restore.apply.json.tmp": written, flushed, renamed over the journal, folder flushed.
Result<void> write_apply_journal(const std::filesystem::path& database_path, const ApplyJournal& journal);
Result<ApplyJournal> read_apply_journal(const std::filesystem::path& database_path);
// Succeeds when there is none; otherwise removes it and flushes the folder.
Result<void> remove_apply_journal(const std::filesystem::path& database_path);

// A bare file name beginning with `prefix` with the extension "db", or "The restore journal contains an
// unsafe path.".
Result<void> validate_journal_filename(std::string_view name, std::string_view prefix);
Result<std::filesystem::path> safe_journal_backup_path(const std::filesystem::path& database_path,
                                                       std::string_view name, std::string_view prefix);

}  // namespace wexlo::backup
