// The schema contract: a file's schema objects must equal, after normalising their SQL, those that the migration
// steps up to its version build in a private in-memory database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

Result<void> validate_schema_contract_version(Connection& connection, std::int64_t version);
std::string normalize_schema_sql(std::string_view sql);

}  // namespace wexlo::storage
