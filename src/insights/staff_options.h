// The staff choice of the sales screens: every account that took an order or recorded a payment.
#pragma once

#include <string>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::insights {

struct StaffOption {
  std::string id;
  std::string full_name;
};

inline json::Record<StaffOption> json_record(json::Tag<StaffOption>) {
  using R = StaffOption;
  return json::Record<R>("StaffOption").field("id", &R::id).field("fullName", &R::full_name);
}

// counter_sales_staff_options.
Result<std::vector<StaffOption>> sales_staff_options(const storage::DatabaseState& state,
                                                     const staff::CounterSession& session);

}  // namespace wexlo::insights
