// The migration routine: refuses files that are too new, checks a file before and after it is touched, runs
// the pending steps in one write transaction and makes sure the installation has a device identifier.
#include "storage/migrations.h"

#include <fmt/format.h>

#include <string>

#include "storage/migration_step_sql.h"
#include "storage/validation.h"

namespace wexlo::storage {

std::span<const MigrationStep> migration_steps() {
  static const MigrationStep kSteps[] = {
      {migration_step_01_sql(), 1, "v1 local database"},
      {migration_step_02_sql(), 2, "v2 counter"},
      {migration_step_03_sql(), 3, "v3 default rate card"},
      {migration_step_04_sql(), 4, "v4 advance payments, daily bills and tags"},
      {migration_step_05_sql(), 5, "v5 order trash"},
      {migration_step_06_sql(), 6, "v6 simplified rate card"},
      {migration_step_07_sql(), 7, "v7 trash requests"},
      {migration_step_08_sql(), 8, "v8 wash only and wash + press"},
      {migration_step_09_sql(), 9, "v9 custom services"},
      {migration_step_10_sql(), 10, "v10 split payments"},
      {migration_step_11_sql(), 11, "v11 catalogue pictures"},
      {migration_step_12_sql(), 12, "v12 print choices"},
  };
  return kSteps;
}

std::string unsupported_schema_version_message(std::int64_t version) {
  return fmt::format(
      "The local database uses unsupported schema version {}. This app supports versions up to {}; install "
      "the "
      "latest version of the app.",
      version, kLatestSchemaVersion);
}

Result<bool> table_exists(Connection& connection, std::string_view name) {
  auto count = [&]() -> Result<std::int64_t> {
    auto statement =
        TRY(connection.query("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", name));
    if (!TRY(statement.step())) return fail("the table count returned no row");
    return statement.integer_at(0);
  }();
  if (!count) return fail(fmt::format("Could not inspect table {}: {}", name, count.error()));
  return *count > 0;
}

Result<std::int64_t> detect_applied_version(Connection& connection, std::int64_t version) {
  // The database layer keeps no migration bookkeeping table of its own, so only SQLite's tables are left out.
  auto tables = [&]() -> Result<std::int64_t> {
    auto statement = TRY(connection.query(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
    if (!TRY(statement.step())) return fail("the table count returned no row");
    return statement.integer_at(0);
  }();
  if (!tables) return fail(fmt::format("Could not inspect the local schema: {}", tables.error()));
  if (*tables == 0) return std::int64_t{0};
  if (version >= 2) return version;
  // The first design kept no version; its successor is recognised by the counter's account table.
  return TRY(table_exists(connection, "counter_accounts")) ? std::int64_t{2} : std::int64_t{1};
}

Result<void> set_foreign_keys(Connection& connection, bool enabled) {
  auto result = connection.execute_script(enabled ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  if (!result) return fail(fmt::format("Could not change foreign-key checking: {}", result.error()));
  return {};
}

namespace {

Result<std::int64_t> read_user_version(Connection& connection) {
  auto statement = TRY(connection.query("PRAGMA user_version"));
  if (!TRY(statement.step())) return fail("PRAGMA user_version returned no row");
  return statement.integer_at(0);
}

// The checks of a file before anything is changed, chosen by the version that is taken as applied.
Result<void> check_existing(Connection& connection, std::int64_t applied, IntegrityChecks integrity) {
  if (applied == 1) {
    TRY(validate_v1_schema(connection));
  } else if (applied >= 2) {
    TRY(validate_schema(connection, applied));
  }
  if (integrity == IntegrityChecks::kAlreadyPassed) return {};
  return validate_integrity_and_foreign_keys(connection);
}

// Runs the steps above `applied` and records the latest version, all inside the caller's transaction.
Result<void> run_pending_steps(Connection& connection, std::int64_t applied) {
  for (const MigrationStep& step : migration_steps()) {
    if (step.version <= applied) continue;
    auto result = connection.execute_script(step.sql);
    if (!result) return fail(fmt::format("The {} migration failed: {}", step.description, result.error()));
  }
  auto recorded = connection.execute_script(fmt::format("PRAGMA user_version = {}", kLatestSchemaVersion));
  if (!recorded) return fail(fmt::format("Could not record the schema version: {}", recorded.error()));
  return {};
}

// Either every pending step and the new version are committed, or the file keeps what it had.
Result<void> migrate_schema(Connection& connection, std::int64_t applied) {
  auto transaction = Transaction::begin(connection, "BEGIN IMMEDIATE");
  if (!transaction) return fail(fmt::format("Could not begin the schema migration: {}", transaction.error()));
  auto walked = run_pending_steps(connection, applied);
  if (!walked) {
    auto rolled_back = transaction->rollback();
    if (!rolled_back) {
      return fail(fmt::format("{} The schema migration rollback also failed: {}", walked.error(),
                              rolled_back.error()));
    }
    return walked;
  }
  // A failed commit leaves the transaction open; dropping it rolls it back.
  auto committed = transaction->commit();
  if (!committed) return fail(fmt::format("Could not commit the schema migration: {}", committed.error()));
  TRY(validate_schema(connection, kLatestSchemaVersion));
  return validate_integrity_and_foreign_keys(connection);
}

// True when it wrote a new identifier.
Result<bool> ensure_device_id(Connection& connection) {
  auto inserted = connection.execute(
      "INSERT OR IGNORE INTO app_settings (key, value, updated_at) VALUES ('device_id', "
      "lower(hex(randomblob(16))), "
      "CURRENT_TIMESTAMP)");
  if (!inserted) return fail(fmt::format("Could not initialize the device identifier: {}", inserted.error()));
  const bool added = connection.changes() > 0;
  auto repaired = connection.execute(
      "UPDATE app_settings SET value = lower(hex(randomblob(16))), updated_at = CURRENT_TIMESTAMP WHERE key "
      "= "
      "'device_id' AND trim(value) = ''");
  if (!repaired) return fail(fmt::format("Could not repair the device identifier: {}", repaired.error()));
  return added || connection.changes() > 0;
}

}  // namespace

Result<bool> initialize_schema(ConnectionPool& pool, bool existing, IntegrityChecks before) {
  auto lease = pool.acquire();
  if (!lease) return fail(fmt::format("Could not inspect the local database: {}", lease.error()));
  Connection& connection = lease->connection();

  auto version = read_user_version(connection);
  if (!version) return fail(fmt::format("Could not read the local schema version: {}", version.error()));
  // Read as unsigned, every negative version is as unknown as one above the latest.
  if (static_cast<std::uint64_t>(*version) > static_cast<std::uint64_t>(kLatestSchemaVersion)) {
    return fail(unsupported_schema_version_message(*version));
  }

  std::int64_t applied = 0;
  if (existing) applied = TRY(detect_applied_version(connection, *version));
  TRY(check_existing(connection, applied, before));

  const bool migrated_any = applied < kLatestSchemaVersion;
  if (migrated_any) {
    // SQLite ignores the foreign-key switch inside a transaction, so it is thrown before the migration begins
    // and restored after it has ended, whatever its outcome.
    const bool keys_off = applied < kLastTableRebuildStep;
    if (keys_off) TRY(set_foreign_keys(connection, false));
    auto migrated = migrate_schema(connection, applied);
    if (keys_off) {
      auto restored = set_foreign_keys(connection, true);
      if (migrated && !restored) return fail(std::move(restored).error());
    }
    if (!migrated) return fail(std::move(migrated).error());
  }

  const bool wrote_device_id = TRY(ensure_device_id(connection));
  return migrated_any || wrote_device_id;
}

}  // namespace wexlo::storage
