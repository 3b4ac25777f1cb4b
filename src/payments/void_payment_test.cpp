// Voiding a payment: the administrator checks before and inside the transaction, the reason's limits, the
// order and payment lookups in their order, the status that follows, and the audit row. Also the payment
// status after a sequence of payments, splits and voids.
#include "payments/void_payment.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "payments/order_rows_for_tests.h"
#include "payments/record_payment.h"
#include "payments/split_payment.h"

namespace wexlo::payments {
namespace {

using namespace std::chrono_literals;
using testing::insert_order;
using testing::insert_payment;
using testing::payment_status;
using wexlo::testing::CounterFixture;

// Runs store_void under a fixed clock against two orders with one payment each, then reads the
// payment, order and audit rows back with SQL. The refusal tests compare the returned sentence and
// then check that p1 and the audit count are as before. The last test stands apart: it builds its
// own counter and makes its payments through store_payment and store_split_payment, so the
// statuses it checks follow from complete writes.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 2} + 14h + 123456us;
// This is kNow as store_void writes it: the 123456 microseconds appear as six decimals, so an
// exact text comparison also covers the fraction.
constexpr std::string_view kNowText = "2026-02-02T14:00:00.123456+00:00";
constexpr std::string_view kReasonLimits = "Give a reason of 3 to 200 characters.";

// The fixture puts p1 on order-1 and p2 on order-2, which gives the refusal tests a payment that
// exists but belongs to another order.
struct VoidPaymentTest : ::testing::Test {
  VoidPaymentTest() {
    core::set_now_for_testing(kNow);
    insert_order(counter, "order-1", 1000.0);
    insert_order(counter, "order-2", 1000.0);
    insert_payment(counter, {.id = "p1", .amount_rupees = 123.45, .method = "upi"});
    insert_payment(counter, {.id = "p2", .order_id = "order-2", .amount_rupees = 5.0});
  }

  // Uses whatever session the counter holds at the moment, so a test changes the actor by signing
  // in or locking first.
  Result<void> void_it(std::string_view order_id, std::string_view payment_id, std::string_view reason) {
    return store_void(counter.state(), counter.session(), order_id, payment_id, reason);
  }
  // Joining anything with NULL gives NULL in SQL, so each column that can be NULL is turned into
  // '-' first. An untouched p1 reads "-|-|-|2026-02-01T09:00:00+00:00".
  std::optional<std::string> p1_void() {
    return counter.text(
        "SELECT "
        "ifnull(voided_at,'-')||'|'||ifnull(voided_by,'-')||'|'||ifnull(void_reason,'-')||'|'||updated_at "
        "FROM payments WHERE id='p1'");
  }
  std::int64_t void_audit_rows() {
    return counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='payment_voided'");
  }

  CounterFixture counter;
};

TEST_F(VoidPaymentTest, VoidsWithTrimmedReasonStatusAndAudit) {
  // Rows inserted directly do not refresh the order. Setting this status by hand makes the change
  // to "unpaid" visible as the work of the void.
  counter.execute("UPDATE orders SET payment_status='partially_paid' WHERE id='order-1'");
  ASSERT_TRUE(void_it("order-1", "p1", "  Wrong order \n"));
  const std::string now(kNowText);
  EXPECT_EQ(p1_void(), now + "|" + counter.admin_id() + "|Wrong order|" + now);
  EXPECT_EQ(counter.text("SELECT payment_status||'|'||updated_at FROM orders WHERE id='order-1'"),
            "unpaid|" + now);
  // The details hold the amount in paise, 12345 for 123.45 rupees, with the keys in alphabetical
  // order and the reason already trimmed.
  EXPECT_EQ(
      counter.text("SELECT actor_id||'|'||entity_type||'|'||entity_id||'|'||details_json||'|'||created_at "
                   "FROM counter_audit WHERE action='payment_voided'"),
      counter.admin_id() +
          R"(|order|order-1|{"amountMinor":12345,"method":"upi","paymentId":"p1","reason":"Wrong order"}|)" +
          now);
  // The second attempt stops at the voided check, before any write, so the audit count stays at 1.
  EXPECT_EQ(void_it("order-1", "p1", "Again please").error(), "This payment is already voided.");
  EXPECT_EQ(void_audit_rows(), 1);
}

TEST_F(VoidPaymentTest, ReasonLimitsCountCharacters) {
  struct Case {
    std::string reason;
    bool accepted;
  };
  std::string devanagari_three = "\u0915\u093e\u092e";  // 3 characters, 9 bytes
  // The limits apply after trimming. The no-break, ideographic and em spaces around "ab" are
  // removed as well, leaving 2 characters out of 5. The last case has 203 characters as typed and
  // 200 once trimmed, so it is accepted, while 201 letters are too many with or without spaces
  // around them.
  const Case cases[] = {
      {"  ab  ", false},
      {"", false},
      {"\u00a0\u3000ab\u2003", false},
      {std::string(201, 'r'), false},
      {" " + std::string(201, 'r') + " ", false},
      {devanagari_three, true},
      {"  " + std::string(200, 'r') + "\t", true},
  };
  int payment = 0;
  for (const Case& c : cases) {
    // Each case gets its own payment, r0, r1 and so on; with a shared one, a case after the first
    // accepted void would be told that the payment is already voided.
    const std::string id = "r" + std::to_string(payment++);
    insert_payment(counter, {.id = id, .amount_rupees = 1.0});
    Result<void> voided = void_it("order-1", id, c.reason);
    // Success is mapped to an empty string, so one comparison covers both accepted and refused
    // cases.
    EXPECT_EQ(voided ? std::string() : voided.error(), c.accepted ? "" : std::string(kReasonLimits))
        << c.reason;
    if (voided) {
      EXPECT_EQ(counter.text("SELECT void_reason FROM payments WHERE id=?", id),
                std::string(core::trim(c.reason)));
    }
  }
}

TEST_F(VoidPaymentTest, RefusalsInTheirOrderChangeNothing) {
  insert_order(counter, {.id = "cancelled", .status = "cancelled"});
  // This payment is voided and its order is cancelled, so the message it gets shows which of the
  // two is checked first.
  insert_payment(counter, {.id = "pc", .order_id = "cancelled", .voided_at = "2026-02-01T00:00:00+00:00"});
  struct Case {
    const char* order_id;
    const char* payment_id;
    const char* reason;
    const char* expected;
  };
  // Most rows have more than one thing to object to, and the expected sentence shows which check
  // speaks. An unknown or cancelled order answers before the payment is looked up, even when the
  // payment id does not exist. p2 does exist, but under order-2, so order-1 does not find it.
  const Case cases[] = {
      {"order-1", "p1", "no", "Give a reason of 3 to 200 characters."},
      {"no-such-order", "p1", "Mistake", "Order not found."},
      {"cancelled", "p1", "Mistake", "A cancelled order's payments are already voided."},
      {"cancelled", "pc", "Mistake", "A cancelled order's payments are already voided."},
      {"cancelled", "nothing", "Mistake", "A cancelled order's payments are already voided."},
      {"order-1", "p2", "Mistake", "Payment not found on this order."},
      {"order-1", "nothing", "Mistake", "Payment not found on this order."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(void_it(c.order_id, c.payment_id, c.reason).error(), c.expected)
        << c.order_id << " " << c.payment_id;
  }
  EXPECT_EQ(p1_void(), "-|-|-|2026-02-01T09:00:00+00:00");
  EXPECT_EQ(void_audit_rows(), 0);
}

TEST_F(VoidPaymentTest, AdministratorsOnlyCheckedAgainInsideTheTransaction) {
  const std::string staff_id = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff_id, "2468");
  // The role is checked before the reason.
  EXPECT_EQ(void_it("order-1", "p1", "x").error(), "Administrator access is required to void a payment.");
  // A locked session is refused with a different sentence, again before the short reason "x" is
  // looked at.
  counter.session().lock();
  EXPECT_EQ(void_it("order-1", "p1", "x").error(), "Log in before using the local counter.");

  counter.sign_in_admin();
  // The session stays signed in while its account is switched off in the database. The first check
  // therefore passes, and the one inside the transaction refuses; the reason must be valid here
  // for the call to get that far.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter.admin_id());
  EXPECT_EQ(void_it("order-1", "p1", "Mistake").error(), "The administrator session is no longer valid.");
  EXPECT_EQ(p1_void(), "-|-|-|2026-02-01T09:00:00+00:00");
  EXPECT_EQ(void_audit_rows(), 0);
}

// store_void reads just the status of the order and never the kind of the payment, so neither
// trashed_at nor "advance" stands in its way.
TEST_F(VoidPaymentTest, TrashedOrdersAndAdvancesAreVoidedLikeAnyOther) {
  counter.execute("UPDATE orders SET trashed_at='2026-02-01T00:00:00Z' WHERE id='order-1'");
  insert_payment(counter, {.id = "adv", .amount_rupees = 10.0, .kind = "advance"});
  EXPECT_TRUE(void_it("order-1", "p1", "Mistake"));
  EXPECT_TRUE(void_it("order-1", "adv", "Mistake"));
  EXPECT_EQ(payment_status(counter, "order-1"), "unpaid");
}

TEST_F(VoidPaymentTest, AFailingWriteLeavesThePaymentLive) {
  counter.execute("UPDATE orders SET payment_status='partially_paid' WHERE id='order-1'");
  // The audit insert comes after the payment update and the status refresh, so by the time this
  // trigger aborts it both have already run. Finding p1 and the order unchanged below shows that
  // they were undone with the uncommitted transaction.
  counter.execute(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON counter_audit WHEN NEW.action='payment_voided' "
      "BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  EXPECT_EQ(void_it("order-1", "p1", "Mistake").error(), "Local counter database error: audit refused");
  EXPECT_EQ(p1_void(), "-|-|-|2026-02-01T09:00:00+00:00");
  EXPECT_EQ(payment_status(counter, "order-1"), "partially_paid");
}

TEST_F(VoidPaymentTest, StagedRestoreMeetsTheGate) {
  // With the flag set, the refusal comes from opening the write transaction, which store_void does
  // after the role and reason checks have passed.
  counter.state().restore_staged()->store(true);
  EXPECT_EQ(void_it("order-1", "p1", "Mistake").error(),
            "A restore is staged. Close and reopen the app before writing.");
}

// The payment calls return an outcome and store_void returns nothing. Dropping the value but
// keeping the error gives the steps below one common type.
Result<void> discard_outcome(Result<PaymentOutcome> outcome) {
  if (!outcome) return fail(outcome.error());
  return {};
}

// The status after each payment, split or void on one order of 1000.00 rupees.
TEST(PaymentStatusSequenceTest, StatusAfterEachStep) {
  CounterFixture counter;
  insert_order(counter, "order", 1000.0);
  auto single = [&](std::int64_t amount, std::string key) -> Result<void> {
    return discard_outcome(store_payment(counter.state(), counter.session(), "order",
                                         RecordPaymentInput{amount, "cash", std::nullopt, std::move(key)}));
  };
  // One call records two payments, a cash part and a upi part, which later steps void separately.
  auto splitted = [&](std::int64_t cash, std::int64_t upi, std::string key) -> Result<void> {
    return discard_outcome(
        store_split_payment(counter.state(), counter.session(), "order",
                            RecordSplitPaymentInput{cash, upi, std::nullopt, std::move(key)}));
  };
  // The test does not know the ids given to its payments, so it finds them by amount in rupees.
  // The amount has to match a live payment, because the id is taken straight from the result; the
  // amounts paid below all differ, so each finds the intended one.
  auto voided = [&](std::string_view amount_rupees) {
    const std::string id =
        *counter.text("SELECT id FROM payments WHERE amount=? AND voided_at IS NULL ORDER BY rowid LIMIT 1",
                      std::stod(std::string(amount_rupees)));
    return store_void(counter.state(), counter.session(), "order", id, "Mistake");
  };
  struct Step {
    const char* what;
    std::function<Result<void>()> run;
    std::string_view status;
  };
  // The live sum in paise after each step is 1, 50000, 100000, 99999, 59999, 100000, 50000, 40001
  // and 0. The order is "paid" at exactly 100000, and a single paisa less makes it
  // "partially_paid".
  const Step steps[] = {
      {"pay 1 paisa", [&] { return single(1, "a"); }, kPartiallyPaid},
      {"split 40000 + 9999", [&] { return splitted(40000, 9999, "b"); }, kPartiallyPaid},
      {"pay the rest", [&] { return single(50000, "c"); }, kPaid},
      {"void the 1 paisa", [&] { return voided("0.01"); }, kPartiallyPaid},
      {"void the cash half", [&] { return voided("400"); }, kPartiallyPaid},
      {"pay 40001", [&] { return single(40001, "d"); }, kPaid},
      {"void the rest", [&] { return voided("500"); }, kPartiallyPaid},
      {"void the upi half", [&] { return voided("99.99"); }, kPartiallyPaid},
      {"void 40001", [&] { return voided("400.01"); }, kUnpaid},
  };
  for (const Step& step : steps) {
    Result<void> done = step.run();
    // Later steps void what earlier ones paid, so a failed step ends the test here.
    ASSERT_TRUE(done) << step.what << ": " << done.error();
    EXPECT_EQ(payment_status(counter, "order"), step.status) << step.what;
  }
}

}  // namespace
}  // namespace wexlo::payments
