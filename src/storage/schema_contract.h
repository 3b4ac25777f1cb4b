// The schema contract: a file's schema objects (tables, indexes, views, triggers) must equal, after
// normalising their SQL, those that the migration steps up to its version build in a private in-memory
// database.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

// Schema object key ("table:orders", type and name lower-cased in ASCII) to its normalised definition, in
// plain byte order of the keys.
using SchemaObjectDefinitions = std::map<std::string, std::string>;

// Checks the database behind `connection` (only read) against what the migration steps up to `version` build.
Result<void> validate_schema_contract_version(Connection& connection, std::int64_t version);
// The same check against an explicit list of steps, walked in list order.
Result<void> validate_schema_contract_version(Connection& connection, std::int64_t version,
                                              std::span<const MigrationStep> steps);

// Reads every schema object of the database behind `connection`, leaving out SQLite's own ("sqlite_...").
Result<SchemaObjectDefinitions> schema_object_definitions(Connection& connection);

// The canonical text of one SQL definition: whitespace and comments dropped, words lower-cased, literals and
// quoted names tagged so that they never compare equal to bare words. Never fails.
std::string normalize_schema_sql(std::string_view sql);

}  // namespace wexlo::storage
