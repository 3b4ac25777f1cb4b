// The payment commands through the command table, JSON in and out: each answers with the order's saved-order
// view, a repeat answers with the view as it now stands, and decoding refusals run nothing.
#include "payment_commands/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/json.h"
#include "core/time.h"
#include "orders/order_test_support.h"
#include "payments/order_rows_for_tests.h"

namespace wexlo::payments {
namespace {

using namespace std::chrono_literals;
using json::Json;
using testing::insert_order;
using wexlo::testing::CounterFixture;

// 08:00 UTC on 3 February 2026, the instant that payment rows must show as
// "2026-02-03T08:00:00+00:00".
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 3} + 8h;

// Each test gets its own counter with one unpaid order of 1000 rupees, which the commands see as
// 100000 paise.
struct PaymentCommandsTest : ::testing::Test {
  PaymentCommandsTest() {
    // The counter member is already built when this body runs, so the pinned clock covers the
    // test's commands but not the fixture's own setup.
    core::set_now_for_testing(kNow);
    insert_order(counter, "order-1", 1000.0);
  }

  // Without a reference the field is sent as an explicit null rather than left out; pay() in the
  // later fixture covers the left-out form.
  static Json payment(std::int64_t amount, std::string key, Json reference = nullptr) {
    return {
        {"orderId", "order-1"},
        {"input",
         {{"amountMinor", amount}, {"method", "cash"}, {"reference", reference}, {"idempotencyKey", key}}}};
  }
  static Json split(std::int64_t cash, std::int64_t upi, std::string key) {
    return {{"orderId", "order-1"},
            {"input", {{"cashMinor", cash}, {"upiMinor", upi}, {"idempotencyKey", key}}}};
  }
  // Counts rows, not money: a split adds two, and a voided payment still counts.
  std::int64_t payments() { return counter.integer("SELECT COUNT(*) FROM payments"); }

  CounterFixture counter;
};

TEST_F(PaymentCommandsTest, APaymentAnswersWithTheOrderAsItNowStands) {
  // 40000 of 100000 paise leaves 60000 open, hence partially paid.
  const Json first = counter.ok("counter_record_payment", payment(40000, "k1", "UTR 9"));
  EXPECT_EQ(first["orderId"], "order-1");
  EXPECT_EQ(first["paymentStatus"], "partially_paid");
  EXPECT_EQ(first["paidMinor"], 40000);
  EXPECT_EQ(first["balanceMinor"], 60000);
  ASSERT_EQ(first["payments"].size(), 1u);
  const Json row = first["payments"][0];
  // Comparing the whole written row, not single fields, also catches a field that was added or
  // dropped.
  EXPECT_EQ(json::write(row), json::write(Json{{"id", *counter.text("SELECT id FROM payments")},
                                               {"at", "2026-02-03T08:00:00+00:00"},
                                               {"method", "cash"},
                                               {"amountMinor", 40000},
                                               {"reference", "UTR 9"},
                                               {"kind", "settlement"},
                                               {"voided", false}}));

  // 40000 + 60000 reaches the total of 100000 exactly, so the balance is 0 and the status turns to
  // paid.
  const Json paid = counter.ok("counter_record_payment", payment(60000, "k2"));
  EXPECT_EQ(paid["paymentStatus"], "paid");
  EXPECT_EQ(paid["balanceMinor"], 0);

  // The first request again: nothing written, the answer is the order now, with both payments.
  const std::int64_t audit = counter.integer("SELECT COUNT(*) FROM counter_audit");
  // The repeat is compared with the second answer, not with the first one given for k1.
  EXPECT_EQ(json::write(counter.ok("counter_record_payment", payment(40000, "k1", "UTR 9"))),
            json::write(paid));
  // The audit count would rise if the repeat had been handled as a new payment, even if the view
  // looked right.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), audit);
  // The balance is 0 by now, so even one paisa under a new key is too much.
  EXPECT_EQ(counter.error("counter_record_payment", payment(1, "k3")),
            "Payment cannot exceed the outstanding balance.");
}

TEST_F(PaymentCommandsTest, TenIdenticalRequestsAtOnceGetOneAnswer) {
  // Every slot starts as a failure, so a request that never ran can't pass for a good answer.
  std::vector<commands::Answer> answers(10, fail("not run"));
  {
    // The inner block matters: each jthread joins when the vector is destroyed, so all answers are
    // written before the checks read them. Each thread writes only its own element, so the vector
    // needs no lock.
    std::vector<std::jthread> threads;
    for (auto& answer : answers) {
      threads.emplace_back([&] { answer = counter.call("counter_record_payment", payment(2500, "same")); });
    }
  }
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    // Answers are compared as raw text with the first, so the request that wrote and those that
    // replayed can't be told apart.
    EXPECT_EQ(*answer, *answers[0]);
  }
  // Ten requests of 2500 under one key leave one row and 2500 paid, not 25000.
  EXPECT_EQ(payments(), 1);
  EXPECT_EQ(json::read(*answers[0], json::RepeatedKeys::kRefuse).value()["paidMinor"], 2500);
}

TEST_F(PaymentCommandsTest, ArgumentsThatDoNotDecodeRunNothing) {
  Json fractional = payment(100, "k");
  // The value is whole but is written as a floating point number, and the decoder refuses it by
  // type instead of rounding it.
  fractional["input"]["amountMinor"] = 100.0;
  EXPECT_EQ(
      counter.error("counter_record_payment", fractional),
      "invalid args `input` for command `counter_record_payment`: invalid type: floating point `100.0`, "
      "expected i64");
  Json no_key = split(1, 1, "k");
  no_key["input"].erase("idempotencyKey");
  EXPECT_EQ(
      counter.error("counter_record_split_payment", no_key),
      "invalid args `input` for command `counter_record_split_payment`: missing field `idempotencyKey`");
  // The reason is left out altogether, so decoding stops the command before the void's own checks.
  EXPECT_EQ(counter.error("counter_void_payment", {{"orderId", "order-1"}, {"paymentId", "p"}}),
            "invalid args `reason` for command `counter_void_payment`: missing field `reason`");
  EXPECT_EQ(payments(), 0);
}

TEST_F(PaymentCommandsTest, SplitThenVoidEachAnswerWithTheView) {
  // 70000 cash + 30000 UPI covers the 100000 total, stored as two rows under the one key s1.
  const Json after_split = counter.ok("counter_record_split_payment", split(70000, 30000, "s1"));
  EXPECT_EQ(after_split["paymentStatus"], "paid");
  ASSERT_EQ(after_split["payments"].size(), 2u);
  EXPECT_EQ(after_split["paidMinor"], 100000);
  EXPECT_EQ(json::write(counter.ok("counter_record_split_payment", split(70000, 30000, "s1"))),
            json::write(after_split));

  // The view's order of rows isn't relied on; the UPI half is found by its method.
  const std::string upi_id = *counter.text("SELECT id FROM payments WHERE method='upi'");
  const Json after_void = counter.ok(
      "counter_void_payment", {{"orderId", "order-1"}, {"paymentId", upi_id}, {"reason", " Wrong UPI "}});
  // Taking the 30000 UPI half away leaves 70000 paid and 30000 open again.
  EXPECT_EQ(after_void["paymentStatus"], "partially_paid");
  EXPECT_EQ(after_void["paidMinor"], 70000);
  EXPECT_EQ(after_void["balanceMinor"], 30000);
  // The voided row stays in the list and is only marked, so exactly the UPI row must read true and
  // the cash row false.
  for (const Json& row : after_void["payments"]) EXPECT_EQ(row["voided"], row["id"] == upi_id);
  // Voiding one half leaves the split's key answering as a replay.
  EXPECT_EQ(json::write(counter.ok("counter_record_split_payment", split(70000, 30000, "s1"))),
            json::write(after_void));
  // Still the two rows of the split: the void deleted none and the replay added none.
  EXPECT_EQ(payments(), 2);
}

TEST_F(PaymentCommandsTest, StaffTakePaymentsButDoNotVoidThem) {
  const std::string staff_id = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  // From here on the commands run in the staff member's session instead of the administrator's.
  counter.sign_in(staff_id, "2468");
  EXPECT_EQ(counter.ok("counter_record_payment", payment(100, "k1"))["paidMinor"], 100);
  // 100 from the single payment plus 100 + 100 from the split gives 300.
  EXPECT_EQ(counter.ok("counter_record_split_payment", split(100, 100, "k2"))["paidMinor"], 300);
  // With a second recorder, group_concat would return two ids joined by a comma, so equality
  // proves that all three rows name this staff member.
  EXPECT_EQ(counter.text("SELECT group_concat(DISTINCT recorded_by) FROM payments"), staff_id);
  const std::string id = *counter.text("SELECT id FROM payments LIMIT 1");
  EXPECT_EQ(counter.error("counter_void_payment",
                          {{"orderId", "order-1"}, {"paymentId", id}, {"reason", "Mistake"}}),
            "Administrator access is required to void a payment.");
}

TEST_F(PaymentCommandsTest, WhileARestoreIsStagedOnlyReplaysAnswer) {
  counter.ok("counter_record_payment", payment(100, "k1"));
  counter.ok("counter_record_split_payment", split(100, 100, "k2"));
  // The flag goes up only after k1 and k2 are stored, which gives the replays below something to
  // answer from.
  counter.state().restore_staged()->store(true);
  const std::string staged = "A restore is staged. Close and reopen the app before writing.";
  // k1 paid 100, but its replay answers 300 because the view also holds the split of 200.
  EXPECT_EQ(counter.ok("counter_record_payment", payment(100, "k1"))["paidMinor"], 300);
  EXPECT_EQ(counter.ok("counter_record_split_payment", split(100, 100, "k2"))["paidMinor"], 300);
  // New keys have no stored request to replay, so they would have to write and are refused.
  EXPECT_EQ(counter.error("counter_record_payment", payment(100, "k3")), staged);
  EXPECT_EQ(counter.error("counter_record_split_payment", split(100, 100, "k4")), staged);
  const std::string id = *counter.text("SELECT id FROM payments LIMIT 1");
  // A void carries no submission key, so it meets the same refusal.
  EXPECT_EQ(counter.error("counter_void_payment",
                          {{"orderId", "order-1"}, {"paymentId", id}, {"reason", "Mistake"}}),
            staged);
  counter.state().restore_staged()->store(false);
  // One row from k1 and two from k2; the refused requests left nothing behind.
  EXPECT_EQ(payments(), 3);
}

// An order saved through the counter with a ₹40 advance: three shirts washed, two ironed.
struct SavedWithAdvanceTest : ::testing::Test {
  SavedWithAdvanceTest() {
    // The members are initialised before this body runs, so both the counter and the draft order
    // are ready to build the request from.
    Json input = orders::testing::save_request(counter, order);
    input["payment"] = {{"amountMinor", 4000}, {"method", "cash"}, {"reference", nullptr}};
    saved = orders::testing::save(counter, input);
    order_id = saved["orderId"].get<std::string>();
  }

  // The reference is left out here, which decodes the same as null.
  Json pay(std::int64_t amount, std::string key) const {
    return {{"orderId", order_id},
            {"input", {{"amountMinor", amount}, {"method", "cash"}, {"idempotencyKey", std::move(key)}}}};
  }
  Json split(std::int64_t cash, std::int64_t upi, std::string key) const {
    return {{"orderId", order_id},
            {"input", {{"cashMinor", cash}, {"upiMinor", upi}, {"idempotencyKey", std::move(key)}}}};
  }

  // Declared first, so the counter is built before the other members and destroyed after them.
  orders::testing::PinnedCounter counter;
  Json order = orders::testing::draft(
      {orders::testing::line("g-shirt", "svc-wash", 3), orders::testing::line("g-shirt", "svc-iron", 2)});
  Json saved;
  std::string order_id;
};

// Edited down to nothing over money already taken: the ₹40 is owed back and must read so.
TEST_F(SavedWithAdvanceTest, ABillEditedToZeroOverAnAdvanceIsOverpaid) {
  ASSERT_EQ(saved["paymentStatus"], "partially_paid");
  Json edit = order;
  // A discount equal to the subtotal brings the bill to 0.
  edit["manualDiscountMinor"] = saved["subtotalMinor"];
  edit["reason"] = "Goodwill for a late order";
  // The quote is asked for last, once the discount is in the edit, so that the reviewed total
  // matches the total the edit will produce.
  edit["reviewedTotalMinor"] = orders::testing::quote(counter, edit)["totalMinor"];
  ASSERT_EQ(edit["reviewedTotalMinor"], 0);
  const Json edited = counter.ok("counter_edit_order", {{"orderId", order_id}, {"input", edit}});
  EXPECT_EQ(edited["totalMinor"], 0);
  // Total 0 minus 4000 paid gives -4000; the balance keeps its sign instead of stopping at 0.
  EXPECT_EQ(edited["balanceMinor"], -4000);
  EXPECT_EQ(edited["paymentStatus"], "overpaid");
  // Reading the order singly and through the search must give the same status as the edit's
  // answer.
  EXPECT_EQ(counter.ok("counter_get_order", {{"orderId", order_id}})["paymentStatus"], "overpaid");
  EXPECT_EQ(
      counter.ok("counter_search_orders", {{"query", ""}, {"offset", 0}, {"limit", 10}})[0]["paymentStatus"],
      "overpaid");

  // Once the advance is given back (voided) nothing is owed either way: a free order is paid.
  const std::string advance = edited["payments"][0]["id"].get<std::string>();
  const Json voided =
      counter.ok("counter_void_payment",
                 {{"orderId", order_id}, {"paymentId", advance}, {"reason", "Refunded in cash"}});
  // Total 0 with 0 paid reads as paid, not unpaid, because nothing is outstanding.
  EXPECT_EQ(voided["paymentStatus"], "paid");
  EXPECT_EQ(voided["balanceMinor"], 0);
}

// The day's figures leave trashed orders out, so every way of taking money refuses one, before writing.
TEST_F(SavedWithAdvanceTest, NoMoneyIsTakenOnATrashedOrder) {
  // Together with the advance this makes 4000 + 1000 = 5000 paid in two rows before the order is
  // trashed.
  counter.ok("counter_record_payment", pay(1000, "before-trash"));
  counter.ok("counter_trash_order", {{"orderId", order_id}});
  // Both values are taken after the trash command, so only the refused payments could still change
  // them.
  const std::int64_t audit = counter.integer("SELECT COUNT(*) FROM counter_audit");
  const std::optional<std::string> updated = counter.text("SELECT updated_at FROM orders");

  const std::string trashed = "Payments cannot be added to a trashed order.";
  EXPECT_EQ(counter.error("counter_record_payment", pay(2000, "p")), trashed);
  EXPECT_EQ(counter.error("counter_record_split_payment", split(1000, 1000, "s")), trashed);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM payments"), 2);
  // Only before-trash has a stored key: the advance came with the order, and the refusals kept
  // neither p nor s. That is why both keys can be used again after the restore.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_payment_requests") +
                counter.integer("SELECT COUNT(*) FROM counter_split_payment_requests"),
            1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), audit);
  EXPECT_EQ(counter.text("SELECT updated_at FROM orders"), updated);
  // A payment recorded before the trash still answers its repeat.
  EXPECT_EQ(counter.ok("counter_record_payment", pay(1000, "before-trash"))["paidMinor"], 5000);

  // Restored, the same requests go through.
  counter.ok("counter_restore_order", {{"orderId", order_id}});
  // 5000 + 2000 = 7000, then the split of 1000 + 1000 brings it to 9000.
  EXPECT_EQ(counter.ok("counter_record_payment", pay(2000, "p"))["paidMinor"], 7000);
  EXPECT_EQ(counter.ok("counter_record_split_payment", split(1000, 1000, "s"))["paidMinor"], 9000);
}

}  // namespace
}  // namespace wexlo::payments
