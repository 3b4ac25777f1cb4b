// Small helpers the office commands share for talking to the database: every failure of the database layer
// becomes the counter's database error sentence, and reading all rows of a statement through a mapper.
#pragma once

#include <utility>
#include <vector>

#include "core/counter_helpers.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::office {

// `result` unchanged, or its failure as "Local counter database error: {cause}". Only for results of the
// database layer, whose errors are raw causes.
template <class T>
Result<T> db(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

// Every remaining row of `statement`, each turned into a record by `map` (whose failure is already a
// sentence).
template <class Map>
auto read_all(storage::Statement& statement, Map map)
    -> Result<std::vector<typename std::invoke_result_t<Map, storage::Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map, storage::Statement&>::value_type> rows;
  while (TRY(db(statement.step()))) rows.push_back(TRY(map(statement)));
  return rows;
}

}  // namespace wexlo::office
