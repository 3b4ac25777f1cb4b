// The payment commands: a single payment, a cash plus UPI split payment and a void, each answering with the
// order's saved-order view.
#pragma once

#include <string_view>

#include "commands/registry.h"
#include "core/result.h"
#include "orders/saved_order.h"
#include "payments/payment_input.h"
#include "payments/split_payment.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::payments {

// counter_record_payment: records the payment once per key (a repeat answers without writing) and answers
// with the order as it now stands.
Result<orders::SavedOrder> record_payment(const storage::DatabaseState& state,
                                          const staff::CounterSession& session, std::string_view order_id,
                                          const RecordPaymentInput& input);

// counter_record_split_payment.
Result<orders::SavedOrder> record_split_payment(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                std::string_view order_id,
                                                const RecordSplitPaymentInput& input);

// counter_void_payment.
Result<orders::SavedOrder> void_payment(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, std::string_view order_id,
                                        std::string_view payment_id, std::string_view reason);

void register_commands(commands::CommandRegistry& registry);

}  // namespace wexlo::payments
