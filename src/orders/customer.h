// The customer an order being saved or edited belongs to: the existing customer the draft names (found the
// way pricing finds it), or a new `customers` row made inside the caller's write transaction, so a failed
// save takes it away again.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/order_input.h"
#include "core/result.h"
#include "storage/pool.h"

namespace wexlo::orders {

// The device id stored on the rows order entry creates; the empty text when the setting is missing.
Result<std::string> device_id(storage::Connection& connection);

// The customer id to store on the order. The address is checked first (when it is not blank), then that a
// picked customer still exists, then the customer is looked up by id, phone and name, or created with the
// draft's trimmed name, `phone` (already normalised) and the address. A found customer without an address
// gets the draft's. `time` fills the rows' times.
Result<std::string> customer_id_for_order(const storage::PooledTransaction& transaction,
                                          const catalogue::CustomerInput& customer, std::string_view phone,
                                          std::string_view time);

}  // namespace wexlo::orders
