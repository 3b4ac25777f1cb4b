// Rows of orders, bill lines, pieces, payments and print jobs written straight into a fixture's database, for
// tests that need an order in a state the commands do not make (odd stored values, matched pieces, old rows).
//
//   wexlo::testing::OrderRow order{.id = "o-1", .order_number = "202612190001"};
//   insert_order(counter, order);
//   insert_piece(counter, {.id = "p-1", .order_id = "o-1", .item_id = "i-1", .position = 1});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/counter_fixture.h"

namespace wexlo::testing {

struct OrderRow {
  std::string id = "o-1";
  std::string order_number = "202612190001";
  std::string customer_name = "Asha Patil";
  std::string customer_phone = "9876543210";
  std::string received_at = "2026-12-19T05:00:00.000Z";
  std::optional<std::string> expected_ready_at = "2026-12-21T12:30:00.000Z";
  std::string status = "received";
  double subtotal = 0;
  double discount_amount = 0;
  double total_amount = 0;
  std::string payment_status = "unpaid";
  std::optional<std::string> trashed_at = std::nullopt;
};

struct ItemRow {
  std::string id = "i-1";
  std::string order_id = "o-1";
  std::optional<std::string> garment_id = "g-shirt";
  std::optional<std::string> service_id = "svc-wash";
  std::string item_name = "Shirt";
  std::string service_name = "Wash";
  double quantity = 1;
  double rate = 0;
  double line_total = 0;
  std::string created_at = "2026-12-19T05:00:00.000Z";
};

struct PieceRow {
  std::string id = "p-1";
  std::string order_id = "o-1";
  std::string item_id = "i-1";
  std::optional<std::string> short_id = std::nullopt;  // "<id>-tag" when not given
  std::optional<std::string> garment_id = "g-shirt";
  std::optional<std::string> service_id = "svc-wash";
  std::string garment = "Shirt";
  std::string service = "Wash";
  std::int64_t position = 1;
  std::int64_t total = 1;
  bool tagged = true;
};

struct PaymentRowData {
  std::string id = "pay-1";
  std::string order_id = "o-1";
  double amount = 0;
  std::string method = "cash";
  std::optional<std::string> reference = std::nullopt;
  std::string recorded_at = "2026-12-19T05:00:00+00:00";
  std::optional<std::string> voided_at = std::nullopt;
  std::string kind = "settlement";
};

struct PrintJobRow {
  std::string id = "j-1";
  std::string order_id = "o-1";
  std::string kind = "bill";
  std::string state = "pending";
  std::string payload_json = "{}";
  std::string created_at = "2026-12-19T05:00:00.000Z";
  std::optional<std::string> printer_id = std::nullopt;
  std::optional<std::string> os_job_id = std::nullopt;
  std::optional<std::string> last_error = std::nullopt;
  std::optional<std::string> source_job_id = std::nullopt;
  bool skipped = false;
};

// The order is created by the fixture's administrator.
void insert_order(CounterFixture& counter, const OrderRow& order);
void insert_item(CounterFixture& counter, const ItemRow& item);
void insert_piece(CounterFixture& counter, const PieceRow& piece);
// A packing or collection match of a piece, by the fixture's administrator.
void insert_match(CounterFixture& counter, const std::string& order_id, const std::string& piece_id,
                  const std::string& stage);
void insert_payment(CounterFixture& counter, const PaymentRowData& payment);
void insert_print_job(CounterFixture& counter, const PrintJobRow& job);

}  // namespace wexlo::testing
