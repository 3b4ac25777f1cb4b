// Order collection and hand-over of items.
#include "lifecycle/collection.h"

#include <fmt/format.h>

#include <set>

#include "core/clock.h"
#include "core/ids.h"
#include "core/time.h"
#include "lifecycle/checklists.h"
#include "lifecycle/db_result.h"
#include "lifecycle/order_stages.h"
#include "orders/order_view.h"
#include "payments/record_payment.h"
#include "payments/totals.h"
#include "printing/page.h"
#include "staff/audit.h"
#include "storage/memory_index.h"
#include "storage/pool.h"

namespace wexlo::lifecycle {
namespace {

// Both key look-ups in collect_order answer with this text, so a key held by another order is
// refused alike before and inside the transaction.
constexpr std::string_view kKeyOfAnotherOrder = "Collection request key belongs to another order.";

// Collection keys follow the payment module's rule for submission keys. The key is passed on
// untrimmed, so a trailing blank makes a different key.
bool is_usable_key(std::string_view key) {
  return payments::is_usable_submission_key(key);
}

// Gives the order stored under the key, or an empty optional when no row has it; a failed query
// comes back as an error, so it can't be mistaken for a new key. Taking a plain connection lets it
// run on a lease as well as inside a transaction.
Result<std::optional<std::string>> collected_order_of_key(storage::Connection& connection,
                                                          std::string_view key) {
  // The lambda gives TRY a scope of its own, so storage errors pass through db_result instead of
  // leaving the outer function directly.
  return db_result([&]() -> Result<std::optional<std::string>> {
    storage::Statement row =
        TRY(connection.query("SELECT order_id FROM counter_collection_requests WHERE request_id=?", key));
    if (!TRY(row.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(row.text("order_id")));
  }());
}

}  // namespace

// The pieces of an order not yet handed over. A match row always names its piece's own order (every writer
// takes both from the order being matched), so the match is looked up by order, piece and stage, the
// table's unique key, instead of by piece alone, which has no index.
const std::string_view kOutstandingPieces =
    "SELECT p.id,p.order_item_id FROM order_pieces p WHERE p.order_id=? AND NOT EXISTS(SELECT 1 FROM "
    "piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND m.stage='collection')";

// Once the key is known to be new, the steps run in one transaction: status check, optional
// payment, balance, scan, status change, key row, audit. Any failure returns before the commit, so
// a payment or matches written on the way are not kept and the same key can be tried again.
Result<orders::SavedOrder> collect_order(const storage::DatabaseState& state,
                                         const staff::CounterSession& session, std::string_view order_id,
                                         const std::vector<std::string>& piece_codes,
                                         std::string_view request_id,
                                         const std::optional<payments::RecordPaymentInput>& payment) {
  const staff::SessionActor actor = TRY(session.actor());
  if (!is_usable_key(request_id)) return fail("A collection submission key is required.");

  // A repeat is answered before the write gate, so it is answered even while a restore is staged. The lease
  // goes back before the gate asks for the same connection.
  {
    std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
    storage::PooledConnection lease = TRY(db_result(pool->acquire()));
    const std::optional<std::string> owner = TRY(collected_order_of_key(*lease, request_id));
    if (owner) {
      if (*owner != order_id) return fail(std::string(kKeyOfAnotherOrder));
      // saved_or_not_found gets the state and not this connection, so the lease goes back before
      // the view is read.
      lease.release();
      return saved_or_not_found(state, order_id);
    }
  }

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Asked again inside the transaction because a call with the same key may have committed since
  // the first look-up. Without this the repeat would meet the status check below and be refused as
  // not ready, instead of getting the order's view.
  if (const std::optional<std::string> owner =
          TRY(collected_order_of_key(transaction.connection(), request_id))) {
    TRY(db_result(transaction.rollback()));
    if (*owner != order_id) return fail(std::string(kKeyOfAnotherOrder));
    return saved_or_not_found(state, order_id);
  }

  // The trash is read as a flag and not filtered in the query: a trashed order is still found
  // here, and the flag matters only when a new payment has to be written.
  struct OrderRow {
    std::string status;
    double total_amount = 0;
    bool trashed = false;
  };
  const std::optional<OrderRow> order = TRY(db_result([&]() -> Result<std::optional<OrderRow>> {
    storage::Statement row = TRY(transaction->query(
        "SELECT status,total_amount,trashed_at IS NOT NULL AS trashed FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<OrderRow>();
    return std::optional<OrderRow>(
        OrderRow{TRY(row.text("status")), TRY(row.real("total_amount")), TRY(row.integer("trashed")) != 0});
  }()));
  if (!order) return fail(std::string(kOrderNotFound));
  if (order->status != kReady) return fail("Only ready orders can be collected.");
  // Balances are compared in whole paise, so ₹150.00 becomes 15000 and no floating-point remainder
  // decides whether an order is paid.
  const std::int64_t total = payments::rupees_to_paise(order->total_amount);
  // One timestamp serves the payment, the order, the key row and the audit entry, so they agree
  // exactly.
  const std::string now = core::rfc3339(core::now_utc());

  if (payment) {
    TRY(payments::validate_payment_input(*payment));
    // The fingerprint stands for the payment's details: a key already recorded with the same
    // details skips the insert, while one recorded with different details is an error.
    const std::string fingerprint = TRY(payments::payment_fingerprint(*payment));
    const bool recorded = TRY(
        payments::payment_key_recorded_in_tx(transaction, payment->idempotency_key, order_id, fingerprint));
    if (!recorded) {
      // Money taken on a trashed order would be missing from the day's figures; collecting one without a
      // payment stays allowed.
      if (order->trashed) return fail(std::string(payments::kTrashedOrderRefusesPayments));
      const std::int64_t paid = TRY(payments::paid_amount_minor(transaction.connection(), order_id));
      // In 128 bits, so no stored total or paid sum can overflow the comparison.
      if (static_cast<__int128>(payment->amount_minor) > static_cast<__int128>(total) - paid) {
        return fail("Payment cannot exceed the outstanding balance.");
      }
      TRY(payments::insert_payment_in_tx(transaction, actor.id, order_id, *payment, fingerprint,
                                         payments::kKindSettlement, now));
    }
  }

  // Read afresh because the insert above may have changed the sum. With a total of 15000 and a new
  // payment of 5000, 10000 is still due, so the call fails and that payment goes with the
  // uncommitted transaction.
  const std::int64_t paid = TRY(payments::paid_amount_minor(transaction.connection(), order_id));
  if (paid < total) {
    return fail(
        fmt::format("This order still has {} to pay. Record the payment before handing over the garments.",
                    printing::format_money(total - paid)));
  }

  const MatchResult scan = TRY(match_in_tx(transaction, actor.id, order_id, "collection", piece_codes));
  if (!scan.complete) return fail("Every order piece must be confirmed for collection first.");

  // The status is tested again in the statement itself, and changes() has to be read before
  // another statement runs, since it reports on the latest write.
  TRY(db_result(transaction->execute(
      "UPDATE orders SET status='collected',updated_at=? WHERE id=? AND status='ready'", now, order_id)));
  if (transaction->changes() != 1) return fail("The order changed while it was being collected. Try again.");
  // Stored in the same transaction as the status change, so a key can be found later only if its
  // collection was committed.
  TRY(db_result(transaction->execute(
      "INSERT INTO counter_collection_requests(request_id,order_id,created_at) VALUES(?,?,?)", request_id,
      order_id, now)));
  TRY(staff::audit(transaction, actor.id, "order_collected", "order", order_id, now));
  TRY(db_result(transaction.commit()));
  return saved_or_not_found(state, order_id);
}

// Takes no request key: pieces already matched are no longer outstanding, so a repeat finds
// nothing left to move for those lines.
Result<orders::SavedOrder> hand_over_items(const storage::DatabaseState& state,
                                           const staff::CounterSession& session, std::string_view order_id,
                                           const std::vector<std::string>& item_ids) {
  const staff::SessionActor actor = TRY(session.actor());
  if (item_ids.empty()) return fail("Choose what the customer is taking.");
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());

  struct OrderRow {
    std::string status;
    double total_amount = 0;
  };
  const std::optional<OrderRow> order = TRY(db_result([&]() -> Result<std::optional<OrderRow>> {
    storage::Statement row = TRY(transaction->query(
        "SELECT status,total_amount FROM orders WHERE id=? AND trashed_at IS NULL", order_id));
    if (!TRY(row.step())) return std::optional<OrderRow>();
    return std::optional<OrderRow>(OrderRow{TRY(row.text("status")), TRY(row.real("total_amount"))});
  }()));
  if (!order) return fail(std::string(kOrderNotFound));
  if (order->status == kCancelled) return fail("This order was cancelled. Nothing can be handed over.");

  // The set drops repeated ids, so a line sent twice counts once.
  const std::set<std::string, std::less<>> chosen(item_ids.begin(), item_ids.end());
  const std::vector<std::string> line_ids =
      TRY(db_result(orders::line_ids(transaction.connection(), order_id)));
  const std::set<std::string, std::less<>> lines(line_ids.begin(), line_ids.end());
  // One unknown line refuses the whole request. This comes before the collected case, so a wrong
  // line is reported on a collected order too.
  for (const std::string& id : chosen) {
    if (!lines.contains(id)) return fail("That line is not on this bill.");
  }
  if (order->status == kCollected) {
    TRY(db_result(transaction.rollback()));
    return saved_or_not_found(state, order_id);
  }

  struct Outstanding {
    std::string piece_id;
    std::string item_id;
  };
  // Read in full before matches are written, because those inserts would shrink the result.
  const std::vector<Outstanding> outstanding = TRY(db_result([&]() -> Result<std::vector<Outstanding>> {
    storage::Statement rows = TRY(transaction->query(kOutstandingPieces, order_id));
    std::vector<Outstanding> out;
    while (TRY(rows.step())) out.push_back({TRY(rows.text("id")), TRY(rows.text("order_item_id"))});
    return out;
  }()));
  std::vector<std::string> going;
  for (const Outstanding& piece : outstanding) {
    if (chosen.contains(piece.item_id)) going.push_back(piece.piece_id);
  }

  const std::string now = core::rfc3339(core::now_utc());
  // The pieces going are a subset of the outstanding ones, so equal counts mean the same pieces.
  // With six outstanding and three chosen it is false; with the other three chosen next, true.
  // When nothing is outstanding, 0 equals 0 and the order is still closed.
  const bool last = going.size() == outstanding.size();
  if (last) {
    const std::int64_t total = payments::rupees_to_paise(order->total_amount);
    const std::int64_t paid = TRY(payments::paid_amount_minor(transaction.connection(), order_id));
    // Earlier hand-overs skip this test, so lines can leave an unpaid order until the last pieces.
    // Paying more than the total does not block it.
    if (paid < total) {
      return fail(fmt::format("This order still has {} to pay. Take the payment before the last items go.",
                              printing::format_money(total - paid)));
    }
  }
  // The stage written here is the one kOutstandingPieces looks for, which is what takes a piece
  // off the next call's list.
  for (const std::string& piece_id : going) {
    const std::string id = TRY(core::uuid_v4());
    TRY(db_result(transaction->execute(
        "INSERT OR IGNORE INTO piece_matches(id,order_id,piece_id,stage,matched_by,matched_at) "
        "VALUES(?,?,?,'collection',?,?)",
        id, order_id, piece_id, actor.id, now)));
  }
  if (last) {
    TRY(db_result(
        transaction->execute("UPDATE orders SET status='collected',updated_at=? WHERE id=?", now, order_id)));
    // This call brings no key, so a fresh one is made to give the order its row among the
    // collection requests.
    const std::string request_id = TRY(core::uuid_v4());
    TRY(db_result(transaction->execute(
        "INSERT OR IGNORE INTO counter_collection_requests(request_id,order_id,created_at) VALUES(?,?,?)",
        request_id, order_id, now)));
  }
  // An order closed with no piece left to move gets no audit row.
  if (!going.empty()) {
    const json::SortedJson details = {{"collected", last},
                                      {"pieces", static_cast<std::int64_t>(going.size())}};
    TRY(staff::audit_details(transaction, actor.id, "items_handed_over", "order", order_id, details, now));
  }
  TRY(db_result(transaction.commit()));
  return saved_or_not_found(state, order_id);
}

}  // namespace wexlo::lifecycle
