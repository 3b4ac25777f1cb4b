// One result row as a JSON object keyed by column name, for commands that hand rows to the interface as
// they are.
#pragma once

#include <nlohmann/json.hpp>

#include "storage/sqlite.h"

namespace wexlo::storage {

// NULL gives null, a TEXT value a string, any other value a signed 64-bit integer. Members are in ascending
// order of name (nlohmann::json keeps its keys sorted).
nlohmann::json row_value(const Statement& row);

}  // namespace wexlo::storage
