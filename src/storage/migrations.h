// The numbered migration steps that create and upgrade the schema, and the routine that brings a file to the
// latest version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/pool.h"
#include "storage/sqlite.h"
#include "storage/validation.h"

namespace wexlo::storage {

struct MigrationStep {
  std::string_view sql;  // a script of several statements
  std::int64_t version;
  std::string_view description;
};

// The twelve steps in ascending version order. A released step never changes: the schema contract check
// compares every file with what these steps build.
std::span<const MigrationStep> migration_steps();

inline constexpr std::int64_t kLastTableRebuildStep = 9;
inline constexpr std::int64_t kLatestSchemaVersion = 12;

// Creates or upgrades the schema of the file behind `pool` (a pool of its own with one connection) and makes
// sure of the device identifier. `existing` tells whether the file existed before the pool opened it. Before
// anything is changed it runs SQLite's integrity and foreign-key checks on the file. True when it changed the
// file (created or upgraded the schema, or wrote the device identifier); false when the file was left exactly
// as it was, so those two checks already hold for it as it stands. `before` kAlreadyPassed skips the two
// checks before the change, for a file that this process has just validated unchanged.
Result<bool> initialize_schema(ConnectionPool& pool, bool existing,
                               IntegrityChecks before = IntegrityChecks::kRun);

// "The local database uses unsupported schema version {}. ..." for a file whose version this build cannot
// use; the validation of files gives the same sentence.
std::string unsupported_schema_version_message(std::int64_t version);

Result<std::int64_t> detect_applied_version(Connection& connection, std::int64_t version);
Result<bool> table_exists(Connection& connection, std::string_view name);
Result<void> set_foreign_keys(Connection& connection, bool enabled);

}  // namespace wexlo::storage
