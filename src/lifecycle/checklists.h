// Piece checklists: a scan of piece codes compared with an order's pieces for the packing or the collection
// stage, stored as that stage's marks, and the list of an order's pieces with their marks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "orders/order_view.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::lifecycle {

struct MatchResult {
  std::uint32_t matched_count = 0;
  std::uint32_t expected_count = 0;
  std::vector<std::string> missing_ids;      // tag ids of the pieces not named, by position
  std::vector<std::string> duplicate_ids;    // codes as sent that named a piece already named
  std::vector<std::string> wrong_order_ids;  // codes as sent that name no piece of the order
  bool complete = false;

  friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

inline json::Record<MatchResult> json_record(json::Tag<MatchResult>) {
  using R = MatchResult;
  return json::Record<R>("MatchResult")
      .field("matchedCount", &R::matched_count)
      .field("expectedCount", &R::expected_count)
      .field("missingIds", &R::missing_ids)
      .field("duplicateIds", &R::duplicate_ids)
      .field("wrongOrderIds", &R::wrong_order_ids)
      .field("complete", &R::complete);
}

// The scan inside the caller's write transaction: replaces the order's marks of `stage` with the pieces the
// codes named and writes the "pieces_matched" audit row. Never commits.
Result<MatchResult> match_in_tx(const storage::PooledTransaction& transaction, std::string_view actor_id,
                                std::string_view order_id, std::string_view stage,
                                const std::vector<std::string>& codes);

// counter_match_order_pieces: one scan in its own transaction; refused for cancelled and collected orders.
Result<MatchResult> match_pieces(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 std::string_view order_id, std::string_view stage,
                                 const std::vector<std::string>& codes);

// counter_get_order_pieces: the pieces by position with their marks; empty for an unknown order.
Result<std::vector<orders::Piece>> order_pieces(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                std::string_view order_id);

}  // namespace wexlo::lifecycle
