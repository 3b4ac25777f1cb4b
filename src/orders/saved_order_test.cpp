/*
 * Runs the counter_get_order command against a fixture database and checks the JSON that comes
 * back. Rows go in with amounts in rupees, while the answer carries paise, so 225 becomes 22500.
 * Because the view is built afresh on each call, a test can change rows between two calls and see
 * the difference. One test hooks SQLite's statement trace to commit a payment while a view is half
 * read. The others cover refunds, rounding, missing values and the answers for an unknown order or
 * no login.
 */
#include "orders/saved_order.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::orders {
namespace {

using testing::CounterFixture;
using testing::insert_item;
using testing::insert_order;
using testing::insert_payment;
using testing::insert_piece;
using testing::insert_print_job;

json::Json get_order(CounterFixture& counter, const std::string& id = "o-1") {
  return counter.ok("counter_get_order", {{"orderId", id}});
}

// Commits a payment from another connection the first time one of the pooled connections starts reading the
// order's payments, so it lands between the view's first statement and its payment rows.
struct PaymentInTheMiddle {
  // Both strings are read when the trace fires, not when it is installed, so they must be set
  // before the first watched read.
  std::filesystem::path file;
  std::string actor;
  // Limits the hook to one insert, since later reads run the same SQL, and lets the test prove
  // that the hook was reached at all.
  bool done = false;

  // For SQLITE_TRACE_STMT, SQLite passes the pointer given at registration as the context and the
  // prepared statement that is about to run as the third argument.
  static int traced(unsigned, void* context, void* statement, void*) {
    auto* self = static_cast<PaymentInTheMiddle*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // Matching is on the SQL text. If the payment query is reworded so that this fragment is gone,
    // the flag stays false and the test stops at its assertion on it.
    if (self->done || sql == nullptr || std::strstr(sql, "FROM payments WHERE order_id") == nullptr) return 0;
    self->done = true;
    // A separate connection is needed so that the payment commits outside the transaction that is
    // being read. It carries no trace, so its own statements do not re-enter this function.
    auto other = storage::Connection::open(self->file, storage::OpenOptions{});
    if (!other) return 0;
    (void)other->execute_script("BEGIN");
    (void)other->execute(
        "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
        "origin_device_id) VALUES('pay-late','o-1',225,'cash','2026-12-19T07:00:00+00:00',?,"
        "'2026-12-19T07:00:00+00:00','2026-12-19T07:00:00+00:00','counter')",
        self->actor);
    (void)other->execute("UPDATE orders SET payment_status='paid' WHERE id='o-1'");
    (void)other->execute_script("COMMIT");
    return 0;
  }

  // Puts the trace on every connection either pool lends now.
  void watch(storage::ConnectionPool& pool, std::size_t connections) {
    // The leases are kept until the loop ends, so each round gets a different connection. The
    // trace belongs to the SQLite handle and stays on it after the lease goes back to the pool.
    std::vector<storage::PooledConnection> held;
    for (std::size_t i = 0; i < connections; ++i) {
      auto lease = pool.acquire();
      ASSERT_TRUE(lease) << lease.error();
      sqlite3_trace_v2(lease->connection().handle(), SQLITE_TRACE_STMT, &traced, this);
      held.push_back(std::move(*lease));
    }
  }
};

// The order row is read before the payment lands, so "unpaid" alone would prove little. The empty
// payment list and the zero paid amount show the single snapshot: without it, the first answer
// would pair "unpaid" with 22500 paid.
TEST(GetOrder, TheWholeViewShowsOneCommit) {
  PaymentInTheMiddle late;  // outlives the connections it watches
  CounterFixture counter;
  insert_order(counter, {.total_amount = 225});
  late.file = counter.database_path();
  late.actor = counter.admin_id();
  // Both pools are watched so that the hook fires whichever one serves the read.
  late.watch(*counter.state().writer_pool().value(), 1);
  late.watch(*counter.state().reader_pool().value(), 4);

  const json::Json before = get_order(counter);
  ASSERT_TRUE(late.done);
  EXPECT_EQ(before["paymentStatus"], "unpaid");
  EXPECT_EQ(before["paidMinor"], 0);
  EXPECT_EQ(before["payments"].size(), 0u);
  const json::Json after = get_order(counter);
  EXPECT_EQ(after["paymentStatus"], "paid");
  EXPECT_EQ(after["paidMinor"], 22500);
}

TEST(GetOrder, UnknownOrderIsNull) {
  CounterFixture counter;
  EXPECT_EQ(counter.call("counter_get_order", {{"orderId", "nope"}}).value(), "null");
}

// The order does not exist here either, yet the answer is the login sentence rather than null, so
// the login check wins over the lookup.
TEST(GetOrder, NeedsSomebodySignedIn) {
  CounterFixture counter({.set_up_admin = false});
  EXPECT_EQ(counter.error("counter_get_order", {{"orderId", "o-1"}}),
            "Log in before using the local counter.");
}

// Comparing the raw text pins the key order of json_record and shows that nulls, zeros and empty
// lists are written out. The order is in the trash and must still be shown.
TEST(GetOrder, EmptyOrderWritesEveryKeyInOrder) {
  CounterFixture counter;
  insert_order(counter, {.subtotal = 250,
                         .discount_amount = 25,
                         .total_amount = 225,
                         .trashed_at = "2026-12-20T00:00:00.000Z"});
  EXPECT_EQ(
      counter.call("counter_get_order", {{"orderId", "o-1"}}).value(),
      "{\"orderId\":\"o-1\",\"orderNumber\":\"202612190001\",\"customerName\":\"Asha Patil\","
      "\"customerPhone\":\"9876543210\",\"receivedAt\":\"2026-12-19T05:00:00.000Z\","
      "\"promisedAt\":\"2026-12-21T12:30:00.000Z\",\"status\":\"received\",\"paymentStatus\":\"unpaid\","
      "\"collectedAt\":null,\"totalMinor\":22500,\"subtotalMinor\":25000,\"discountMinor\":2500,"
      "\"manualDiscountMinor\":0,\"paidMinor\":0,\"balanceMinor\":22500,\"refundDueMinor\":0,"
      "\"payments\":[],\"lines\":[],\"pieces\":[],\"printJobs\":[]}");
}

TEST(GetOrder, ListsEverythingOfTheOrder) {
  CounterFixture counter;
  insert_order(counter, {.status = "collected", .total_amount = 800, .payment_status = "partially_paid"});
  insert_item(counter, {.quantity = 1, .rate = 800, .line_total = 800});
  insert_piece(counter, {});
  insert_payment(counter, {.id = "pay-b", .amount = 300});
  insert_payment(counter, {.id = "pay-a", .amount = 200, .voided_at = "2026-12-19T06:00:00+00:00"});
  insert_print_job(counter, {});
  counter.execute(
      "INSERT INTO counter_collection_requests(request_id,order_id,created_at) VALUES('r','o-1',"
      "'2026-12-22T10:00:00+00:00')");
  counter.execute(
      "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
      "VALUES('a','" +
      counter.admin_id() +
      "','order_manual_discount','order','o-1',"
      "'{\"manualDiscountMinor\":500}','2026-12-19T05:00:00.000Z')");

  json::Json order = get_order(counter);
  EXPECT_EQ(order["collectedAt"], "2026-12-22T10:00:00+00:00");
  // The voided 200 is listed but not counted: 30000 paid leaves 80000 - 30000 = 50000. No refund
  // is due for it, because the order is not cancelled.
  EXPECT_EQ(order["paidMinor"], 30000);
  EXPECT_EQ(order["balanceMinor"], 50000);
  EXPECT_EQ(order["refundDueMinor"], 0);
  EXPECT_EQ(order["manualDiscountMinor"], 500);
  ASSERT_EQ(order["payments"].size(), 2u);
  EXPECT_EQ(order["payments"][0]["id"], "pay-a");  // same time: by id
  EXPECT_EQ(order["payments"][0]["voided"], true);
  EXPECT_EQ(order["lines"].size(), 1u);
  EXPECT_EQ(order["pieces"].size(), 1u);
  ASSERT_EQ(order["printJobs"].size(), 1u);
  EXPECT_EQ(order["printJobs"][0]["orderNumber"], "202612190001");
}

// 10000 - 15000 gives -5000. An overpayment shows only in the balance, as a refund is worked out
// for cancelled orders alone.
TEST(GetOrder, OverpaidOrderHasANegativeBalanceAndNoRefundDue) {
  CounterFixture counter;
  insert_order(counter, {.total_amount = 100, .payment_status = "overpaid"});
  insert_payment(counter, {.amount = 150});
  json::Json order = get_order(counter);
  EXPECT_EQ(order["balanceMinor"], -5000);
  EXPECT_EQ(order["refundDueMinor"], 0);
}

TEST(GetOrder, RefundDueCountsOnlyWhatTheCancellationVoided) {
  CounterFixture counter;
  insert_order(counter, {.status = "cancelled", .total_amount = 1000});
  // The refund query compares the void time with the audit row's time as text, so both must be the
  // same string, not merely the same instant.
  const std::string cancelled_at = "2026-12-20T08:00:00+00:00";
  insert_payment(counter, {.id = "early", .amount = 40, .voided_at = "2026-12-19T09:00:00+00:00"});
  insert_payment(counter, {.id = "p1", .amount = 100, .voided_at = cancelled_at});
  insert_payment(counter, {.id = "p2", .amount = 50, .voided_at = cancelled_at});
  counter.execute("UPDATE payments SET void_reason='wrong bill' WHERE id='early'");
  counter.execute("UPDATE payments SET void_reason='customer left' WHERE id IN ('p1','p2')");
  counter.execute(
      "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
      "VALUES('a',?,'order_cancelled','order','o-1',"
      "'{\"previousStatus\":\"received\",\"reason\":\"customer left\",\"refundMinor\":15000}',?)",
      counter.admin_id(), cancelled_at);
  json::Json order = get_order(counter);
  EXPECT_EQ(order["paidMinor"], 0);
  EXPECT_EQ(order["balanceMinor"], 100000);
  // 100 + 50 rupees, summed from the payment rows. The refundMinor in the audit details is not
  // read, and the earlier void of 40 stays out.
  EXPECT_EQ(order["refundDueMinor"], 15000);
}

// With no audit row to match against, the differing void times do not matter: 10000 + 4000 =
// 14000.
TEST(GetOrder, CancelledOrderWithoutCancellationRecordCountsEveryVoidedPayment) {
  CounterFixture counter;
  insert_order(counter, {.status = "cancelled", .total_amount = 1000});
  insert_payment(counter, {.id = "p1", .amount = 100, .voided_at = "2026-12-20T08:00:00+00:00"});
  insert_payment(counter, {.id = "p2", .amount = 40, .voided_at = "2026-12-19T08:00:00+00:00"});
  EXPECT_EQ(get_order(counter)["refundDueMinor"], 14000);
}

// 0.125 rupees is exactly 12.5 paise and goes to 13, and its negative to -13. The double nearest
// 1.005 lies just below it, so it gives 100, not 101.
TEST(GetOrder, RupeeColumnsRoundHalfAwayFromZero) {
  const struct {
    double total;
    std::int64_t minor;
  } cases[] = {{0.125, 13}, {1.005, 100}, {123.45, 12345}, {-0.125, -13}};
  for (const auto& c : cases) {
    // A new database for each case, because the order is inserted under the same id every time.
    CounterFixture counter;
    insert_order(counter, {.total_amount = c.total});
    EXPECT_EQ(get_order(counter)["totalMinor"], c.minor) << c.total;
  }
}

// An order brought over from an older file may have no promised time. It is still shown, and a
// payment on it answers with the order instead of a database error after the payment was stored.
TEST(GetOrder, OrderWithoutPromisedTimeIsShownAndCanBePaid) {
  CounterFixture counter;
  insert_order(counter, {.expected_ready_at = std::nullopt, .total_amount = 300});
  EXPECT_TRUE(get_order(counter)["promisedAt"].is_null());
  const json::Json paid = counter.ok(
      "counter_record_payment",
      {{"orderId", "o-1"},
       {"input",
        {{"amountMinor", 10000}, {"method", "cash"}, {"reference", nullptr}, {"idempotencyKey", "k1"}}}});
  // The input is already in paise, so 10000 means 100 rupees and must come back unchanged.
  EXPECT_EQ(paid["paidMinor"], 10000);
  EXPECT_TRUE(paid["promisedAt"].is_null());
}

// A missing garment is written as an empty string, unlike a missing promised time, which is null.
TEST(GetOrder, PieceWithoutGarmentStillShowsTheOrder) {
  CounterFixture counter;
  insert_order(counter, {});
  insert_item(counter, {});
  insert_piece(counter, {.garment_id = std::nullopt});
  EXPECT_EQ(get_order(counter)["pieces"][0]["garmentId"], "");
}

}  // namespace
}  // namespace wexlo::orders
