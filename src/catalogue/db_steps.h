// A database step's failure turned into the counter's database sentence, for code that runs many statements
// in a row: `TRY(db(transaction->execute(...)))`.
#pragma once

#include "core/counter_helpers.h"
#include "core/result.h"

namespace wexlo::catalogue {

template <class T>
Result<T> db(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace wexlo::catalogue
