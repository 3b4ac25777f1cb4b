// What an order has been paid: the one rule that reads a REAL rupee column as paise, the paid sum of the live
// (not voided) payments, the pair of paid sum and order total, the recomputation of an order's payment
// status, and the payment rows that the saved-order view lists.
//
// After an order is saved, its `payment_status` is written only by refresh_payment_status_in_tx.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/pool.h"
#include "storage/sqlite.h"

namespace wexlo::payments {

// A stored rupee amount as paise: × 100 in double precision, rounded half away from zero, saturated at the
// signed 64-bit limits; NaN gives 0. (1.005 reads as 100: the product is 100.49999999999999.)
std::int64_t rupees_to_paise(double rupees);

// Paise as the stored rupee REAL, p / 100. Every whole number of paise below 2^50 in magnitude reads back
// unchanged through rupees_to_paise.
double paise_to_rupees(std::int64_t paise);

inline constexpr std::string_view kUnpaid = "unpaid";
inline constexpr std::string_view kPartiallyPaid = "partially_paid";
inline constexpr std::string_view kPaid = "paid";
inline constexpr std::string_view kOverpaid = "overpaid";

// The payment status of an order with total `total` and live paid sum `paid`, first rule wins: cancelled
// gives "unpaid"; paid above the total "overpaid" (a total of 0 included); a total of 0 "paid" with nothing
// received; paid equal to the total "paid", 1 or more "partially_paid", otherwise "unpaid". Saving an order
// and every later change of its payments or total use this one rule.
std::string_view payment_status_for(std::int64_t total, std::int64_t paid, bool cancelled);

// The sum in paise of the order's live payments (0 for none, or for an unknown order), on `connection`: the
// caller's open transaction sees its own uncommitted payments. Database failures are the counter's
// database sentence.
Result<std::int64_t> paid_amount_minor(storage::Connection& connection, std::string_view order_id);

struct PaidAndTotal {
  std::int64_t paid_minor = 0;
  std::int64_t total_minor = 0;
  friend bool operator==(const PaidAndTotal&, const PaidAndTotal&) = default;
};

// The paid sum, then the order total, each read through `pool` outside any transaction (two statements, so
// a write committing between them can show in the second only). Callers derive the balance as total − paid,
// unclamped. An unknown order is a database error.
Result<PaidAndTotal> live_payment_totals(storage::ConnectionPool& pool, std::string_view order_id);

// Recomputes the order's payment status inside the caller's write transaction, counting the payments it has
// written so far, and writes it with `time` as `updated_at`, even when the status does not change. Only
// cancelling an order passes `cancelled` true. An unknown order is a database error. Never commits.
Result<void> refresh_payment_status_in_tx(const storage::PooledTransaction& transaction,
                                          std::string_view order_id, std::string_view time, bool cancelled);

// One payment of an order as the saved-order view lists it. Only ever written as JSON.
struct PaymentRow {
  std::string id;
  std::string at;  // recorded_at as stored
  std::string method;
  std::int64_t amount_minor = 0;
  std::optional<std::string> reference;
  std::string kind;  // "advance" or "settlement"
  bool voided = false;

  friend bool operator==(const PaymentRow&, const PaymentRow&) = default;
};

inline json::Record<PaymentRow> json_record(json::Tag<PaymentRow>) {
  using R = PaymentRow;
  return json::Record<R>("PaymentRow")
      .field("id", &R::id)
      .field("at", &R::at)
      .field("method", &R::method)
      .field("amountMinor", &R::amount_minor)
      .field("reference", &R::reference)
      .field("kind", &R::kind)
      .field("voided", &R::voided);
}

// Every payment of the order, voided ones included, by recorded_at text then id, read through `pool`. One
// row that cannot be read fails the whole list.
Result<std::vector<PaymentRow>> payment_rows(storage::ConnectionPool& pool, std::string_view order_id);
// The same list on `connection`, inside whatever transaction the caller holds there.
Result<std::vector<PaymentRow>> payment_rows(storage::Connection& connection, std::string_view order_id);

}  // namespace wexlo::payments
