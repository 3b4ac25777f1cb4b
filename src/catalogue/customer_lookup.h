// Which existing customer a draft order belongs to. Pricing uses it to find a customer's own discount, and
// order entry uses the same function when it saves or edits an order, so a quote, a save and an edit always
// agree on who the customer is. It only reads, on the connection it is given.
#pragma once

#include <optional>
#include <string>

#include "catalogue/order_input.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::catalogue {

// A picked `customerId` whose stored name has the draft's name key and whose stored phone normalises to the
// draft's number is the answer as sent. Otherwise the customers stored under the normalised or the typed
// (trimmed) number are walked oldest first, and the first with the draft's name key is the answer; none
// gives nullopt. A phone that does not normalise (the draft's, or the picked customer's stored one once the
// names match) fails with the phone sentence; a database failure with the database sentence.
Result<std::optional<std::string>> resolve_customer_id(storage::Connection& connection,
                                                       const CustomerInput& customer);

}  // namespace wexlo::catalogue
