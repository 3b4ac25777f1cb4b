// Piece checklists: matching by either code, repeats and foreign codes, replacing one stage's marks only,
// and the refusals of the scan command.
#include "lifecycle/checklists.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_item;
using wexlo::testing::insert_match;
using wexlo::testing::insert_order;
using wexlo::testing::insert_piece;

// Runs piece scans through the counter commands and checks the reported lists against the rows
// left in piece_matches. The helper builds a scan request, while the fixture prepares one order
// with three pieces and a second order whose piece serves as a foreign code. The tests cover how
// codes are sorted into lists, the replacing of one stage without touching the other, and the
// order of refusals.
json::Json scan(std::string_view order_id, std::string_view stage, std::vector<std::string> codes) {
  return {{"orderId", order_id}, {"stage", stage}, {"pieceIds", codes}};
}

// GoogleTest builds a new fixture object for each test, so marks and audit rows from one test
// cannot reach another. Order o-1 has pieces p-1 to p-3, whose short ids end in the same digit;
// q-1 belongs to o-2.
class Checklists : public ::testing::Test {
 protected:
  void SetUp() override {
    insert_order(counter, {.id = "o-1", .status = "packing"});
    insert_item(counter, {.id = "i-1"});
    for (int p = 1; p <= 3; ++p) {
      insert_piece(counter, {.id = "p-" + std::to_string(p),
                             .item_id = "i-1",
                             .short_id = "2612190001-" + std::to_string(p),
                             .position = p,
                             .total = 3});
    }
    insert_order(counter, {.id = "o-2", .order_number = "202612190002"});
    insert_item(counter, {.id = "i-2", .order_id = "o-2"});
    insert_piece(counter, {.id = "q-1", .order_id = "o-2", .item_id = "i-2", .short_id = "2612190002-1"});
  }
  // Counts the stored marks of o-1 for one stage, straight from the table rather than from the
  // command's answer.
  std::int64_t marks(std::string_view stage) {
    return counter.integer("SELECT COUNT(*) FROM piece_matches WHERE order_id='o-1' AND stage=?", stage);
  }
  CounterFixture counter;
};

// The five scans run one after another on the same order without a reset. They cover a full scan,
// a piece named by both its codes, one code sent three times, codes that fit no piece, and no
// codes at all. A trailing space or a capital P makes a code foreign, since matching is exact.
TEST_F(Checklists, ScansReportMatchedMissingRepeatedAndForeignCodes) {
  const struct {
    std::vector<std::string> codes;
    const char* expected;
  } cases[] = {
      {{"2612190001-1", "2612190001-2", "2612190001-3"},
       R"({"matchedCount":3,"expectedCount":3,"missingIds":[],"duplicateIds":[],"wrongOrderIds":[],"complete":true})"},
      {{"2612190001-1", "p-1", "p-2", "2612190001-3"},
       R"({"matchedCount":3,"expectedCount":3,"missingIds":[],"duplicateIds":["p-1"],"wrongOrderIds":[],"complete":false})"},
      {{"p-2", "p-2", "p-2"},
       R"({"matchedCount":1,"expectedCount":3,"missingIds":["2612190001-1","2612190001-3"],"duplicateIds":["p-2","p-2"],"wrongOrderIds":[],"complete":false})"},
      {{"2612190002-1", "nothing", "2612190001-1 ", "P-1"},
       R"({"matchedCount":0,"expectedCount":3,"missingIds":["2612190001-1","2612190001-2","2612190001-3"],"duplicateIds":[],"wrongOrderIds":["2612190002-1","nothing","2612190001-1 ","P-1"],"complete":false})"},
      {{},
       R"({"matchedCount":0,"expectedCount":3,"missingIds":["2612190001-1","2612190001-2","2612190001-3"],"duplicateIds":[],"wrongOrderIds":[],"complete":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(counter.ok("counter_match_order_pieces", scan("o-1", "packing", c.codes)),
              json::Json::parse(c.expected));
    const json::Json result = json::Json::parse(c.expected);
    // Because each scan replaces the last, the marks equal this scan's own count: 3, 3, 1, 0 and
    // 0. If marks piled up, the third case would already show 3 instead of 1.
    EXPECT_EQ(marks("packing"), result["matchedCount"].get<int>());
  }
  // Each of the five scans leaves an audit row, including the incomplete ones and the empty one.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='pieces_matched' AND "
                            "entity_type='packing' AND entity_id='o-1'"),
            5);
}

// Two collection marks are placed first, then packing is scanned twice. The second scan names one
// piece, so packing falls from 3 marks to 1 while collection stays at 2.
TEST_F(Checklists, AScanReplacesOnlyItsOwnStage) {
  insert_match(counter, "o-1", "p-1", "collection");
  insert_match(counter, "o-1", "p-3", "collection");
  counter.ok("counter_match_order_pieces", scan("o-1", "packing", {"p-1", "p-2", "p-3"}));
  json::Json result = counter.ok("counter_match_order_pieces", scan("o-1", "packing", {"2612190001-2"}));
  EXPECT_EQ(result["missingIds"], json::Json::parse(R"(["2612190001-1","2612190001-3"])"));
  EXPECT_EQ(marks("packing"), 1);
  EXPECT_EQ(marks("collection"), 2);
  json::Json pieces = counter.ok("counter_get_order_pieces", {{"orderId", "o-1"}});
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0]["collectionMatched"], true);
  EXPECT_EQ(pieces[0]["packingMatched"], false);
  EXPECT_EQ(pieces[1]["packingMatched"], true);
  // Piece p-2 has a packing mark and no collection mark, so one stage is enough for "matched" to
  // be true.
  EXPECT_EQ(pieces[1]["matched"], true);
  EXPECT_EQ(counter.ok("counter_get_order_pieces", {{"orderId", "nope"}}), json::Json::array());
}

// Each call breaks one or more rules, and the message shows which check speaks first: the order's
// status, then the stage name, then the lack of pieces.
TEST_F(Checklists, RefusalsComeInTheirOrder) {
  // Stage names are compared exactly, so a capital letter is enough for a refusal.
  EXPECT_EQ(counter.error("counter_match_order_pieces", scan("o-1", "Packing", {})),
            "Choose packing or collection checklist.");
  EXPECT_EQ(counter.error("counter_match_order_pieces", scan("nope", "packing", {})),
            "Order has no individually tracked pieces.");
  insert_order(counter, {.id = "o-empty", .order_number = "202612190003"});
  EXPECT_EQ(counter.error("counter_match_order_pieces", scan("o-empty", "collection", {})),
            "Order has no individually tracked pieces.");
  counter.execute("UPDATE orders SET status='cancelled' WHERE id='o-1'");
  // The stage is invalid here as well, yet the status message wins because it is checked earlier.
  EXPECT_EQ(counter.error("counter_match_order_pieces", scan("o-1", "bad", {})), "This order is cancelled.");
  counter.execute("UPDATE orders SET status='collected' WHERE id='o-1'");
  EXPECT_EQ(counter.error("counter_match_order_pieces", scan("o-1", "packing", {"p-1"})),
            "This order has already been collected.");
  // None of the refused scans may leave a mark or an audit row behind.
  EXPECT_EQ(marks("packing"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='pieces_matched'"), 0);
}

}  // namespace
}  // namespace wexlo::lifecycle
