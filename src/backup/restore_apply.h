// Applying a staged restore at start-up, before any connection to the database is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace wexlo::backup {

// Finishes a restore that the journal shows as interrupted, or applies a staged `laundry.restore.pending.db`;
// does nothing when there is neither. Gives nothing or a warning for the user on success, or the error text
// that keeps the database unusable. Called with the instance lock held; `database_path` is absolute.
Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database_path);

}  // namespace wexlo::backup
