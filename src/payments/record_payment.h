// Recording one payment on a saved order exactly once per submission key, and the two steps of it that
// collecting an order reuses unchanged: the replay check inside the write transaction and the storing of a
// payment with its request row, status refresh and audit row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "payments/payment_input.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::payments {

inline constexpr std::string_view kKindSettlement = "settlement";
inline constexpr std::string_view kKindAdvance = "advance";

// Whether this exact request (key, order and fingerprint, compared byte for byte) was recorded already:
// true, false while the key is free, or "Payment request key was already used for a different payment."
// when a split payment holds the key or a single payment holds it for another order or another request.
// Writes nothing. Keys of order saving and of collections live in other tables and are not consulted.
Result<bool> payment_key_recorded_in_tx(const storage::PooledTransaction& transaction, std::string_view key,
                                        std::string_view order_id, std::string_view fingerprint);

// Inserts one live `payments` row (new id, amount as rupees, reference as sent or NULL, origin "counter",
// the three times `time`) and returns its id.
Result<std::string> insert_payment_row_in_tx(const storage::PooledTransaction& transaction,
                                             std::string_view actor_id, std::string_view order_id,
                                             std::string_view method,
                                             const std::optional<std::string>& reference,
                                             std::int64_t amount_minor, std::string_view kind,
                                             std::string_view time);

// Everything storing one keyed payment writes, in order: the payment row, its request row, the order's
// payment status (not cancelled) and the "payment_recorded" audit row, all at `time`. Checks neither the
// order, the balance nor the key (its callers do) and never commits. Returns the new payment's id.
Result<std::string> insert_payment_in_tx(const storage::PooledTransaction& transaction,
                                         std::string_view actor_id, std::string_view order_id,
                                         const RecordPaymentInput& input, std::string_view fingerprint,
                                         std::string_view kind, std::string_view time);

// How a keyed payment request ended when it did not fail.
enum class PaymentOutcome {
  kRecorded,  // written and committed now
  kReplayed,  // this exact request was recorded before; nothing written
};

inline constexpr std::string_view kOrderNotFound = "Order not found.";
inline constexpr std::string_view kCancelledOrderRefusesPayments =
    "Payments cannot be added to a cancelled order.";
// Every way of taking money on a saved order refuses an order in the trash with this one sentence.
inline constexpr std::string_view kTrashedOrderRefusesPayments =
    "Payments cannot be added to a trashed order.";

// The recording of counter_record_payment up to and including its commit: the session, the input checks,
// the replay check before and inside the transaction, the order checks (missing, cancelled, in the trash)
// and the balance check, and the writes. The
// command answers either outcome with the order's saved-order view.
Result<PaymentOutcome> store_payment(const storage::DatabaseState& state,
                                     const staff::CounterSession& session, std::string_view order_id,
                                     const RecordPaymentInput& input);

}  // namespace wexlo::payments
