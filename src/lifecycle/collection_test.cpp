// Collecting an order (key replay, settlement payment, balance and scan rules) and handing items over line by
// line (partial and last hand-overs, the balance rule, the trash).
#include "lifecycle/collection.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_item;
using wexlo::testing::insert_match;
using wexlo::testing::insert_order;
using wexlo::testing::insert_payment;
using wexlo::testing::insert_piece;

// o-1: two lines of three pieces each, total ₹150.00.
class OrderWithTwoLines : public ::testing::Test {
 protected:
  // Neither test order has a payment yet. The second one, o-2, owes nothing and has a single
  // piece, so it can be collected without a payment and also supplies a line, a piece and an order
  // foreign to o-1.
  void SetUp() override {
    insert_order(counter, {.id = "o-1", .status = "ready", .total_amount = 150});
    for (int line = 1; line <= 2; ++line) {
      const std::string item = "i-" + std::to_string(line);
      insert_item(counter, {.id = item});
      for (int p = 1; p <= 3; ++p) {
        const int position = (line - 1) * 3 + p;
        insert_piece(counter, {.id = "p-" + std::to_string(position),
                               .item_id = item,
                               .short_id = "2612190001-" + std::to_string(position),
                               .position = position,
                               .total = 6});
      }
    }
    insert_order(counter, {.id = "o-2", .order_number = "202612190002", .status = "ready"});
    insert_item(counter, {.id = "j-1", .order_id = "o-2"});
    insert_piece(counter, {.id = "q-1", .order_id = "o-2", .item_id = "j-1"});
  }

  static std::vector<std::string> all_pieces() { return {"p-1", "p-2", "p-3", "p-4", "p-5", "p-6"}; }

  // A null payment means a collection that brings no money, which is the default here.
  json::Json collect(std::string_view key, std::vector<std::string> pieces, json::Json payment = nullptr,
                     std::string_view order = "o-1") {
    return {{"orderId", order}, {"pieceIds", pieces}, {"requestId", key}, {"payment", payment}};
  }
  // The amount is in paise. The default key is shared, so two calls without a key of their own
  // speak of the same payment request.
  static json::Json pay(std::int64_t amount, std::string_view key = "pay-key") {
    return {{"amountMinor", amount}, {"method", "cash"}, {"reference", nullptr}, {"idempotencyKey", key}};
  }
  json::Json hand_over(std::vector<std::string> items, std::string_view order = "o-1") {
    return {{"orderId", order}, {"itemIds", items}};
  }
  std::int64_t count(std::string_view sql) { return counter.integer(sql); }

  // GoogleTest builds a new fixture object for each test, so rows written by one test do not reach
  // the next.
  CounterFixture counter;
};

// The three refused attempts use the same collection key, and two of them the same payment key, as
// the one that succeeds. That works only because a refused call leaves neither key behind.
TEST_F(OrderWithTwoLines, CollectingWithTheLastPaymentAndAFullScan) {
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", all_pieces())),
            "This order still has ₹150.00 to pay. Record the payment before handing over the garments.");
  // One paisa above the 15000 due is enough to be refused.
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", all_pieces(), pay(15001))),
            "Payment cannot exceed the outstanding balance.");
  // Here the payment fits and is inserted, then the balance check finds 15000 - 5000 = 10000 still
  // due and the call ends without a commit. The count below shows that the insert did not last.
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", all_pieces(), pay(5000))),
            "This order still has ₹100.00 to pay. Record the payment before handing over the garments.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);

  json::Json view = counter.ok("counter_collect_order", collect("c-1", all_pieces(), pay(15000)));
  EXPECT_EQ(view["status"], "collected");
  EXPECT_EQ(view["paymentStatus"], "paid");
  // The collection time in the view is compared with the order's updated_at, which collecting
  // sets.
  const std::string at = *counter.text("SELECT updated_at FROM orders WHERE id='o-1'");
  EXPECT_EQ(view["collectedAt"], at);
  EXPECT_EQ(counter.text("SELECT kind FROM payments"), "settlement");
  EXPECT_EQ(count("SELECT COUNT(*) FROM piece_matches WHERE order_id='o-1' AND stage='collection'"), 6);
  // Ordering by rowid gives the order of writing, which pins the steps: payment first, then the
  // scan, then the status change.
  EXPECT_EQ(counter.text("SELECT group_concat(action,',') FROM (SELECT action FROM counter_audit WHERE "
                         "entity_id='o-1' ORDER BY rowid)"),
            "payment_recorded,pieces_matched,order_collected");

  // The same key again: the same view, nothing written; on another order it is refused.
  EXPECT_EQ(counter.ok("counter_collect_order", collect("c-1", {}, pay(1, "other"))), view);
  // Still the three entries of the first collection. The repeat carried an empty scan and a
  // different payment, and neither was looked at because the stored key answers first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM counter_audit WHERE entity_id IN ('o-1','o-2')"), 3);
  // Order o-2 is ready, owes nothing and its one piece is given, so the key alone causes this
  // refusal.
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", {"q-1"}, nullptr, "o-2")),
            "Collection request key belongs to another order.");
}

TEST_F(OrderWithTwoLines, KeysAreCheckedAsSent) {
  // With nothing to pay, the calls below need no payment and the key is what decides.
  counter.execute("UPDATE orders SET total_amount=0 WHERE id='o-1'");
  // Blanks only, empty, and one byte over the limit of 100.
  for (const std::string& key : {std::string(" \t "), std::string(""), std::string(101, 'k')}) {
    EXPECT_EQ(counter.error("counter_collect_order", collect(key, all_pieces())),
              "A collection submission key is required.");
  }
  // 100 bytes are accepted; a trailing blank is part of the key.
  counter.ok("counter_collect_order", collect(std::string(100, 'q'), {"q-1"}, nullptr, "o-2"));
  // 99 letters and a blank make exactly 100 bytes, so the key is at the limit and its blank must
  // survive storage.
  counter.ok("counter_collect_order", collect(std::string(99, 'k') + " ", all_pieces()));
  EXPECT_EQ(counter.text("SELECT request_id FROM counter_collection_requests WHERE order_id='o-1'"),
            std::string(99, 'k') + " ");
  // Without the blank it is another key, and the order is collected already.
  EXPECT_EQ(counter.error("counter_collect_order", collect(std::string(99, 'k'), all_pieces())),
            "Only ready orders can be collected.");
}

TEST_F(OrderWithTwoLines, AnIncompleteScanOrAWrongStatusCollectsNothing) {
  // The order is paid in full (₹150), so the balance check passes and each refusal in the loop
  // comes from the scan.
  insert_payment(counter, {.id = "pay-1", .amount = 150});
  // One piece is confirmed beforehand, so the later count can tell an old match from those a
  // failed scan would leave.
  insert_match(counter, "o-1", "p-1", "collection");
  // In turn: one piece missing, one piece given twice, a piece of another order added to a full
  // set, and nothing at all.
  const std::vector<std::vector<std::string>> scans = {{"p-1", "p-2", "p-3", "p-4", "p-5"},
                                                       {"p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "p-6"},
                                                       {"p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "q-1"},
                                                       {}};
  for (const auto& scan : scans) {
    EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", scan)),
              "Every order piece must be confirmed for collection first.");
  }
  // The one match is the row inserted above; what the failed scans wrote was not committed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM piece_matches WHERE order_id='o-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM counter_audit WHERE entity_id IN ('o-1','o-2')"), 0);
  // The order is already paid, so a payment of one paisa would exceed the balance. Getting the
  // status message instead shows that the status is checked before the payment.
  for (const char* status : {"packing", "collected", "cancelled"}) {
    counter.execute("UPDATE orders SET status=? WHERE id='o-1'", std::string(status));
    EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", all_pieces(), pay(1))),
              "Only ready orders can be collected.");
  }
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", {}, nullptr, "nope")), "Order not found.");
}

TEST_F(OrderWithTwoLines, APaymentAlreadyRecordedUnderItsKeyIsNotWrittenAgain) {
  json::Json payment = pay(15000);
  // The same payment object is sent here and with the collection, so key and details agree. If the
  // key were not recognised, another 15000 against a balance of 0 would be refused.
  counter.ok("counter_record_payment", {{"orderId", "o-1"}, {"input", payment}});
  json::Json view = counter.ok("counter_collect_order", collect("c-1", all_pieces(), payment));
  EXPECT_EQ(view["status"], "collected");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
  // Same payment key, different amount and order: the key check refuses it even though the
  // collection key c-2 is new.
  payment["amountMinor"] = 1;
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-2", {"q-1"}, payment, "o-2")),
            "Payment request key was already used for a different payment.");
}

// Money taken on a trashed order would be left out of the day's figures: a collection that brings a payment
// is refused before anything is written, while one that brings none collects as on any order.
TEST_F(OrderWithTwoLines, OnATrashedOrderOnlyACollectionWithoutAPaymentGoesThrough) {
  counter.execute("UPDATE orders SET trashed_at='2026-12-19T06:00:00.000Z' WHERE id='o-1'");
  // SQLite's group_concat gives NULL over no rows, hence the fallback to an empty text, here and
  // in the comparison below.
  const std::string audit_before =
      counter.text("SELECT group_concat(action) FROM counter_audit").value_or("");
  EXPECT_EQ(counter.error("counter_collect_order", collect("c-1", all_pieces(), pay(15000))),
            "Payments cannot be added to a trashed order.");
  // Counts cannot be negative, so a sum of 0 proves that each of the four tables is empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments") + count("SELECT COUNT(*) FROM counter_payment_requests") +
                count("SELECT COUNT(*) FROM piece_matches") +
                count("SELECT COUNT(*) FROM counter_collection_requests"),
            0);
  EXPECT_EQ(counter.text("SELECT status||'|'||payment_status FROM orders WHERE id='o-1'"), "ready|unpaid");
  EXPECT_EQ(counter.text("SELECT group_concat(action) FROM counter_audit").value_or(""), audit_before);

  // Paid before it went to the trash: no payment comes with the collection, which goes on.
  insert_payment(counter, {.id = "pay-1", .amount = 150});
  // The key c-1 is free to use again because the refused call did not store it.
  EXPECT_EQ(counter.ok("counter_collect_order", collect("c-1", all_pieces()))["status"], "collected");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(OrderWithTwoLines, HandingOverLineByLineTheLastOnlyWhenPaid) {
  // The line is named twice but its three pieces go once, as the count of 3 in the view and in the
  // audit details shows.
  json::Json view = counter.ok("counter_hand_over_items", hand_over({"i-1", "i-1"}));
  EXPECT_EQ(view["status"], "ready");
  EXPECT_EQ(view["lines"][0]["handedOverCount"], 3);
  EXPECT_EQ(view["lines"][1]["handedOverCount"], 0);
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='items_handed_over'"),
            R"({"collected":false,"pieces":3})");
  // Again: nothing more goes.
  EXPECT_EQ(counter.ok("counter_hand_over_items", hand_over({"i-1"})), view);
  // On the repeat none of the three outstanding pieces belongs to i-1, so no audit row is added to
  // the first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM counter_audit WHERE entity_id IN ('o-1','o-2')"), 1);

  // A voided payment covering the whole total must not count. With 29.50 as the only valid money,
  // 15000 - 2950 leaves 12050 paise due.
  insert_payment(counter, {.id = "pay-v", .amount = 150, .voided_at = "2026-12-19T05:30:00+00:00"});
  insert_payment(counter, {.id = "pay-1", .amount = 29.5});
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"i-2"})),
            "This order still has ₹120.50 to pay. Take the payment before the last items go.");
  // 14995 of 15000 paise: even five paise short holds back the last items, so there is no rounding
  // in the customer's favour.
  counter.execute("UPDATE payments SET amount=149.95 WHERE id='pay-1'");
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"i-2"})),
            "This order still has ₹0.05 to pay. Take the payment before the last items go.");
  // More than the total is accepted, since the check asks only whether less was paid than is due.
  counter.execute("UPDATE payments SET amount=160 WHERE id='pay-1'");
  view = counter.ok("counter_hand_over_items", hand_over({"i-2"}));
  EXPECT_EQ(view["status"], "collected");
  EXPECT_EQ(view["collectedAt"], *counter.text("SELECT updated_at FROM orders WHERE id='o-1'"));
  // Two hand-overs are on record by now, so the newest row is picked; its flag is true because
  // these three pieces were the last.
  EXPECT_EQ(
      counter.text("SELECT details_json FROM counter_audit WHERE action='items_handed_over' ORDER BY rowid "
                   "DESC LIMIT 1"),
      R"({"collected":true,"pieces":3})");
  // Collected: the view comes back unchanged, but an unknown line is still refused.
  EXPECT_EQ(counter.ok("counter_hand_over_items", hand_over({"i-1"})), view);
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"j-1"})), "That line is not on this bill.");
}

TEST_F(OrderWithTwoLines, HandOverRefusals) {
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({})), "Choose what the customer is taking.");
  // j-1 exists but belongs to o-2, so a line must be on the order named and not merely in the
  // shop.
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"j-1"})), "That line is not on this bill.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM piece_matches"), 0);
  counter.execute("UPDATE orders SET trashed_at='2026-12-19T06:00:00+00:00' WHERE id='o-2'");
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"j-1"}, "o-2")), "Order not found.");
  // The trashed order can still be opened by id; it is the hand-over that treats it as not found.
  EXPECT_EQ(counter.ok("counter_get_order", {{"orderId", "o-2"}})["orderId"], "o-2");
  counter.execute("UPDATE orders SET status='cancelled' WHERE id='o-1'");
  EXPECT_EQ(counter.error("counter_hand_over_items", hand_over({"i-1"})),
            "This order was cancelled. Nothing can be handed over.");
}

TEST_F(OrderWithTwoLines, AnOrderWhosePiecesAllWentIsCollectedFromAnyStageWithoutAnAuditRow) {
  // An early stage does not stop a hand-over; of the stages, cancelled alone is refused. The zero
  // total lets the last-items balance check pass.
  counter.execute("UPDATE orders SET status='received',total_amount=0 WHERE id='o-1'");
  // With each piece already matched nothing is outstanding, so the pieces to go and the pieces
  // left are both 0 and the call counts as the last hand-over.
  for (const std::string& piece : all_pieces()) insert_match(counter, "o-1", piece, "collection");
  json::Json view = counter.ok("counter_hand_over_items", hand_over({"i-2"}));
  EXPECT_EQ(view["status"], "collected");
  // The row was stored under a key made by the call itself, as the request has none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM counter_collection_requests WHERE order_id='o-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM counter_audit WHERE entity_id IN ('o-1','o-2')"), 0);
}

}  // namespace
}  // namespace wexlo::lifecycle
