// The two bill preview commands: the bill of a draft being entered, and the newest bill of a saved order
// with its live payments. Both answer the preview pages as JSON or one sentence, and write nothing.
#pragma once

#include <string>

#include "catalogue/order_input.h"
#include "commands/registry.h"
#include "core/json.h"
#include "core/result.h"

namespace wexlo::storage {
class DatabaseState;
}
namespace wexlo::staff {
class CounterSession;
}

namespace wexlo::orders {

// The newest bill job of the order that is not a reprint, with the order's live paid amount and balance.
Result<json::Json> preview_order_bill(const storage::DatabaseState& state,
                                      const staff::CounterSession& session, const std::string& order_id);

// The bill the draft would print now: priced as of this moment, "NOT SAVED YET", nothing paid.
Result<json::Json> preview_draft_bill(const storage::DatabaseState& state,
                                      const staff::CounterSession& session,
                                      const catalogue::OrderInput& input);

void register_bill_preview_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::orders
