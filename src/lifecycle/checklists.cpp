// Piece checklists.
#include "lifecycle/checklists.h"

#include <map>
#include <set>

#include "core/clock.h"
#include "core/ids.h"
#include "core/time.h"
#include "lifecycle/db_result.h"
#include "lifecycle/order_stages.h"
#include "staff/audit.h"

namespace wexlo::lifecycle {

// Compares scanned codes with the pieces of an order and stores the result as the marks of one
// stage. The work runs in a transaction owned by the caller, so the marks and the audit row stand
// or fall with the caller's commit; match_pieces is such a caller, adding the session and status
// checks. Bad codes do not stop a scan: they are sorted into lists and the good ones are still
// stored. order_pieces is the read side and opens no write transaction.
Result<MatchResult> match_in_tx(const storage::PooledTransaction& transaction, std::string_view actor_id,
                                std::string_view order_id, std::string_view stage,
                                const std::vector<std::string>& codes) {
  if (stage != "packing" && stage != "collection") return fail("Choose packing or collection checklist.");
  const std::vector<orders::Piece> pieces = TRY(orders::pieces_for_conn(transaction.connection(), order_id));
  if (pieces.empty()) return fail("Order has no individually tracked pieces.");

  // Both codes of a piece, compared byte for byte.
  std::map<std::string, std::string, std::less<>> piece_of_code;
  for (const orders::Piece& piece : pieces) {
    // Both the id and the short id lead to the piece's id, so scanning one and then the other
    // counts as the same piece.
    piece_of_code.emplace(piece.id, piece.id);
    piece_of_code.emplace(piece.short_id, piece.id);
  }
  MatchResult result;
  std::set<std::string, std::less<>> matched;
  for (const std::string& code : codes) {
    const auto found = piece_of_code.find(code);
    if (found == piece_of_code.end()) {
      result.wrong_order_ids.push_back(code);
    } else if (!matched.insert(found->second).second) {
      // Keeps the code as it was sent: after "2612190001-1", the code "p-1" of the same piece is
      // listed here as "p-1".
      result.duplicate_ids.push_back(code);
    }
  }

  // The old marks of this stage go first, so a scan replaces and never adds up. An empty scan
  // therefore clears the stage, and the other stage is untouched.
  TRY(db_result(
      transaction->execute("DELETE FROM piece_matches WHERE order_id=? AND stage=?", order_id, stage)));
  const std::string now = core::rfc3339(core::now_utc());
  for (const std::string& piece_id : matched) {
    const std::string id = TRY(core::uuid_v4());
    TRY(db_result(transaction->execute(
        "INSERT INTO piece_matches(id,order_id,piece_id,stage,matched_by,matched_at) VALUES(?,?,?,?,?,?)", id,
        order_id, piece_id, stage, actor_id, now)));
  }
  // Walks the pieces rather than the set, so the missing ones keep the order in which the pieces
  // were read.
  for (const orders::Piece& piece : pieces) {
    if (!matched.contains(piece.id)) result.missing_ids.push_back(piece.short_id);
  }
  // Finding every piece is not enough: 3 of 3 matched with one repeated code is still incomplete.
  result.complete =
      result.missing_ids.empty() && result.duplicate_ids.empty() && result.wrong_order_ids.empty();
  TRY(staff::audit(transaction, actor_id, "pieces_matched", stage, order_id, now));
  result.matched_count = static_cast<std::uint32_t>(matched.size());
  result.expected_count = static_cast<std::uint32_t>(pieces.size());
  return result;
}

// Status is checked in the same transaction that writes the marks, and before the stage name, so a
// cancelled order is reported as such even when the stage is invalid too.
Result<MatchResult> match_pieces(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 std::string_view order_id, std::string_view stage,
                                 const std::vector<std::string>& codes) {
  const staff::SessionActor actor = TRY(session.actor());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const std::optional<std::string> status = TRY(db_result([&]() -> Result<std::optional<std::string>> {
    storage::Statement row = TRY(transaction->query("SELECT status FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(row.text("status")));
  }()));
  // A missing order goes on: the scan refuses it for having no pieces.
  if (status == kCancelled) return fail("This order is cancelled.");
  if (status == kCollected) return fail("This order has already been collected.");
  MatchResult result = TRY(match_in_tx(transaction, actor.id, order_id, stage, codes));
  TRY(db_result(transaction.commit()));
  return result;
}

Result<std::vector<orders::Piece>> order_pieces(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                std::string_view order_id) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  return orders::pieces_for(*pool, order_id);
}

}  // namespace wexlo::lifecycle
