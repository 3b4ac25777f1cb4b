// The lifecycle commands' wrapping of database-layer failures into the counter's database sentence, and the
// order-not-found sentence they share.
#pragma once

#include <string_view>

#include "core/counter_helpers.h"
#include "core/result.h"

namespace wexlo::lifecycle {

inline constexpr std::string_view kOrderNotFound = "Order not found.";

// `result` unchanged, or its failure as "Local counter database error: {cause}".
template <class T>
Result<T> db_result(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace wexlo::lifecycle
