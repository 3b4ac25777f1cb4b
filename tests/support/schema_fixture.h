// Database files at an older schema version, made the only trustworthy way: by replaying this program's own
// migration steps up to that version, as the release that had them would have done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::testing {

// Creates the file at `path` (which must not exist yet) and runs migration steps 1 to `version` on it in one
// transaction with foreign keys off, then sets user_version to `version`. `version` 0 leaves an empty file.
Result<void> make_database_at_version(const std::filesystem::path& path, std::int64_t version);

// Opens `path` read-write with foreign keys on (never creating it).
Result<storage::Connection> open_database(const std::filesystem::path& path);

Result<std::int64_t> read_user_version(storage::Connection& connection);

// Tests that move database files around tell them apart by an `app_settings` row with the key 'marker'.
// Sets that row (inserting or replacing it); a failure is recorded as a test failure.
void set_marker(const std::filesystem::path& path, std::string_view marker);
// The file's marker, or nothing when the file is missing, cannot be read or has none.
std::optional<std::string> marker_of(const std::filesystem::path& path);

}  // namespace wexlo::testing
