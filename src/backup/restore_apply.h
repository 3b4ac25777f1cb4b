// Applying a staged restore at start-up, before any connection to the database is opened, and finishing or
// undoing a restore that an earlier run left half done (the restore journal's phase machine).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::backup {

// Finishes a restore that the journal shows as interrupted, or applies a staged `laundry.restore.pending.db`;
// does nothing when there is neither. Gives nothing or a warning for the user on success, or the error text
// that keeps the database unusable. Called with the instance lock held; `database_path` is absolute.
Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database_path);

// The journal's phase machine: carries a journaled restore to its end, or puts the moved-aside database back.
Result<void> resume_interrupted_restore(const std::filesystem::path& database_path);

// Puts the moved-aside database `original` back at the database path after failure `failure`; the text to
// report (the caller always fails with it).
std::string restore_original_after_failed_apply(const std::filesystem::path& database_path,
                                                const std::optional<std::filesystem::path>& original,
                                                std::string failure);

// Tests only: called with a short name after every file operation of the apply and the recovery, so a test
// can stop the process there as a crash would (null: no hook).
void set_restore_step_hook_for_testing(std::function<void(std::string_view step)> hook);

}  // namespace wexlo::backup
