// Builds database files at an older schema version by replaying the migration steps.
#include "support/schema_fixture.h"

#include <fmt/format.h>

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
  options.foreign_keys = false;
  auto connection = TRY(storage::Connection::open(path, options));
  {
    auto transaction = TRY(storage::Transaction::begin(connection, "BEGIN IMMEDIATE"));
    for (const storage::MigrationStep& step : storage::migration_steps()) {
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

}  // namespace wexlo::testing
