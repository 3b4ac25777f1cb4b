// For the office tests: order rows written straight into the tables (order entry is another subsystem), with
// the few columns the customer queries read.
#pragma once

#include <optional>
#include <string>

#include "support/counter_fixture.h"

namespace wexlo::office::testing {

struct TestOrder {
  std::string id{};
  std::optional<std::string> customer_id{};
  std::string customer_phone = "9876543210";
  std::string customer_name = "Ann";
  std::string status = "received";
  double total_amount = 100;
  std::string received_at = "2026-01-05T10:00:00+00:00";
  std::optional<std::string> expected_ready_at{};
  std::string created_at = "2026-01-05T10:00:00+00:00";
  std::optional<std::string> trashed_at{};
  std::string payment_status = "unpaid";
};

// Inserts the order; its number is "B-" and the id.
inline void insert_order(wexlo::testing::CounterFixture& counter, const TestOrder& order) {
  counter.execute(
      "INSERT INTO orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
      "expected_ready_at,status,total_amount,payment_status,created_by,created_at,updated_at,origin_device_"
      "id,"
      "trashed_at) VALUES(?,?,?,?,?,'piece',?,?,?,?,?,?,?,?,'test',?)",
      order.id, "B-" + order.id, order.customer_id, order.customer_name, order.customer_phone,
      order.received_at, order.expected_ready_at, order.status, order.total_amount, order.payment_status,
      counter.admin_id(), order.created_at, order.created_at, order.trashed_at);
}

}  // namespace wexlo::office::testing
