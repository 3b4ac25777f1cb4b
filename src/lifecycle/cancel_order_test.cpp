// Cancelling an order: who may, the reason, what happens to payments, print jobs and the payment status, the
// audit row, and the refund the view shows.
#include "lifecycle/cancel_order.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_order;
using wexlo::testing::insert_payment;
using wexlo::testing::insert_print_job;

// Drives the cancel command through the counter fixture and then reads the tables directly, so
// both the answer and the stored rows are checked. The helper here builds the command's arguments,
// and the row helpers set up orders, payments and print jobs in chosen states. The tests cover the
// length limits of the reason, the order in which refusals come, the effects on payments and print
// jobs, and the statuses that can still be cancelled.
json::Json cancel(std::string_view order_id, std::string_view reason) {
  return {{"orderId", order_id}, {"reason", reason}};
}

// Repeats whole strings, not single bytes, so a multi-byte letter stays intact and 200 repeats
// give 200 characters whatever their byte length.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Walks both edges of the limit: 2 and 201 characters are refused, 3 and 200 accepted. Padding
// shows that trimming comes before counting, and the Devanagari case shows that bytes are not what
// is counted.
TEST(CancelOrder, ReasonMustHoldThreeToTwoHundredCharactersAfterTrimming) {
  CounterFixture counter;
  const struct {
    std::string reason;
    bool accepted;
  } cases[] = {
      {"ab", false},
      {"  ab \n", false},
      {"abc", true},
      {" \tabc  ", true},
      {repeat("x", 200), true},
      {repeat("x", 201), false},
      {repeat("अ", 200), true},
      {"", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "o-" + std::to_string(++n);
    // Each case gets its own order, because a successful cancellation is final and would make the
    // next case fail for another reason. The counter also keeps the order numbers distinct.
    insert_order(counter, {.id = id, .order_number = "20261219000" + std::to_string(n)});
    SCOPED_TRACE(c.reason);
    if (c.accepted) {
      EXPECT_EQ(counter.ok("counter_cancel_order", cancel(id, c.reason))["status"], "cancelled");
    } else {
      EXPECT_EQ(counter.error("counter_cancel_order", cancel(id, c.reason)),
                "Give a reason of 3 to 200 characters.");
    }
  }
  // Order o-4 is the fourth case, sent as "abc" with spaces and a tab around it; the audit row
  // holds the trimmed text. No payment was inserted, so the refund is 0.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE entity_id='o-4'"),
            R"({"previousStatus":"received","reason":"abc","refundMinor":0})");
}

// The reason "x" is too short as well, so getting the administrator message proves that the role
// is checked before the reason.
TEST(CancelOrder, OnlyAnAdministratorMayCancelAndTheRoleIsCheckedFirst) {
  CounterFixture counter;
  insert_order(counter, {.id = "o-1"});
  json::Json staff = counter.create_staff("Ravi Staff", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter.error("counter_cancel_order", cancel("o-1", "x")),
            "Administrator access is required to cancel an order.");
  // With the counter locked nobody is signed in, and the refusal changes from the role message to
  // the login message.
  counter.call("counter_lock");
  EXPECT_EQ(counter.error("counter_cancel_order", cancel("o-1", "Wrong bill")),
            "Log in before using the local counter.");
  EXPECT_EQ(counter.text("SELECT status FROM orders WHERE id='o-1'"), "received");
}

TEST(CancelOrder, VoidsLivePaymentsFailsWaitingJobsAndShowsTheRefund) {
  CounterFixture counter;
  insert_order(counter,
               {.id = "o-1", .status = "ready", .total_amount = 200, .payment_status = "partially_paid"});
  // Live payments are 100 + 50 = 150, which is 15000 in minor units. The 30 of pay-old was voided
  // earlier and must not be refunded again.
  insert_payment(counter, {.id = "pay-1", .amount = 100});
  insert_payment(counter, {.id = "pay-2", .amount = 50, .recorded_at = "2026-12-19T06:00:00+00:00"});
  insert_payment(counter, {.id = "pay-old", .amount = 30, .voided_at = "2026-12-19T05:30:00+00:00"});
  counter.execute("UPDATE payments SET voided_by=?,void_reason='Typed twice' WHERE id='pay-old'",
                  counter.admin_id());
  insert_print_job(counter, {.id = "j-bill", .kind = "bill"});
  insert_print_job(counter, {.id = "j-tag", .kind = "tags"});
  // The skipped, submitted and submitting jobs are controls: cancelling must leave all three as
  // they are.
  insert_print_job(counter, {.id = "j-skipped", .skipped = true});
  insert_print_job(counter, {.id = "j-sent", .state = "submitted"});
  insert_print_job(counter, {.id = "j-claimed", .state = "submitting"});

  json::Json view = counter.ok("counter_cancel_order", cancel("o-1", "  Customer changed mind  "));
  EXPECT_EQ(view["status"], "cancelled");
  EXPECT_EQ(view["paymentStatus"], "unpaid");
  EXPECT_EQ(view["refundDueMinor"], 15000);
  for (const auto& payment : view["payments"]) EXPECT_TRUE(payment["voided"].get<bool>());

  // The order's updated_at serves as the reference time: the voided payments and the audit row
  // must carry exactly the same value.
  const std::string at = *counter.text("SELECT updated_at FROM orders WHERE id='o-1'");
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM payments WHERE voided_at=? AND updated_at=? AND voided_by=? AND "
                      "void_reason='Customer changed mind'",
                      at, at, counter.admin_id()),
      2);
  // The earlier void keeps its own reason and time, which a blanket update of the order's payments
  // would overwrite.
  EXPECT_EQ(counter.text("SELECT void_reason FROM payments WHERE id='pay-old'"), "Typed twice");
  EXPECT_EQ(counter.text("SELECT voided_at FROM payments WHERE id='pay-old'"), "2026-12-19T05:30:00+00:00");

  const struct {
    const char* id;
    const char* state;
    // An empty optional expects last_error to be NULL, so an untouched job must not gain the
    // cancellation message either.
    std::optional<std::string> error;
  } jobs[] = {{"j-bill", "failed", "The order was cancelled."},
              {"j-tag", "failed", "The order was cancelled."},
              {"j-skipped", "pending", std::nullopt},
              {"j-sent", "submitted", std::nullopt},
              {"j-claimed", "submitting", std::nullopt}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.id);
    EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id=?", job.id), job.state);
    EXPECT_EQ(counter.text("SELECT last_error FROM print_jobs WHERE id=?", job.id), job.error);
  }
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='order_cancelled'"),
            R"({"previousStatus":"ready","reason":"Customer changed mind","refundMinor":15000})");
  EXPECT_EQ(counter.text("SELECT created_at FROM counter_audit WHERE action='order_cancelled'"), at);
}

// Being in the trash does not block a cancellation, while collected and cancelled are both end
// states. The same trashed order is sent twice: the first call succeeds and the second meets the
// status left by the first.
TEST(CancelOrder, CollectedAndCancelledOrdersAreRefusedTrashedOnesAreNot) {
  CounterFixture counter;
  insert_order(counter, {.id = "o-c", .order_number = "202612190001", .status = "collected"});
  insert_order(counter,
               {.id = "o-t", .order_number = "202612190002", .trashed_at = "2026-12-19T06:00:00+00:00"});
  EXPECT_EQ(counter.error("counter_cancel_order", cancel("o-c", "Wrong bill")),
            "A collected order cannot be cancelled.");
  EXPECT_EQ(counter.error("counter_cancel_order", cancel("nope", "Wrong bill")), "Order not found.");
  EXPECT_EQ(counter.ok("counter_cancel_order", cancel("o-t", "Wrong bill"))["status"], "cancelled");
  EXPECT_EQ(counter.error("counter_cancel_order", cancel("o-t", "Wrong bill")),
            "This order is already cancelled.");
  // Four calls were made and one succeeded, so a single audit row shows that refusals write none.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='order_cancelled'"), 1);
}

}  // namespace
}  // namespace wexlo::lifecycle
