// The records of a save request and of a bill edit, built on the draft order records the quote reads, and
// the fingerprint that binds a save's submission key to its request. The draft's own keys (`customer`,
// `items`, `manualDiscountMinor`) stand at the top level of both requests; they are read only after the
// request's own keys, so a missing submission key is reported before any fault in the draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/order_input.h"
#include "catalogue/quote.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "payments/payment_input.h"

namespace wexlo::orders {

// Whether the pieces of one garment-and-service pair get printed tags.
struct TagChoice {
  std::string garment_id;
  std::string service_id;
  bool tagged = false;
  friend bool operator==(const TagChoice&, const TagChoice&) = default;
};

inline json::Record<TagChoice> json_record(json::Tag<TagChoice>) {
  using R = TagChoice;
  return json::Record<R>("TagChoice")
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("tagged", &R::tagged);
}

// The cashier's print choices for a new order.
struct PrintPreferences {
  bool print_bill = true;
  std::vector<TagChoice> tags;
  friend bool operator==(const PrintPreferences&, const PrintPreferences&) = default;
};

inline json::Record<PrintPreferences> json_record(json::Tag<PrintPreferences>) {
  using R = PrintPreferences;
  return json::Record<R>("PrintPreferences").field("printBill", &R::print_bill).field("tags", &R::tags);
}

// A save request: the draft, the client's submission key, an optional advance, the quote the cashier
// reviewed and the print choices.
struct SaveInput {
  catalogue::OrderInput order;
  std::string idempotency_key;  // as sent, never trimmed
  std::optional<payments::PaymentInput> payment;
  catalogue::Quote reviewed_quote;
  std::optional<PrintPreferences> print_preferences;
  friend bool operator==(const SaveInput&, const SaveInput&) = default;
};

// Written compactly in the order customer, items, manualDiscountMinor (when present), idempotencyKey,
// payment (null when absent), reviewedQuote, printPreferences (left out when absent): the fingerprint's
// bytes.
inline json::Record<SaveInput> json_record(json::Tag<SaveInput>) {
  using R = SaveInput;
  return json::Record<R>("SaveInput")
      .flatten(&R::order)
      .field("idempotencyKey", &R::idempotency_key)
      .field("payment", &R::payment)
      .field("reviewedQuote", &R::reviewed_quote)
      .field("printPreferences", &R::print_preferences, json::kOmitWhenAbsent);
}

// A request to change a saved bill.
struct EditOrderInput {
  catalogue::OrderInput order;
  std::string reason;
  std::int64_t reviewed_total_minor = 0;
  friend bool operator==(const EditOrderInput&, const EditOrderInput&) = default;
};

inline json::Record<EditOrderInput> json_record(json::Tag<EditOrderInput>) {
  using R = EditOrderInput;
  return json::Record<R>("EditOrderInput")
      .flatten(&R::order)
      .field("reason", &R::reason)
      .field("reviewedTotalMinor", &R::reviewed_total_minor);
}

// The compact JSON form of a save request, byte for byte as it is hashed.
std::string compact_json(const SaveInput& input);

// The lower-case hex SHA-256 of the compact form, the key included.
Result<std::string> submission_hash(const SaveInput& input);

}  // namespace wexlo::orders
