// Split payments: the checks in their order, the split fingerprint's exact bytes, the balance, the order
// states, exactly-once recording and the key space shared with single payments, and the rows one split
// writes.
#include "payments/split_payment.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/json.h"
#include "core/time.h"
#include "payments/order_rows_for_tests.h"

namespace wexlo::payments {
namespace {

using namespace std::chrono_literals;
using testing::insert_order;
using testing::payment_status;
using wexlo::testing::CounterFixture;

// Exercises split payments from the pure checks outwards: input validation, fingerprint bytes and
// JSON decoding first, then whole stores against a fixture database. The database tests share
// SplitPaymentTest, which fixes the clock and passes the fixture's state and session to the store
// functions, and they read the written rows back with SQL. Amounts are sent in paise while order
// totals and payment rows hold rupees, so 15000 sent reads back as 150.0. Refusals are checked by
// their exact text, often with row counts to show that nothing was written.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 11h + 5min;
// Has to name the same instant as kNow, since stored timestamps are compared with it as text.
constexpr std::string_view kNowText = "2026-02-01T11:05:00+00:00";
constexpr std::string_view kSplitExceeds = "The split payment cannot exceed the outstanding balance.";

// Takes the key before the reference, the reverse of the struct's field order. Calls that leave
// the key out share "split-1", so a second such store in one test is a repeat or a conflict.
RecordSplitPaymentInput split(std::int64_t cash, std::int64_t upi, std::string key = "split-1",
                              std::optional<std::string> reference = std::nullopt) {
  return RecordSplitPaymentInput{cash, upi, std::move(reference), std::move(key)};
}

TEST(SplitPaymentInputTest, ChecksInTheirOrder) {
  const std::string key_required(kPaymentKeyRequired);
  const std::string positive = "Enter a positive Cash amount and a positive UPI amount.";
  const std::string too_large = "The split amount is too large.";
  struct Case {
    const char* name;
    RecordSplitPaymentInput input;
    std::string expected;
  };
  // An empty expectation means the input is accepted. Rows with two faults pin the order of the
  // checks: an empty key with zero amounts must report the key. The limits are tested on both
  // sides, with 100 key bytes accepted and 101 refused, and a sum of exactly INT64_MAX accepted
  // and one more refused.
  const Case cases[] = {
      {"plain", split(1, 1), ""},
      {"blank key", split(1, 1, " \u00a0\t"), key_required},
      {"100 bytes", split(1, 1, std::string(100, 'k')), ""},
      {"101 bytes", split(1, 1, std::string(101, 'k')), key_required},
      {"key before amounts", split(0, 0, ""), key_required},
      {"no cash", split(0, 500), positive},
      {"no upi", split(500, 0), positive},
      {"negative cash", split(-1, 500), positive},
      {"negative upi", split(500, INT64_MIN), positive},
      {"sum overflows", split(INT64_MAX, 1), too_large},
      {"sum at the limit", split(INT64_MAX - 1, 1), ""},
      {"amounts before overflow", split(INT64_MAX, 0), positive},
  };
  for (const Case& c : cases) {
    Result<void> checked = validate_split_payment_input(c.input);
    // Success is turned into an empty string, so one comparison covers accepted and refused cases
    // alike.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.expected) << c.name;
  }
}

// Fixed digests catch a change in the hashed JSON that comparing two fresh fingerprints would
// miss, such as different spacing or escaping.
TEST(SplitPaymentInputTest, FingerprintGoldenBytes) {
  // ["split",15000,5000,null]: 25 characters.
  EXPECT_EQ(split_payment_fingerprint(split(15000, 5000)),
            "4d28036ab13142ae460e56b44acb6a7f5e229e5527a1db1b95d0bd755fad3b08");
  // ["split",1,2,"r\"\u001f"]
  EXPECT_EQ(split_payment_fingerprint(split(1, 2, "k", "r\"\x1f")),
            "f2cfa0e0f0c4f6d4b36e927bc142e41e90cfcbf39d7b155cc6d11934b068a5f4");
  // The key is not part of the hash, but an empty reference differs from an absent one, and
  // swapping the two amounts gives another fingerprint.
  EXPECT_EQ(split_payment_fingerprint(split(1, 2, "a")), split_payment_fingerprint(split(1, 2, "b")));
  EXPECT_NE(split_payment_fingerprint(split(1, 2)), split_payment_fingerprint(split(1, 2, "k", "")));
  EXPECT_NE(split_payment_fingerprint(split(1, 2)), split_payment_fingerprint(split(2, 1)));
}

TEST(SplitPaymentInputTest, ReadsTheRecordStrictly) {
  auto read = [](std::string_view text) { return json::decode_text<RecordSplitPaymentInput>(text); };
  // An unknown field is ignored, a null reference reads as absent, and the blank at the front of
  // the key is kept.
  EXPECT_EQ(read(R"({"cashMinor":1,"upiMinor":2,"idempotencyKey":" k","reference":null,"x":[]})").value(),
            split(1, 2, " k"));
  // In turn: a fractional amount, a number one below INT64_MIN, a missing amount, a reference that
  // is not text and a key that is not text.
  const char* refused[] = {
      R"({"cashMinor":1.5,"upiMinor":2,"idempotencyKey":"k"})",
      R"({"cashMinor":1,"upiMinor":-9223372036854775809,"idempotencyKey":"k"})",
      R"({"cashMinor":1,"idempotencyKey":"k"})",
      R"({"cashMinor":1,"upiMinor":2,"idempotencyKey":"k","reference":true})",
      R"({"cashMinor":1,"upiMinor":2,"idempotencyKey":7})",
  };
  for (const char* text : refused) EXPECT_FALSE(read(text).has_value()) << text;
}

// GoogleTest builds a new object of this type for each test, so each one gets its own
// CounterFixture. Members are constructed before the constructor body runs, so the clock is fixed
// only after the fixture has been set up.
struct SplitPaymentTest : ::testing::Test {
  SplitPaymentTest() { core::set_now_for_testing(kNow); }

  Result<PaymentOutcome> store(std::string_view order_id, const RecordSplitPaymentInput& input) {
    return store_split_payment(counter.state(), counter.session(), order_id, input);
  }
  // Goes through store_payment, which lets the tests put a single payment's key beside the split
  // keys.
  Result<PaymentOutcome> store_single(std::string_view order_id, std::int64_t amount, std::string key) {
    return store_payment(counter.state(), counter.session(), order_id,
                         RecordPaymentInput{amount, "card", std::nullopt, std::move(key)});
  }
  // A table name cannot be a bound parameter, so it is joined into the SQL; callers here pass
  // literals.
  std::int64_t count(std::string_view table) {
    return counter.integer("SELECT COUNT(*) FROM " + std::string(table));
  }

  CounterFixture counter;
};

TEST_F(SplitPaymentTest, TheRowsOfOneSplit) {
  insert_order(counter, "order-1", 1000.0);
  // The blanks around the reference must survive into both rows, and 5050 paise must be stored as
  // 50.5.
  ASSERT_EQ(store("order-1", split(15000, 5050, "split-1", " ref ")), PaymentOutcome::kRecorded);
  const std::string now(kNowText);
  // In SQLite, joining with a NULL gives NULL, and group_concat skips NULL values. Without ifnull
  // on voided_at a live payment would drop out of the text altogether. Ordering by rowid puts the
  // cash row first, as it is inserted first.
  EXPECT_EQ(
      counter.text(
          "SELECT group_concat(method||'|'||amount||'|'||kind||'|'||reference_number||'|'||"
          "recorded_at||'|'||created_at||'|'||updated_at||'|'||recorded_by||'|'||origin_device_id||'|'||"
          "ifnull(voided_at,'live'),';') FROM (SELECT * FROM payments ORDER BY rowid)"),
      "cash|150.0|settlement| ref |" + now + "|" + now + "|" + now + "|" + counter.admin_id() +
          "|counter|live;upi|50.5|settlement| ref |" + now + "|" + now + "|" + now + "|" +
          counter.admin_id() + "|counter|live");
  const std::string cash_id = *counter.text("SELECT id FROM payments WHERE method='cash'");
  const std::string upi_id = *counter.text("SELECT id FROM payments WHERE method='upi'");
  // The expected hash is built with key "x", which works because the fingerprint does not cover
  // the key.
  EXPECT_EQ(counter.text("SELECT request_id||'|'||order_id||'|'||cash_payment_id||'|'||upi_payment_id||'|'||"
                         "payload_hash||'|'||created_at FROM counter_split_payment_requests"),
            "split-1|order-1|" + cash_id + "|" + upi_id + "|" +
                split_payment_fingerprint(split(15000, 5050, "x", " ref ")) + "|" + now);
  // A split adds no row to the single payments' request table, so sharing one key space depends on
  // lookups in both tables.
  EXPECT_EQ(count("counter_payment_requests"), 0);
  EXPECT_EQ(counter.text("SELECT payment_status||'|'||updated_at FROM orders"), "partially_paid|" + now);
  // Compares the details as exact text, so the order of the JSON keys matters as well as their
  // values.
  EXPECT_EQ(
      counter.text("SELECT actor_id||'|'||entity_type||'|'||entity_id||'|'||details_json||'|'||created_at "
                   "FROM counter_audit WHERE action='split_payment_recorded'"),
      counter.admin_id() + "|order|order-1|{\"cashMinor\":15000,\"cashPaymentId\":\"" + cash_id +
          "\",\"upiMinor\":5050,\"upiPaymentId\":\"" + upi_id + "\"}|" + now);
}

// The order is worth 100000 paise and the card payment takes 40000, leaving 60000. A split of
// 30000 and 30001 is one paisa over, while 30000 twice fits exactly.
TEST_F(SplitPaymentTest, TheBalanceLimitsTheSplitToThePaisa) {
  insert_order(counter, "order-1", 1000.0);
  ASSERT_EQ(store_single("order-1", 40000, "advance-like"), PaymentOutcome::kRecorded);
  EXPECT_EQ(store("order-1", split(30000, 30001, "a")).error(), kSplitExceeds);
  EXPECT_EQ(store("order-1", split(30000, 30000, "b")), PaymentOutcome::kRecorded);
  EXPECT_EQ(payment_status(counter, "order-1"), "paid");
  EXPECT_EQ(store("order-1", split(1, 1, "c")).error(), kSplitExceeds);
  // With 100000 already paid against a total of 0 the balance is negative, and even the smallest
  // split of 1 and 1 must be refused.
  counter.execute("UPDATE orders SET total_amount=0");
  EXPECT_EQ(store("order-1", split(1, 1, "d")).error(), kSplitExceeds);
  // One card row and the two rows of the accepted split; the refused ones added nothing.
  EXPECT_EQ(count("payments"), 3);
}

TEST_F(SplitPaymentTest, OrderStates) {
  insert_order(counter, {.id = "cancelled", .status = "cancelled"});
  // Both states at once, to pin that the cancelled message wins over the trashed one.
  insert_order(counter, {.id = "both", .status = "cancelled", .trashed_at = "2026-01-31T00:00:00Z"});
  insert_order(counter, {.id = "trashed", .trashed_at = "2026-01-31T00:00:00Z"});
  insert_order(counter, {.id = "collected", .status = "collected"});
  EXPECT_EQ(store("cancelled", split(1, 1, "a")).error(), "Payments cannot be added to a cancelled order.");
  EXPECT_EQ(store("both", split(1, 1, "b")).error(), "Payments cannot be added to a cancelled order.");
  EXPECT_EQ(store("trashed", split(1, 1, "c")).error(), "Payments cannot be added to a trashed order.");
  EXPECT_EQ(store("no-such-order", split(1, 1, "d")).error(), "Order not found.");
  // Neither count can be negative, so a sum of zero proves both tables empty.
  EXPECT_EQ(count("payments") + count("counter_split_payment_requests"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='order'"), 0);
  EXPECT_EQ(store("collected", split(1, 1, "e")), PaymentOutcome::kRecorded);
}

TEST_F(SplitPaymentTest, TheSameSplitIsRecordedOnceWhateverHappenedSince) {
  insert_order(counter, "order-1", 1000.0);
  insert_order(counter, "order-2", 1000.0);
  ASSERT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kRecorded);
  EXPECT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kReplayed);

  const std::string used(kKeyUsedForDifferentPayment);
  // The four refusals each change one thing from the recorded split: the cash part, the UPI part,
  // an empty reference in place of none, and the order.
  EXPECT_EQ(store("order-1", split(101, 200)).error(), used);
  EXPECT_EQ(store("order-1", split(100, 201)).error(), used);
  EXPECT_EQ(store("order-1", split(100, 200, "split-1", "")).error(), used);
  EXPECT_EQ(store("order-2", split(100, 200)).error(), used);
  // The key is already used, yet the amount message comes back, because input is validated before
  // the key is looked up.
  EXPECT_EQ(store("order-1", split(0, 200)).error(),
            "Enter a positive Cash amount and a positive UPI amount.");
  EXPECT_EQ(count("payments"), 2);

  // Absent and null references are one request; keys differing by a blank are two.
  ASSERT_EQ(store("order-1", split(5, 5, "with-null", std::nullopt)), PaymentOutcome::kRecorded);
  EXPECT_EQ(json::decode_text<RecordSplitPaymentInput>(
                R"({"cashMinor":5,"upiMinor":5,"reference":null,"idempotencyKey":"with-null"})")
                .value(),
            split(5, 5, "with-null"));
  // The leading blank makes this a different key, so the same amounts are recorded again and the
  // total rises to three splits, or six rows.
  EXPECT_EQ(store("order-1", split(100, 200, " split-1")), PaymentOutcome::kRecorded);
  EXPECT_EQ(count("payments"), 6);

  // One half voided, the order paid in full, trashed, cancelled, a restore staged: still a replay.
  counter.execute("UPDATE payments SET voided_at='v' WHERE method='cash' AND amount=1.0");
  // The replay is decided from the request row alone, so the state of the payments it names does
  // not matter.
  EXPECT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kReplayed);
  counter.execute("UPDATE orders SET total_amount=6.1 WHERE id='order-1'");
  EXPECT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kReplayed);
  counter.execute("UPDATE orders SET trashed_at='t', status='cancelled' WHERE id='order-1'");
  EXPECT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kReplayed);
  counter.state().restore_staged()->store(true);
  // A known key is answered before the write transaction is asked for, so a staged restore does
  // not stop it; the new key below gets past that point and is refused.
  EXPECT_EQ(store("order-1", split(100, 200)), PaymentOutcome::kReplayed);
  EXPECT_EQ(store("order-2", split(1, 2, "new")).error(),
            "A restore is staged. Close and reopen the app before writing.");
  counter.state().restore_staged()->store(false);
  EXPECT_EQ(count("payments"), 6);
  // One row each for "split-1", "with-null" and " split-1".
  EXPECT_EQ(count("counter_split_payment_requests"), 3);
}

// Tries the clash in both directions: a split sent with a single payment's key, then a single
// payment sent with a split's key.
TEST_F(SplitPaymentTest, SingleAndSplitPaymentsShareOneKeySpace) {
  insert_order(counter, "order-1", 1000.0);
  ASSERT_EQ(store_single("order-1", 100, "single-key"), PaymentOutcome::kRecorded);
  ASSERT_EQ(store("order-1", split(1, 2, "split-key")), PaymentOutcome::kRecorded);
  EXPECT_EQ(store("order-1", split(100, 1, "single-key")).error(), kKeyUsedForDifferentPayment);
  EXPECT_EQ(store_single("order-1", 3, "split-key").error(), kKeyUsedForDifferentPayment);
  EXPECT_EQ(count("payments"), 3);

  // The in-transaction check also refuses a key that a single payment holds.
  storage::PooledTransaction transaction = counter.state().begin_counter_write().value();
  const std::string fingerprint = split_payment_fingerprint(split(1, 2));
  // Calls the check directly, because store_split_payment would already refuse this key on its
  // first lookup and never reach the one inside the transaction.
  EXPECT_EQ(split_payment_key_recorded_in_tx(transaction, "single-key", "order-1", fingerprint).error(),
            kKeyUsedForDifferentPayment);
  EXPECT_EQ(split_payment_key_recorded_in_tx(transaction, "split-key", "order-1", fingerprint), true);
  EXPECT_EQ(split_payment_key_recorded_in_tx(transaction, "free", "order-1", fingerprint), false);
}

TEST_F(SplitPaymentTest, TenSplitsOfOneKeyAtOnce) {
  insert_order(counter, "order-1", 1000.0);
  // Sized up front, so each thread writes to its own element and none is moved. The starting error
  // makes the later assertion fail for a thread that never stored a result.
  std::vector<Result<PaymentOutcome>> outcomes(10, fail("not run"));
  {
    // Leaving this scope joins the threads, since jthread joins on destruction, so the outcomes
    // are complete before they are read.
    std::vector<std::jthread> threads;
    for (auto& outcome : outcomes) threads.emplace_back([&] { outcome = store("order-1", split(700, 300)); });
  }
  int recorded = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error();
    // Adds 1 for a recorded outcome and 0 otherwise. The other nine calls must still succeed, as
    // the assertion above rejects errors.
    recorded += *outcome == PaymentOutcome::kRecorded;
  }
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(count("payments"), 2);
  EXPECT_EQ(count("counter_split_payment_requests"), 1);
}

TEST_F(SplitPaymentTest, AFailingWriteLeavesNothingBehind) {
  insert_order(counter, "order-1", 1000.0);
  // The audit entry is the last write before the commit, so failing there shows that the payments,
  // the request row and the status refresh are all undone.
  counter.execute(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON counter_audit WHEN NEW.action='split_payment_recorded' "
      "BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  EXPECT_EQ(store("order-1", split(100, 100)).error(), "Local counter database error: audit refused");
  EXPECT_EQ(count("payments") + count("counter_split_payment_requests"), 0);
  // The order must keep the status and timestamp it had before the failed split.
  EXPECT_EQ(counter.text("SELECT payment_status||'|'||updated_at FROM orders"),
            "unpaid|2026-02-01T08:00:00.000Z");
}

TEST_F(SplitPaymentTest, NobodySignedIn) {
  insert_order(counter, "order-1", 1000.0);
  counter.session().lock();
  // This input also breaks the key and amount checks, so getting the login message proves that the
  // session is checked first.
  EXPECT_EQ(store("order-1", split(0, 0, "")).error(), "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::payments
