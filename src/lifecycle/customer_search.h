// The quick customer lookup of the New order screen: by part of the name when the query holds a letter,
// otherwise by the first digits of the mobile number; at most 20 customers.
#pragma once

#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

inline constexpr int kCustomerSearchLimit = 20;

// An array of {"id","name","phone","address"} objects, by name.
Result<json::Json> search_customers(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    std::string_view query);

}  // namespace wexlo::lifecycle
