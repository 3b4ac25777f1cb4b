// Validation of a database file: the schema version, required tables, columns and foreign keys, the schema
// contract, and SQLite's integrity and foreign-key checks. Read-only; success or one sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/pool.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

struct TableRequirement {
  std::string_view table;
  std::vector<std::string_view> columns;
};

struct ForeignKeyRequirement {
  std::string_view table;
  std::string_view referenced_table;
  std::string_view column;
  std::string_view on_delete;  // as PRAGMA foreign_key_list reports it: "CASCADE", "SET NULL", "NO ACTION"
};

// Whether validation runs SQLite's integrity and foreign-key checks. They are skipped only where the very
// same file, unchanged since, has just passed them (start-up, after a schema set-up that changed nothing);
// on a large file they are nearly all of validation's time.
enum class IntegrityChecks { kRun, kAlreadyPassed };

// Validates the file at `path` through a read-only pool of its own (never creating the file), closed again
// before returning, so no connection to the file outlives the call. The integrity and foreign-key checks
// run side by side on two connections. A file that passed the full validation in this process and has not
// changed since (the same file, size and change time, and the same of its write-ahead log) is not
// validated again: a restore's staged file, its recovery snapshot and the installed file are each checked
// once per start. A new process remembers nothing.
Result<void> validate_database(const std::filesystem::path& path,
                               IntegrityChecks integrity = IntegrityChecks::kRun);
// True when the file at `path` passed the full validation in this process and has not changed since.
bool already_validated(const std::filesystem::path& path);
// Validates the database behind `pool` on one of its connections, held for the whole run; the pool stays
// open.
Result<void> validate_database_pool(ConnectionPool& pool, IntegrityChecks integrity = IntegrityChecks::kRun);
// The table, column and contract checks of a first-version file.
Result<void> validate_v1_schema(Connection& connection);
// The table, column, foreign-key and contract checks of a file of `version` (2 to the latest).
Result<void> validate_schema(Connection& connection, std::int64_t version);
Result<void> require_tables_and_columns(Connection& connection,
                                        std::span<const TableRequirement> requirements);
Result<void> require_foreign_keys(Connection& connection,
                                  std::span<const ForeignKeyRequirement> requirements);
// SQLite's integrity check (exactly one row "ok") and its foreign-key check of the stored rows, side by side
// on a second read-only connection to the same file when there is one.
Result<void> validate_integrity_and_foreign_keys(Connection& connection);

// Tests only: called with the checked file's name each time the integrity and foreign-key checks start.
void set_full_check_hook_for_testing(std::function<void(std::string_view file)> hook);

}  // namespace wexlo::storage
