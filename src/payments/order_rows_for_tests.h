// Test helpers of the payment tests: order and payment rows written with plain SQL on the fixture's fresh
// database, so payments can be tested without going through order entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payments/totals.h"
#include "support/counter_fixture.h"

namespace wexlo::payments::testing {

// The defaults make a received, unpaid order that isn't trashed, so a test sets only what it is
// about.
struct OrderRowSpec {
  std::string id = "order-1";
  // Rupees, as the column holds them, while the commands speak paise: 1000.0 here is 100000 there.
  double total_rupees = 1000.0;
  std::string status = "received";
  std::optional<std::string> trashed_at{};
  // Written as given and not worked out from payments, so a test can also store a status that
  // doesn't match them.
  std::string payment_status = "unpaid";
};

// The total also fills the subtotal, so the order has no discount. Its number is built from the
// id, which gives orders with different ids different numbers.
inline void insert_order(wexlo::testing::CounterFixture& counter, const OrderRowSpec& spec) {
  counter.execute(
      "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
      "expected_ready_at,status,total_amount,subtotal,payment_status,created_by,created_at,updated_at,"
      "origin_device_id,trashed_at) VALUES(?,?,'Meera','9876543210','piece','2026-02-01T08:00:00.000Z',"
      "'2026-02-03T08:00:00.000Z',?,?,?,?,?,'2026-02-01T08:00:00.000Z','2026-02-01T08:00:00.000Z','dev',?)",
      spec.id, "B-" + spec.id, spec.status, spec.total_rupees, spec.total_rupees, spec.payment_status,
      counter.admin_id(), spec.trashed_at);
}

// The short form for a plain unpaid order; it hands the id back for use in later calls.
inline std::string insert_order(wexlo::testing::CounterFixture& counter, std::string id,
                                double total_rupees) {
  OrderRowSpec spec;
  spec.id = std::move(id);
  spec.total_rupees = total_rupees;
  insert_order(counter, spec);
  return spec.id;
}

// The id has no default, because each row needs its own.
struct PaymentRowSpec {
  std::string id;
  std::string order_id = "order-1";
  double amount_rupees = 100.0;
  std::string method = "cash";
  std::optional<std::string> reference{};
  std::string recorded_at = "2026-02-01T09:00:00+00:00";
  std::string kind = "settlement";
  std::optional<std::string> voided_at{};
};

// Writes the payment row alone: the order's payment_status stays as it was, and no submission key
// is stored. The recording time also serves as created_at and updated_at.
inline void insert_payment(wexlo::testing::CounterFixture& counter, const PaymentRowSpec& spec) {
  counter.execute(
      "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,voided_at,"
      "created_at,updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,'counter',?)",
      spec.id, spec.order_id, spec.amount_rupees, spec.method, spec.reference, spec.recorded_at,
      counter.admin_id(), spec.voided_at, spec.recorded_at, spec.recorded_at, spec.kind);
}

inline std::string payment_status(wexlo::testing::CounterFixture& counter, std::string_view order_id) {
  return counter.text("SELECT payment_status FROM orders WHERE id=?", order_id).value_or("<none>");
}

}  // namespace wexlo::payments::testing
