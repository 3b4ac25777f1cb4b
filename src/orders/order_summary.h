// One row of an order list: enough of an order to show it, find it again and see what is owed. The list's
// own statement computes every value; order_summary only reads one result row of it into the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::orders {

struct OrderSummary {
  std::string id;
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::string status;
  std::string received_at;
  std::optional<std::string> promised_at;
  std::int64_t total_minor = 0;
  std::int64_t paid_minor = 0;
  std::int64_t balance_minor = 0;
  std::uint32_t piece_count = 0;
  std::string payment_status;
  bool overdue = false;
  std::int64_t untagged_count = 0;
  std::optional<std::string> match_reason;
  std::string items_text;
  std::uint32_t handed_over_count = 0;

  friend bool operator==(const OrderSummary&, const OrderSummary&) = default;
};

inline json::Record<OrderSummary> json_record(json::Tag<OrderSummary>) {
  using R = OrderSummary;
  return json::Record<R>("OrderSummary")
      .field("id", &R::id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("status", &R::status)
      .field("receivedAt", &R::received_at)
      .field("promisedAt", &R::promised_at)
      .field("totalMinor", &R::total_minor)
      .field("paidMinor", &R::paid_minor)
      .field("balanceMinor", &R::balance_minor)
      .field("pieceCount", &R::piece_count)
      .field("paymentStatus", &R::payment_status)
      .field("overdue", &R::overdue)
      .field("untaggedCount", &R::untagged_count)
      .field("matchReason", &R::match_reason)
      .field("itemsText", &R::items_text)
      .field("handedOverCount", &R::handed_over_count);
}

// The current row of `row`, read by column name: `overdue`, `id`, `order_number`, `customer_name`,
// `customer_phone`, `status`, `received_at`, `expected_ready_at` (may be null), `total_minor`,
// `paid_minor`, `balance_minor`, `piece_count`, `payment_status`, `untagged_count`, `match_reason` (may be
// null), `items_text` and `handed_over_count`. `overdue` is true exactly when the column holds 1. A missing
// column, an unexpected null or a value of another type (or a count outside 0 to 2^32 - 1) is the database
// error sentence.
Result<OrderSummary> order_summary(const storage::Statement& row);

}  // namespace wexlo::orders
