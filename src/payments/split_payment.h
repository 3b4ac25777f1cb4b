// A split payment: one cash part and one UPI part taken together, recorded exactly once per submission key
// as two ordinary settlement payments plus one request row naming both. Its keys share one key space with
// single payments in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/result.h"
#include "payments/record_payment.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::payments {

struct RecordSplitPaymentInput {
  std::int64_t cash_minor = 0;
  std::int64_t upi_minor = 0;
  std::optional<std::string> reference;  // written into both rows exactly as sent
  std::string idempotency_key;

  friend bool operator==(const RecordSplitPaymentInput&, const RecordSplitPaymentInput&) = default;
};

inline json::Record<RecordSplitPaymentInput> json_record(json::Tag<RecordSplitPaymentInput>) {
  using R = RecordSplitPaymentInput;
  return json::Record<R>("RecordSplitPaymentInput")
      .field("cashMinor", &R::cash_minor)
      .field("upiMinor", &R::upi_minor)
      .field("reference", &R::reference)
      .field("idempotencyKey", &R::idempotency_key);
}

// The key, then both parts positive, then their sum within the signed 64-bit range. Reads nothing.
Result<void> validate_split_payment_input(const RecordSplitPaymentInput& input);

// The lower-case hex SHA-256 of the compact JSON array ["split",cashMinor,upiMinor,reference-or-null].
std::string split_payment_fingerprint(const RecordSplitPaymentInput& input);

// Whether this exact split (key, order and fingerprint) was recorded already; "Payment request key was
// already used for a different payment." when a single payment holds the key, or a split holds it for
// another order or request. Writes nothing.
Result<bool> split_payment_key_recorded_in_tx(const storage::PooledTransaction& transaction,
                                              std::string_view key, std::string_view order_id,
                                              std::string_view fingerprint);

// The recording of counter_record_split_payment up to and including its commit; the command answers either
// outcome with the order's saved-order view.
Result<PaymentOutcome> store_split_payment(const storage::DatabaseState& state,
                                           const staff::CounterSession& session, std::string_view order_id,
                                           const RecordSplitPaymentInput& input);

}  // namespace wexlo::payments
