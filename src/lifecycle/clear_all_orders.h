// Emptying the order book: every order with all that hangs on it, every customer and customer discount rule,
// and the per-day bill number counters, after a verified backup taken just before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/registry.h"
#include "core/json.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::lifecycle {

struct ClearedOrders {
  std::int64_t orders = 0;
  std::int64_t customers = 0;
  std::string backup_path;
};
json::Json to_json(const ClearedOrders& cleared);

// Administrator only; `confirmation`, trimmed, must be exactly "CLEAR". The writer connection is held from
// the backup's snapshot through the clearing, so no write can fall between the two.
Result<ClearedOrders> clear_all_orders(const storage::DatabaseState& state,
                                       const staff::CounterSession& session, std::string_view confirmation);

// Registers counter_clear_all_orders.
void register_clear_all_orders(commands::CommandRegistry& registry);

}  // namespace wexlo::lifecycle
