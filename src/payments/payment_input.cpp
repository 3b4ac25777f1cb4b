// Checks and fingerprints of payment inputs.
#include "payments/payment_input.h"

#include <array>

#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"

namespace wexlo::payments {

bool is_payment_method(std::string_view method) {
  static constexpr std::array<std::string_view, 5> kMethods = {"cash", "upi", "card", "bank_transfer",
                                                               "other"};
  for (std::string_view word : kMethods) {
    if (method == word) return true;
  }
  return false;
}

bool is_usable_submission_key(std::string_view key) {
  // The length is taken before trimming, so a short key padded with blanks past 100 bytes is
  // refused, while " k" passes and keeps its blank.
  return key.size() <= kMaxSubmissionKeyBytes && !core::trim(key).empty();
}

Result<void> validate_payment_input(const RecordPaymentInput& input) {
  if (!is_usable_submission_key(input.idempotency_key)) return fail(std::string(kPaymentKeyRequired));
  // Zero, a negative amount and an unknown method share one message.
  if (input.amount_minor <= 0 || !is_payment_method(input.method)) {
    return fail("Enter a positive whole-paise payment and a valid method.");
  }
  return {};
}

Result<std::string> payment_fingerprint(const RecordPaymentInput& input) {
  // An array fixes the order of the values; any change to it gives the same payment another
  // fingerprint.
  json::Json hashed = json::Json::array();
  hashed.push_back(input.amount_minor);
  hashed.push_back(input.method);
  // No reference is hashed as null and an empty one as "", so the two count as different payments.
  hashed.push_back(input.reference ? json::Json(*input.reference) : json::Json(nullptr));
  return core::hex(core::sha256(json::write(hashed)));
}

}  // namespace wexlo::payments
