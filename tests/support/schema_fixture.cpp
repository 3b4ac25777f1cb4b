// Builds database files at an older schema version by replaying the migration steps.
#include "support/schema_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/migrations.h"

namespace wexlo::testing {

Result<storage::Connection> open_database(const std::filesystem::path& path) {
  storage::OpenOptions options;
  options.create = false;
  return storage::Connection::open(path, options);
}

Result<void> make_database_at_version(const std::filesystem::path& path, std::int64_t version) {
  if (std::filesystem::exists(path)) return fail(fmt::format("{} exists already", path.string()));
  storage::OpenOptions options;
  options.create = true;
  // SQLite ignores changes to foreign key enforcement inside a transaction, so it has to be off
  // before the one below begins.
  options.foreign_keys = false;
  auto connection = TRY(storage::Connection::open(path, options));
  {
    auto transaction = TRY(storage::Transaction::begin(connection, "BEGIN IMMEDIATE"));
    for (const storage::MigrationStep& step : storage::migration_steps()) {
      // Relies on the steps being listed in ascending order: for version 3, steps 1 to 3 run and
      // step 4 ends the loop.
      if (step.version > version) break;
      auto result = connection.execute_script(step.sql);
      if (!result) return fail(fmt::format("step {} failed: {}", step.description, result.error()));
    }
    TRY(connection.execute_script(fmt::format("PRAGMA user_version = {}", version)));
    TRY(transaction.commit());
  }
  return connection.execute_script("PRAGMA foreign_keys = ON");
}

Result<std::int64_t> read_user_version(storage::Connection& connection) {
  auto statement = TRY(connection.query("PRAGMA user_version"));
  if (!TRY(statement.step())) return fail("PRAGMA user_version returned no row");
  return statement.integer_at(0);
}

void set_marker(const std::filesystem::path& path, std::string_view marker) {
  auto connection = storage::Connection::open(path, {});
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_TRUE(connection) << connection.error();
  // A second call for the same file changes only the value; updated_at keeps what the first insert
  // wrote.
  auto done = connection->execute(
      "INSERT INTO app_settings(key,value,updated_at) VALUES('marker',?,'') ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value",
      marker);
  ASSERT_TRUE(done) << done.error();
}

std::optional<std::string> marker_of(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  auto connection = storage::Connection::open(path, {.read_only = true, .create = false});
  if (!connection) return std::nullopt;
  auto statement = connection->query("SELECT value FROM app_settings WHERE key='marker'");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  // The first check catches a failed step, the second a query that found no row.
  if (!row || !*row) return std::nullopt;
  return statement->text_at(0);
}

}  // namespace wexlo::testing
