// Order stages.
#include "lifecycle/order_stages.h"

#include <fmt/format.h>

#include <array>

#include "core/clock.h"
#include "core/time.h"
#include "lifecycle/db_result.h"
#include "staff/audit.h"

namespace wexlo::lifecycle {
namespace {

// Moves an order up a fixed ladder of statuses. update_order_status checks the target, reads the
// current status inside a write transaction, lets may_move compare the two ranks, and commits the
// change together with its audit entry. The sequence in the array is the rule itself: a rank is
// the position plus one, so reordering the entries changes which moves are allowed.
constexpr std::array<std::string_view, 7> kLadder = {"received",      "washing", "drying", "ironing",
                                                     "quality_check", "packing", "ready"};

}  // namespace

std::optional<int> ladder_rank(std::string_view status) {
  for (std::size_t i = 0; i < kLadder.size(); ++i) {
    if (kLadder[i] == status) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// "received" has rank 1 and is refused as a target; "ready", rank 7, counts as processing.
bool is_processing_status(std::string_view status) {
  const std::optional<int> rank = ladder_rank(status);
  return rank && *rank >= 2;
}

// Stages may be skipped: washing (2) to packing (6) passes, while the same stage or a lower one
// fails. A status off the ladder, such as "collected", has no rank and cannot be moved from or to.
bool may_move(std::string_view from, std::string_view to) {
  const std::optional<int> a = ladder_rank(from);
  const std::optional<int> b = ladder_rank(to);
  return a && b && *b > *a;
}

Result<orders::SavedOrder> saved_or_not_found(const storage::DatabaseState& state,
                                              std::string_view order_id) {
  std::optional<orders::SavedOrder> order = TRY(orders::get_saved(state, order_id));
  if (!order) return fail(std::string(kOrderNotFound));
  return std::move(*order);
}

Result<orders::SavedOrder> update_order_status(const storage::DatabaseState& state,
                                               const staff::CounterSession& session,
                                               std::string_view order_id, std::string_view status) {
  const staff::SessionActor actor = TRY(session.actor());
  if (!is_processing_status(status)) return fail("Choose a valid processing status.");
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Read in the transaction that does the update, so the move is judged on the row about to
  // change.
  const std::optional<std::string> current = TRY(db_result([&]() -> Result<std::optional<std::string>> {
    storage::Statement row = TRY(transaction->query("SELECT status FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(row.text("status")));
  }()));
  if (!current) return fail(std::string(kOrderNotFound));
  // A move away from "ready" is refused as well: "ready" is the top of the ladder.
  if (!may_move(*current, status))
    return fail(fmt::format("Order cannot move from {} to {}.", *current, status));
  const std::string now = core::rfc3339(core::now_utc());
  TRY(db_result(
      transaction->execute("UPDATE orders SET status=?,updated_at=? WHERE id=?", status, now, order_id)));
  // Written before the commit, so a failed audit returns with the status change uncommitted.
  TRY(staff::audit(transaction, actor.id, "order_status_changed", "order", order_id, now));
  TRY(db_result(transaction.commit()));
  return saved_or_not_found(state, order_id);
}

}  // namespace wexlo::lifecycle
