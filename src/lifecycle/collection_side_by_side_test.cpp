// The hand-over's outstanding-pieces statement as it was first written (the match looked up by piece
// alone) beside the one that replaced it, on a shop of awkward rows with packing and collection matches:
// for every order both must give the same pieces. The earlier statement lives only here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lifecycle/collection.h"
#include "support/awkward_shop.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

constexpr std::string_view kEarlierOutstanding =
    "SELECT p.id,p.order_item_id FROM order_pieces p WHERE p.order_id=? AND NOT EXISTS(SELECT 1 FROM "
    "piece_matches m WHERE m.piece_id=p.id AND m.stage='collection')";

std::vector<std::pair<std::string, std::string>> pieces_of(storage::Connection& connection,
                                                           std::string_view sql, const std::string& order) {
  std::vector<std::pair<std::string, std::string>> out;
  auto statement = connection.query(sql, order);
  EXPECT_TRUE(statement) << statement.error();
  while (statement && statement->step().value_or(false)) {
    out.emplace_back(statement->text_at(0), statement->text_at(1));
  }
  std::ranges::sort(out);
  return out;
}

TEST(CollectionSideBySide, OutstandingPiecesKeepTheirRows) {
  testing::CounterFixture counter;
  testing::fill_awkward_shop(counter);
  // Handed over: one of o01's two pieces, o08's piece that sits on a line of o07, and o15's; packed only:
  // o02's (a packing match is no hand-over) and o17's, whose piece shares o15's line.
  testing::insert_match(counter, "o01", "p01a", "collection");
  testing::insert_match(counter, "o08", "p08", "collection");
  testing::insert_match(counter, "o15", "p15", "collection");
  testing::insert_match(counter, "o15", "p15", "packing");
  testing::insert_match(counter, "o02", "p02", "packing");
  testing::insert_match(counter, "o17", "p17", "packing");

  auto lease = *(*counter.state().reader_pool())->acquire();
  std::vector<std::string> orders;
  {
    auto statement = *lease->query("SELECT id FROM orders UNION SELECT order_id FROM order_pieces");
    while (statement.step().value_or(false)) orders.push_back(statement.text_at(0));
  }
  orders.push_back("no-such-order");
  std::size_t outstanding = 0;
  for (const std::string& order : orders) {
    SCOPED_TRACE(order);
    const auto expected = pieces_of(*lease, kEarlierOutstanding, order);
    EXPECT_EQ(pieces_of(*lease, kOutstandingPieces, order), expected);
    outstanding += expected.size();
  }
  // The comparisons hold something: every piece but the three handed over.
  EXPECT_EQ(outstanding, 11u);
}

}  // namespace
}  // namespace wexlo::lifecycle
