// Paid sums, order totals, the payment status rule and the payment rows, on a fresh database with order and
// payment rows written directly.
#include "payments/totals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/json.h"
#include "payments/order_rows_for_tests.h"

namespace wexlo::payments {
namespace {

using testing::insert_order;
using testing::insert_payment;
using testing::PaymentRowSpec;
using wexlo::testing::CounterFixture;

// Checks the conversion and the status rule as plain functions over tables, then the database
// functions against a counter. The database tests share the TotalsTest fixture, write order and
// payment rows directly, and read them back through the writer pool. The refresh tests instead
// open a counter write transaction, because refresh_payment_status_in_tx needs one and leaves the
// commit to its caller. These two limits are the values that out-of-range amounts are expected to
// saturate at.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(RupeesToPaiseTest, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double rupees;
    std::int64_t paise;
  };
  // 0.125 and 12.345 give products of 12.5 and 1234.5, so they show halves going away from zero,
  // to 13 and 1235. The literal 92233720368547758.07 is held as the double 92233720368547760,
  // whose product rounds to 2^63, so it takes the saturating branch. NaN needs its own test in the
  // function because it fails both limit comparisons and would otherwise reach the integer cast.
  const Case cases[] = {
      {0.0, 0},
      {0.125, 13},
      {-0.125, -13},
      {12.345, 1235},
      {1.005, 100},
      {123.45, 12345},
      {0.004, 0},
      {0.005, 1},
      {-0.005, -1},
      {1e17, kMax},
      {-1e17, kMin},
      {92233720368547758.07, kMax},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
      {9007199254740.99, 900719925474099},
  };
  for (const Case& c : cases) EXPECT_EQ(rupees_to_paise(c.rupees), c.paise) << c.rupees;
}

// The division and the multiplication each add a relative error of at most 2^-53. Below 2^50 paise
// the product is therefore off by about a quarter at most, and rounding to the nearest whole
// number recovers the amount.
TEST(RupeesToPaiseTest, WholePaiseBelowTwoToTheFiftyReadBackUnchanged) {
  std::mt19937_64 random(20260201);
  // Both bounds are inclusive, so the draws run from -(2^50 - 1) to 2^50 - 1, the range that the
  // header promises.
  std::uniform_int_distribution<std::int64_t> below((-(std::int64_t{1} << 50)) + 1,
                                                    (std::int64_t{1} << 50) - 1);
  std::vector<std::int64_t> samples = {
      0, 1, -1, 99, 101, 12345, (std::int64_t{1} << 50) - 1, -((std::int64_t{1} << 50) - 1)};
  for (int i = 0; i < 200000; ++i) samples.push_back(below(random));
  // Random draws over so wide a range hardly touch small bills, so the amounts from 0 to 999.99
  // rupees are all added one by one.
  for (std::int64_t paise = 0; paise < 100000; ++paise) samples.push_back(paise);
  for (std::int64_t paise : samples) {
    // ASSERT ends the test at the first mismatch; EXPECT could print up to 300008 of them.
    ASSERT_EQ(rupees_to_paise(paise_to_rupees(paise)), paise) << paise;
  }
}

TEST(PaymentStatusTest, FirstRuleThatAppliesWins) {
  struct Case {
    std::int64_t total;
    std::int64_t paid;
    bool cancelled;
    std::string_view status;
  };
  // The unusual rows pin the order of the rules. A paid sum of -5 on a total of 0 is "paid",
  // because the zero total is tested before the sum is; on a total of 1000 it fails the "1 or
  // more" test and is "unpaid". A total of -100 with nothing paid is "overpaid", since 0 is above
  // -100. The kMax pair works because the rule compares the two figures and never subtracts them.
  const Case cases[] = {
      {1000, 1000, true, kUnpaid},
      {0, 0, true, kUnpaid},
      {0, 0, false, kPaid},
      // Money taken on a bill later edited down to nothing is owed back, not settled.
      {0, 500, false, kOverpaid},
      {0, -5, false, kPaid},
      {1000, 1000, false, kPaid},
      {1000, 1001, false, kOverpaid},
      {1000, 999, false, kPartiallyPaid},
      {1000, 1, false, kPartiallyPaid},
      {1000, 0, false, kUnpaid},
      {1000, -5, false, kUnpaid},
      {-100, 0, false, kOverpaid},
      {kMax, kMax, false, kPaid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(payment_status_for(c.total, c.paid, c.cancelled), c.status)
        << c.total << " " << c.paid << " " << c.cancelled;
  }
}

// googletest builds this object anew for each test, so no test sees the rows of another.
struct TotalsTest : ::testing::Test {
  CounterFixture counter;

  std::shared_ptr<storage::ConnectionPool> pool() { return counter.state().writer_pool().value(); }

  // The lease is local and ends with the call, so it is not held while the test goes on to use the
  // pool again.
  Result<std::int64_t> paid(std::string_view order_id) {
    storage::PooledConnection lease = pool()->acquire().value();
    return paid_amount_minor(*lease, order_id);
  }
};

TEST_F(TotalsTest, PaidSumCountsOnlyLivePayments) {
  insert_order(counter, "order-1", 1000.0);
  insert_order(counter, "order-2", 50.0);
  // With no payment rows the summing loop never runs, and the sum stays at its initial 0.
  EXPECT_EQ(paid("order-1"), 0);
  insert_payment(counter, {.id = "p1", .amount_rupees = 300.0});
  insert_payment(counter, {.id = "p2", .amount_rupees = 200.0, .voided_at = "2026-02-01T10:00:00+00:00"});
  insert_payment(counter, {.id = "p3", .amount_rupees = 0.125});
  insert_payment(counter, {.id = "p4", .amount_rupees = 12.345, .voided_at = ""});
  insert_payment(counter, {.id = "p5", .order_id = "order-2", .amount_rupees = 7.0});
  EXPECT_EQ(paid("order-1"), 30013);  // 300.00 + 0.125 read as 13 paise; the empty voided_at is voided
  EXPECT_EQ(paid("order-2"), 700);
  // The paid sum never looks at the orders table, so an unknown order is simply one without
  // payments. live_payment_totals also needs the order's total, and the missing row makes it fail
  // below.
  EXPECT_EQ(paid("no-such-order"), 0);
  EXPECT_EQ(live_payment_totals(*pool(), "order-1"), (PaidAndTotal{30013, 100000}));
  // rfind with position 0 can match at the start only, so a result of 0 means that the message
  // begins with this prefix.
  EXPECT_EQ(live_payment_totals(*pool(), "no-such-order").error().rfind("Local counter database error: ", 0),
            0u);
}

TEST_F(TotalsTest, TotalsOfAnOverpaidOrderGiveANegativeBalance) {
  insert_order(counter, "order-1", 1.005);  // 100 paise
  insert_payment(counter, {.id = "p1", .amount_rupees = 1.5});
  const PaidAndTotal totals = live_payment_totals(*pool(), "order-1").value();
  EXPECT_EQ(totals, (PaidAndTotal{150, 100}));
  // The paid sum is 150 and the total 100, so total minus paid is -50: 50 paise are owed back.
  EXPECT_EQ(totals.total_minor - totals.paid_minor, -50);
}

TEST_F(TotalsTest, DatabaseFailuresAreTheCounterSentence) {
  insert_order(counter, "order-1", 10.0);
  // A payments row whose amount cannot be read as a number (the table's check compares TEXT above 0).
  counter.execute(
      "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
      "origin_device_id) VALUES('bad','order-1',X'01','cash','t',?,'t','t','counter')",
      counter.admin_id());
  const std::string prefix = "Local counter database error: ";
  // Each of the three calls meets the blob in a different loop. live_payment_totals fails on the
  // paid sum before it asks for the order total, and payment_rows gives up the whole list after
  // reading the bad row's id, time and method.
  EXPECT_EQ(paid("order-1").error().rfind(prefix, 0), 0u);
  EXPECT_EQ(live_payment_totals(*pool(), "order-1").error().rfind(prefix, 0), 0u);
  EXPECT_EQ(payment_rows(*pool(), "order-1").error().rfind(prefix, 0), 0u);
}

// Each step writes or voids payments, then refreshes; the status and updated_at follow.
TEST_F(TotalsTest, RefreshFollowsEveryChangeInsideTheTransaction) {
  insert_order(counter, "order-1", 1000.0);
  struct Step {
    const char* sql;  // a change made in the same transaction before the refresh
    bool cancelled;
    std::string_view status;
  };
  // The steps build on each other, so their order matters. In paise the live sum goes 0, 40000,
  // 100000, 100001 and back to 100000 against a total of 100000; the total then drops to 99999,
  // which alone makes the order overpaid. The INSERTs take recorded_by from local_users and add
  // one row for each user there, so these sums hold with a single user.
  const Step steps[] = {
      {"SELECT 1", false, kUnpaid},
      {"INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
       "origin_device_id) SELECT 'a','order-1',400.0,'cash','t',id,'t','t','counter' FROM local_users",
       false, kPartiallyPaid},
      {"INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
       "origin_device_id) SELECT 'b','order-1',600.0,'upi','t',id,'t','t','counter' FROM local_users",
       false, kPaid},
      {"INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
       "origin_device_id) SELECT 'c','order-1',0.01,'card','t',id,'t','t','counter' FROM local_users",
       false, kOverpaid},
      {"UPDATE payments SET voided_at='v' WHERE id='c'", false, kPaid},
      {"UPDATE orders SET total_amount=999.99 WHERE id='order-1'", false, kOverpaid},
      {"UPDATE payments SET voided_at='v' WHERE id='b'", false, kPartiallyPaid},
      {"SELECT 1", true, kUnpaid},
      {"UPDATE payments SET voided_at='v' WHERE id='a'", false, kUnpaid},
      {"UPDATE orders SET total_amount=0 WHERE id='order-1'", false, kPaid},
      {"UPDATE payments SET voided_at=NULL WHERE id='a'", false, kOverpaid},
      {"SELECT 1", true, kUnpaid},
  };
  int n = 0;
  for (const Step& step : steps) {
    // Each step has its own second, padded to two digits: step 3 gives 10:00:03 and step 11 gives
    // 10:00:11.
    const std::string time =
        "2026-02-01T10:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "+00:00";
    {
      // The block ends the transaction before the checks below read the order back.
      storage::PooledTransaction transaction = counter.state().begin_counter_write().value();
      ASSERT_TRUE(transaction->execute(step.sql)) << step.sql;
      // The step's change is still uncommitted here; the refresh counts it because it reads on the
      // transaction's own connection.
      ASSERT_TRUE(refresh_payment_status_in_tx(transaction, "order-1", time, step.cancelled)) << step.sql;
      ASSERT_TRUE(transaction.commit());
    }
    EXPECT_EQ(testing::payment_status(counter, "order-1"), step.status) << step.sql;
    // Voiding 'a' right after the cancelled step leaves the status at "unpaid", so there the new
    // time is the sign that the row was written.
    EXPECT_EQ(counter.text("SELECT updated_at FROM orders WHERE id='order-1'"), time) << step.sql;
    ++n;
  }
}

TEST_F(TotalsTest, RefreshOfAnUnknownOrderFailsAndChangesNothing) {
  insert_order(counter, "order-1", 10.0);
  storage::PooledTransaction transaction = counter.state().begin_counter_write().value();
  // An UPDATE for an unknown id would match no row and still succeed. The error comes from reading
  // the order total, which happens before the UPDATE.
  Result<void> refreshed = refresh_payment_status_in_tx(transaction, "order-2", "t", false);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().rfind("Local counter database error: ", 0), 0u);
}

TEST_F(TotalsTest, PaymentRowsListEveryPaymentByTimeThenId) {
  insert_order(counter, "order-1", 1000.0);
  // The rows go in out of order. p-a and p-b share a time, so the id decides between them, while
  // p-0 comes last despite the lowest id because its time is later.
  insert_payment(
      counter,
      {.id = "p-b", .amount_rupees = 2.0, .reference = "", .recorded_at = "2026-02-01T09:00:00+00:00"});
  insert_payment(counter, {.id = "p-a",
                           .amount_rupees = 123.45,
                           .method = "upi",
                           .reference = " UTR ",
                           .recorded_at = "2026-02-01T09:00:00+00:00",
                           .voided_at = ""});
  insert_payment(
      counter,
      {.id = "p-0", .amount_rupees = 0.125, .method = "credit", .recorded_at = "2026-02-01T10:00:00+00:00"});
  insert_payment(
      counter,
      {.id = "p-z", .amount_rupees = 5.0, .recorded_at = "2026-01-31T23:00:00+00:00", .kind = "advance"});
  const std::vector<PaymentRow> rows = payment_rows(*pool(), "order-1").value();
  // Comparing the JSON text also fixes the key names and their order. An absent reference is null
  // while an empty one stays "", " UTR " keeps its spaces, and an empty voided_at still counts as
  // voided.
  EXPECT_EQ(
      json::write(json::encode(rows)),
      R"([{"id":"p-z","at":"2026-01-31T23:00:00+00:00","method":"cash","amountMinor":500,"reference":null,"kind":"advance","voided":false},)"
      R"({"id":"p-a","at":"2026-02-01T09:00:00+00:00","method":"upi","amountMinor":12345,"reference":" UTR ","kind":"settlement","voided":true},)"
      R"({"id":"p-b","at":"2026-02-01T09:00:00+00:00","method":"cash","amountMinor":200,"reference":"","kind":"settlement","voided":false},)"
      R"({"id":"p-0","at":"2026-02-01T10:00:00+00:00","method":"credit","amountMinor":13,"reference":null,"kind":"settlement","voided":false}])");
  EXPECT_TRUE(payment_rows(*pool(), "order-2").value().empty());
}

}  // namespace
}  // namespace wexlo::payments
