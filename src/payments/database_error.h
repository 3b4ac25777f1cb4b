// The payments' wrapping of database-layer failures into the counter's database sentence.
#pragma once

#include "core/counter_helpers.h"
#include "core/result.h"

namespace wexlo::payments {

// `result` unchanged, or its failure as "Local counter database error: {cause}".
template <class T>
Result<T> as_db_error(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace wexlo::payments
