// Applying a staged restore at start-up, before any connection to the database is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace wexlo::backup {

inline constexpr const char* kRestoreJournalFileName = "laundry.restore.apply.json";

// Finishes a restore that the journal shows as interrupted, or applies a staged `laundry.restore.pending.db`;
// does nothing when there is neither. Gives nothing or a warning for the user on success, or the error text
// that keeps the database unusable. Called with the instance lock held; `database_path` is absolute.
//
// This build cannot apply a restore yet: when either file is present it refuses with an error, so the
// database is not opened and nothing is applied half-way; the files stay in place for a build that can apply
// them.
Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database_path);

}  // namespace wexlo::backup
