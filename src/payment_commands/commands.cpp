// The payment commands and their answers.
#include "payment_commands/commands.h"

#include "payments/record_payment.h"
#include "payments/void_payment.h"

namespace wexlo::payments {
namespace {

using commands::CommandContext;

// The view read after the change (or the replay) has ended its transaction. A failure here comes after a
// commit: the payment stands, and resending the same request answers as a replay.
Result<orders::SavedOrder> saved_order(const storage::DatabaseState& state, std::string_view order_id) {
  // TRY ends the function with the read's own failure, so a database error keeps its message and
  // isn't mistaken for a missing order.
  std::optional<orders::SavedOrder> order = TRY(orders::get_saved(state, order_id));
  // An empty optional is a read that worked but found no order under this id, and only here does
  // it become a failure.
  if (!order) return fail(std::string(kOrderNotFound));
  return std::move(*order);
}

}  // namespace

// Storing comes first, and a refusal leaves through TRY before anything is read back.
Result<orders::SavedOrder> record_payment(const storage::DatabaseState& state,
                                          const staff::CounterSession& session, std::string_view order_id,
                                          const RecordPaymentInput& input) {
  // The stored result is dropped on purpose: a fresh payment and a replay both go on to the same
  // read, so a repeat shows later payments and voids too, not the answer first given.
  TRY(store_payment(state, session, order_id, input));
  return saved_order(state, order_id);
}

Result<orders::SavedOrder> record_split_payment(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                std::string_view order_id,
                                                const RecordSplitPaymentInput& input) {
  TRY(store_split_payment(state, session, order_id, input));
  return saved_order(state, order_id);
}

Result<orders::SavedOrder> void_payment(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, std::string_view order_id,
                                        std::string_view payment_id, std::string_view reason) {
  // The void has to be finished before the read below, or the view would still count the voided
  // payment.
  TRY(store_void(state, session, order_id, payment_id, reason));
  return saved_order(state, order_id);
}

// The names in each list pair by position with the handler's parameters after the context, so both
// must be changed together.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_record_payment", {"orderId", "input"},
               [](const CommandContext& context, std::string order_id,
                  RecordPaymentInput input) -> Result<json::Json> {
                 // The handler owns its decoded strings, which keeps the string_view taken by
                 // record_payment valid for the whole call.
                 return json::encode(TRY(record_payment(context.database, context.session, order_id, input)));
               });
  registry.add(
      "counter_record_split_payment", {"orderId", "input"},
      [](const CommandContext& context, std::string order_id,
         RecordSplitPaymentInput input) -> Result<json::Json> {
        return json::encode(TRY(record_split_payment(context.database, context.session, order_id, input)));
      });
  // All three arguments are strings, so swapping two names here would still compile and would send
  // the wrong value to the void.
  registry.add("counter_void_payment", {"orderId", "paymentId", "reason"},
               [](const CommandContext& context, std::string order_id, std::string payment_id,
                  std::string reason) -> Result<json::Json> {
                 return json::encode(
                     TRY(void_payment(context.database, context.session, order_id, payment_id, reason)));
               });
}

}  // namespace wexlo::payments
