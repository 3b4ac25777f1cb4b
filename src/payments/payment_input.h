// The two records in which a payment reaches the counter (an advance sent with a new order, and a payment on
// a saved order with its submission key), the method words, the checks a keyed payment must pass before
// anything is read or written, and the fingerprint that binds a submission key to what was asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/result.h"

namespace wexlo::payments {

// The five method words an input may carry, compared exactly (case and blanks matter). Older rows may also
// hold "credit", which no input accepts.
bool is_payment_method(std::string_view method);

// The longest submission key, in UTF-8 bytes as sent.
inline constexpr std::size_t kMaxSubmissionKeyBytes = 100;

// A key is usable when it holds something besides White_Space and is at most 100 bytes as sent. It is never
// trimmed for storage or comparison: a leading blank makes another key.
bool is_usable_submission_key(std::string_view key);

// An advance paid together with a new order. Order saving checks it with rules of its own.
struct PaymentInput {
  std::int64_t amount_minor = 0;
  std::string method;
  std::optional<std::string> reference;  // as sent, never trimmed; absent and null both mean none

  friend bool operator==(const PaymentInput&, const PaymentInput&) = default;
};

// Written as {"amountMinor":..,"method":..,"reference":..}, reference null when there is none.
inline json::Record<PaymentInput> json_record(json::Tag<PaymentInput>) {
  using R = PaymentInput;
  return json::Record<R>("PaymentInput")
      .field("amountMinor", &R::amount_minor)
      .field("method", &R::method)
      .field("reference", &R::reference);
}

// A payment on a saved order, with the client's submission key.
struct RecordPaymentInput {
  std::int64_t amount_minor = 0;
  std::string method;
  std::optional<std::string> reference;
  std::string idempotency_key;

  friend bool operator==(const RecordPaymentInput&, const RecordPaymentInput&) = default;
};

inline json::Record<RecordPaymentInput> json_record(json::Tag<RecordPaymentInput>) {
  using R = RecordPaymentInput;
  return json::Record<R>("RecordPaymentInput")
      .field("amountMinor", &R::amount_minor)
      .field("method", &R::method)
      .field("reference", &R::reference)
      .field("idempotencyKey", &R::idempotency_key);
}

inline constexpr std::string_view kPaymentKeyRequired = "A payment submission key is required.";
inline constexpr std::string_view kKeyUsedForDifferentPayment =
    "Payment request key was already used for a different payment.";

// The checks of a keyed payment, first failure wins: the key, then a positive amount with a known method.
// The reference is not looked at. Reads nothing.
Result<void> validate_payment_input(const RecordPaymentInput& input);

// The lower-case hex SHA-256 of the compact JSON array [amountMinor,"method",reference-or-null], on the
// record exactly as sent. Neither the key nor the order is part of it.
Result<std::string> payment_fingerprint(const RecordPaymentInput& input);

}  // namespace wexlo::payments
