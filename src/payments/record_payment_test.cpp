// Recording a single payment: the checks in their order, the balance to the paisa, exactly-once recording
// with replays before and inside the transaction, the one key space shared with split payments, and the rows
// one payment writes.
#include "payments/record_payment.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/time.h"
#include "payments/order_rows_for_tests.h"

namespace wexlo::payments {
namespace {

using namespace std::chrono_literals;
using testing::insert_order;
using testing::OrderRowSpec;
using testing::payment_status;
using wexlo::testing::CounterFixture;

// Drives store_payment against the database of a CounterFixture with the clock pinned, then reads
// the tables with SQL to see which rows stayed. `pay` builds the request and `store` sends it with
// the fixture's state and session. Most refusals are followed by row counts, because a refused
// request must leave neither a payment nor a request row that would use up its key. Two tests go
// further, one making the last write fail and one sending a single key from ten threads.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 9h + 30min + 250ms;
// The text stored for kNow, with milliseconds and +00:00 instead of Z; the two must be changed
// together.
constexpr std::string_view kNowText = "2026-02-01T09:30:00.250+00:00";

// Amounts are in paise, while insert_order takes rupees: an order of 1000.0 has room for 100000.
RecordPaymentInput pay(std::int64_t amount, std::string key = "key-1", std::string method = "cash",
                       std::optional<std::string> reference = std::nullopt) {
  return RecordPaymentInput{amount, std::move(method), std::move(reference), std::move(key)};
}

struct RecordPaymentTest : ::testing::Test {
  // The member `counter` is built before this body runs, so the clock is pinned only after the
  // fixture has been set up.
  RecordPaymentTest() { core::set_now_for_testing(kNow); }

  Result<PaymentOutcome> store(std::string_view order_id, const RecordPaymentInput& input) {
    return store_payment(counter.state(), counter.session(), order_id, input);
  }
  std::int64_t count(std::string_view table) {
    // A table name cannot be bound as a parameter, so it is joined into the SQL; the tests pass
    // fixed names.
    return counter.integer("SELECT COUNT(*) FROM " + std::string(table));
  }
  std::int64_t audit_rows() {
    // Leaves out rows with the action 'created', so that one payment makes the count 1.
    return counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action<>'created'");
  }

  CounterFixture counter;
};

TEST_F(RecordPaymentTest, ThePaymentRowsOfOnePayment) {
  insert_order(counter, "order-1", 1000.0);
  // The blanks around the reference are deliberate: they must reach both the row and the
  // fingerprint unchanged.
  ASSERT_EQ(store("order-1", pay(25050, "key-1", "upi", "  UTR 77 ")), PaymentOutcome::kRecorded);

  // In SQL, joining a NULL makes the whole text NULL, so the nullable columns go through ifnull;
  // the four dashes at the end say that all four are empty. The insert does not name version, so
  // its 1 comes from the table.
  EXPECT_EQ(
      counter.text("SELECT order_id||'|'||amount||'|'||method||'|'||reference_number||'|'||recorded_at||'|'||"
                   "recorded_by||'|'||created_at||'|'||updated_at||'|'||origin_device_id||'|'||kind||'|'||"
                   "version||'|'||ifnull(voided_at,'-')||ifnull(voided_by,'-')||ifnull(void_reason,'-')||"
                   "ifnull(notes,'-') FROM payments"),
      "order-1|250.5|upi|  UTR 77 |" + std::string(kNowText) + "|" + counter.admin_id() + "|" +
          std::string(kNowText) + "|" + std::string(kNowText) + "|counter|settlement|1|----");
  // The comparison in brackets yields 1 when the request row points at the payment. It relies on
  // there being just one payment.
  EXPECT_EQ(counter.text("SELECT request_id||'|'||order_id||'|'||payload_hash||'|'||created_at||'|'||"
                         "(payment_id=(SELECT id FROM payments)) FROM counter_payment_requests"),
            "key-1|order-1|" + payment_fingerprint(pay(25050, "key-1", "upi", "  UTR 77 ")).value() + "|" +
                std::string(kNowText) + "|1");
  EXPECT_EQ(counter.text("SELECT payment_status||'|'||updated_at FROM orders"),
            "partially_paid|" + std::string(kNowText));
  EXPECT_EQ(
      counter.text("SELECT actor_id||'|'||action||'|'||entity_type||'|'||entity_id||'|'||details_json||'|'||"
                   "created_at FROM counter_audit WHERE action='payment_recorded'"),
      counter.admin_id() + "|payment_recorded|order|order-1|{}|" + std::string(kNowText));
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_TRUE(counter.text("SELECT id FROM payments")->size() == 36);
}

TEST_F(RecordPaymentTest, TheBalanceLimitsThePaymentToThePaisa) {
  insert_order(counter, "order-1", 1000.0);
  EXPECT_EQ(store("order-1", pay(40000, "a")), PaymentOutcome::kRecorded);
  // 100000 less 40000 leaves 60000, so this is one paisa too much. The refusal leaves key "b"
  // free, and the next payment uses it.
  EXPECT_EQ(store("order-1", pay(60001, "b")).error(), "Payment cannot exceed the outstanding balance.");
  EXPECT_EQ(payment_status(counter, "order-1"), "partially_paid");
  EXPECT_EQ(store("order-1", pay(60000, "b")), PaymentOutcome::kRecorded);
  EXPECT_EQ(payment_status(counter, "order-1"), "paid");
  EXPECT_EQ(store("order-1", pay(1, "c")).error(), "Payment cannot exceed the outstanding balance.");
  EXPECT_EQ(count("payments"), 2);

  // Paid beyond a total that a bill edit lowered: every payment is refused.
  counter.execute("UPDATE orders SET total_amount=900 WHERE id='order-1'");
  // The total is now 90000 with 100000 paid, a balance of -10000, which even one paisa exceeds.
  EXPECT_EQ(store("order-1", pay(1, "d")).error(), "Payment cannot exceed the outstanding balance.");
  // The largest amount cannot wrap round the balance.
  EXPECT_EQ(store("order-1", pay(INT64_MAX, "e")).error(), "Payment cannot exceed the outstanding balance.");
  // In paise this total lies far below the 64-bit range, and the largest amount must still be
  // refused, not wrap round to a balance that admits it.
  counter.execute("UPDATE orders SET total_amount=-1e300 WHERE id='order-1'");
  EXPECT_EQ(store("order-1", pay(INT64_MAX, "f")).error(), "Payment cannot exceed the outstanding balance.");
  EXPECT_EQ(count("payments"), 2);
  // The refused keys c to f left no request rows.
  EXPECT_EQ(count("counter_payment_requests"), 2);
}

TEST_F(RecordPaymentTest, OrderStatesThatRefuseAndAccept) {
  insert_order(counter, {.id = "cancelled", .status = "cancelled"});
  // Both reasons apply to this order; the cancelled sentence must win because that check comes
  // first.
  insert_order(counter,
               {.id = "cancelled-trashed", .status = "cancelled", .trashed_at = "2026-01-31T00:00:00Z"});
  insert_order(counter, {.id = "trashed", .trashed_at = "2026-01-31T00:00:00Z"});
  insert_order(counter, {.id = "collected", .status = "collected"});
  const std::string cancelled = "Payments cannot be added to a cancelled order.";
  EXPECT_EQ(store("cancelled", pay(100, "a")).error(), cancelled);
  EXPECT_EQ(store("cancelled-trashed", pay(100, "b")).error(), cancelled);
  EXPECT_EQ(store("no-such-order", pay(100, "c")).error(), "Order not found.");
  // The day's figures leave trashed orders out, so a payment on one is refused as a split is.
  EXPECT_EQ(store("trashed", pay(100, "d")).error(), "Payments cannot be added to a trashed order.");
  // The request table is counted too: a refused payment must not use up its key.
  EXPECT_EQ(count("payments") + count("counter_payment_requests"), 0);
  EXPECT_EQ(audit_rows(), 0);
  EXPECT_EQ(payment_status(counter, "trashed"), "unpaid");
  // Being collected does not close an order to payments; only cancelling or trashing does so here.
  EXPECT_EQ(store("collected", pay(100, "e")), PaymentOutcome::kRecorded);
}

TEST_F(RecordPaymentTest, TheSameRequestIsRecordedOnce) {
  insert_order(counter, "order-1", 1000.0);
  insert_order(counter, "order-2", 1000.0);
  ASSERT_EQ(store("order-1", pay(5000, "key-1", "cash", "r")), PaymentOutcome::kRecorded);
  EXPECT_EQ(store("order-1", pay(5000, "key-1", "cash", "r")), PaymentOutcome::kReplayed);

  const std::string used(kKeyUsedForDifferentPayment);
  // From here each call changes one thing: the amount, the method, a trailing blank in the
  // reference, the reference left out, and last the order. The first four change the fingerprint;
  // the last is caught by comparing the order id.
  EXPECT_EQ(store("order-1", pay(5001, "key-1", "cash", "r")).error(), used);
  EXPECT_EQ(store("order-1", pay(5000, "key-1", "upi", "r")).error(), used);
  EXPECT_EQ(store("order-1", pay(5000, "key-1", "cash", "r ")).error(), used);
  EXPECT_EQ(store("order-1", pay(5000, "key-1", "cash")).error(), used);
  EXPECT_EQ(store("order-2", pay(5000, "key-1", "cash", "r")).error(), used);
  // The checks of the input come first: a bad repeat is refused by them, not answered as a replay.
  EXPECT_EQ(store("order-1", pay(0, "key-1", "cash", "r")).error(),
            "Enter a positive whole-paise payment and a valid method.");
  EXPECT_EQ(count("payments"), 1);
  // The replay added no audit row either.
  EXPECT_EQ(audit_rows(), 1);

  // Keys that differ only by white space are different keys.
  EXPECT_EQ(store("order-1", pay(5000, " key-1", "cash", "r")), PaymentOutcome::kRecorded);
  EXPECT_EQ(store("order-1", pay(5000, "key-1\t", "cash", "r")), PaymentOutcome::kRecorded);
  // Three payments of 5000 stay well inside the 100000 due, so the balance check plays no part.
  EXPECT_EQ(count("payments"), 3);

  // A voided payment's request still answers as a replay and records nothing.
  counter.execute("UPDATE payments SET voided_at='2026-02-01T10:00:00+00:00'");
  // The lookup reads the request row, which voiding the payment leaves as it was.
  EXPECT_EQ(store("order-1", pay(5000, "key-1", "cash", "r")), PaymentOutcome::kReplayed);
  EXPECT_EQ(count("payments"), 3);
}

TEST_F(RecordPaymentTest, AReplayOfACancelledOrTrashedOrderStillAnswers) {
  insert_order(counter, "order-1", 1000.0);
  ASSERT_EQ(store("order-1", pay(5000)), PaymentOutcome::kRecorded);
  counter.execute("UPDATE orders SET trashed_at='2026-02-01T09:40:00.000Z'");
  // The replay is answered from the first lookup, before the order is read, so the trash and
  // cancelled checks are not reached. A new key on this order would be refused.
  EXPECT_EQ(store("order-1", pay(5000)), PaymentOutcome::kReplayed);
  counter.execute("UPDATE orders SET status='cancelled'");
  EXPECT_EQ(store("order-1", pay(5000)), PaymentOutcome::kReplayed);
  EXPECT_EQ(count("payments"), 1);
}

TEST_F(RecordPaymentTest, AKeyOfASplitPaymentIsRefused) {
  insert_order(counter, "order-1", 1000.0);
  // The two payments are inserted first so that the split's request row can name their ids. ?1
  // appears twice but is bound once.
  counter.execute(
      "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
      "origin_device_id) VALUES('c','order-1',1,'cash','t',?1,'t','t','counter'),"
      "('u','order-1',1,'upi','t',?1,'t','t','counter')",
      counter.admin_id());
  counter.execute(
      "INSERT INTO counter_split_payment_requests(request_id,order_id,cash_payment_id,upi_payment_id,"
      "payload_hash,created_at) VALUES('split-key','order-1','c','u','h','t')");
  // The first lookup does not see split keys, so this refusal comes from the second check, inside
  // the write transaction.
  EXPECT_EQ(store("order-1", pay(100, "split-key")).error(), kKeyUsedForDifferentPayment);
  // Just the two rows inserted by hand.
  EXPECT_EQ(count("payments"), 2);
}

TEST_F(RecordPaymentTest, SessionAndGate) {
  insert_order(counter, "order-1", 1000.0);
  ASSERT_EQ(store("order-1", pay(100, "recorded")), PaymentOutcome::kRecorded);

  // While a restore is staged a replay still answers and a new payment meets the gate.
  counter.state().restore_staged()->store(true);
  // Answered before begin_counter_write, where the gate stands; the new key on the next line gets
  // that far and stops.
  EXPECT_EQ(store("order-1", pay(100, "recorded")), PaymentOutcome::kReplayed);
  EXPECT_EQ(store("order-1", pay(100, "new")).error(),
            "A restore is staged. Close and reopen the app before writing.");
  counter.state().restore_staged()->store(false);

  counter.session().lock();
  // A zero amount and a blank key are both invalid, so getting the login message shows that the
  // session is checked before the input.
  EXPECT_EQ(store("order-1", pay(0, " ")).error(), "Log in before using the local counter.");
  EXPECT_EQ(count("payments"), 1);
}

TEST_F(RecordPaymentTest, TheInTransactionCheckHelper) {
  insert_order(counter, "order-1", 1000.0);
  insert_order(counter, "order-2", 1000.0);
  ASSERT_EQ(store("order-1", pay(100, "k")), PaymentOutcome::kRecorded);
  const std::string fingerprint = payment_fingerprint(pay(100, "k")).value();
  // Opened after the payment has been committed, so the helper finds its row. The test writes
  // nothing here and does not commit.
  storage::PooledTransaction transaction = counter.state().begin_counter_write().value();
  EXPECT_EQ(payment_key_recorded_in_tx(transaction, "k", "order-1", fingerprint), true);
  EXPECT_EQ(payment_key_recorded_in_tx(transaction, "free", "order-1", fingerprint), false);
  // Keys are case-sensitive: "K" is free although "k" is taken.
  EXPECT_EQ(payment_key_recorded_in_tx(transaction, "K", "order-1", fingerprint), false);
  EXPECT_EQ(payment_key_recorded_in_tx(transaction, "k", "order-2", fingerprint).error(),
            kKeyUsedForDifferentPayment);
  // The hash is compared whole, so a digest that differs only in its first digit counts as another
  // request.
  EXPECT_EQ(payment_key_recorded_in_tx(transaction, "k", "order-1", "0" + fingerprint.substr(1)).error(),
            kKeyUsedForDifferentPayment);
}

TEST_F(RecordPaymentTest, AnUnusableDatabaseRefusesEvenAReplay) {
  // The session is valid, so the refusal comes from asking this state for its writer pool, ahead
  // of any key lookup. No order needs to exist.
  const storage::DatabaseState closed =
      storage::DatabaseState::unavailable("The local database is unavailable.");
  EXPECT_EQ(store_payment(closed, counter.session(), "order-1", pay(100)).error(),
            "The local database is unavailable.");
}

// A failure at the last write (the audit row) rolls everything back: no payment, no request row, no status.
TEST_F(RecordPaymentTest, AFailingWriteLeavesNothingBehind) {
  insert_order(counter, "order-1", 1000.0);
  // The audit row is written last, so by then the payment, its request row and the status have
  // been written in the transaction. The WHEN clause lets other audit actions through.
  counter.execute(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON counter_audit WHEN NEW.action='payment_recorded' "
      "BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  EXPECT_EQ(store("order-1", pay(100)).error(), "Local counter database error: audit refused");
  EXPECT_EQ(count("payments") + count("counter_payment_requests"), 0);
  // The status and the time are those from before the payment, so the refresh was undone as well.
  EXPECT_EQ(counter.text("SELECT payment_status||'|'||updated_at FROM orders"),
            "unpaid|2026-02-01T08:00:00.000Z");
  counter.execute("DROP TRIGGER refuse_audit");
  // The same key is recorded, not replayed, which shows that its request row was rolled back too.
  EXPECT_EQ(store("order-1", pay(100)), PaymentOutcome::kRecorded);
}

// Ten submissions of one key at once: one payment, nine replays.
TEST_F(RecordPaymentTest, TenSubmissionsOfOneKeyAtOnce) {
  insert_order(counter, "order-1", 1000.0);
  // Starts as failures, so a slot that no thread filled would fail the loop below.
  std::vector<Result<PaymentOutcome>> outcomes(10, fail("not run"));
  {
    // The inner scope matters: leaving it destroys the jthreads, which joins them, so the outcomes
    // are read only after every thread has finished.
    std::vector<std::jthread> threads;
    for (auto& outcome : outcomes) {
      // Each thread writes its own element, and the vector is not resized meanwhile, so the
      // captured references stay valid.
      threads.emplace_back([&] { outcome = store("order-1", pay(2500, "same-key")); });
    }
  }
  int recorded = 0;
  for (const auto& outcome : outcomes) {
    // A thread that loses the race must get a replay, from the first lookup or the one inside the
    // transaction, and not an error.
    ASSERT_TRUE(outcome) << outcome.error();
    if (*outcome == PaymentOutcome::kRecorded) ++recorded;
  }
  EXPECT_EQ(recorded, 1);
  // Ten payments of 2500 make 25000 of the 100000 due, so the balance check could not hide a
  // double recording.
  EXPECT_EQ(count("payments"), 1);
  EXPECT_EQ(count("counter_payment_requests"), 1);
  EXPECT_EQ(audit_rows(), 1);
  EXPECT_EQ(payment_status(counter, "order-1"), "partially_paid");
}

}  // namespace
}  // namespace wexlo::payments
