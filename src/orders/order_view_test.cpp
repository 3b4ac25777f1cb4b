/*
 * Checks how stored rows turn into the view of an order: its pieces with their match flags, its
 * lines in paise, and its manual discount taken from audit rows. Rows go in through the fixture
 * helpers or raw SQL, and the functions under test then read them back over a leased connection.
 * The fixture tests share an order stored by SetUp, which they address as o-1. The last test needs
 * no database, because it hands the details text straight to the parser.
 */
#include "orders/order_view.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::orders {
namespace {

using testing::CounterFixture;
using testing::insert_item;
using testing::insert_match;
using testing::insert_order;
using testing::insert_piece;

class OrderViewTest : public ::testing::Test {
 protected:
  // All options stay at their defaults; the tests below rely on the stored order having the id
  // o-1.
  void SetUp() override { insert_order(counter, {}); }

  // The connection is moved out to the caller, who holds it for as long as the returned object
  // lives.
  storage::PooledConnection lease() {
    auto pool = counter.state().writer_pool();
    auto connection = (*pool)->acquire();
    return std::move(*connection);
  }

  // Writes straight to the table, so a test can choose the action, the time and the order of the
  // rows, which are what decide the discount.
  void audit_row(const std::string& id, const std::string& action, const std::string& details,
                 const std::string& created_at, const std::string& order_id = "o-1") {
    counter.execute(
        "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
        "VALUES(?,?,?,'order',?,?,?)",
        id, counter.admin_id(), action, order_id, details, created_at);
  }

  // A failed read is reported and gives -999, a value none of the expected discounts has, so it
  // cannot pass for a real 0.
  std::int64_t discount() {
    storage::PooledConnection connection = lease();
    auto value = manual_discount_minor(*connection, "o-1");
    EXPECT_TRUE(value) << value.error();
    return value.value_or(-999);
  }

  CounterFixture counter;
};

TEST_F(OrderViewTest, PiecesCarryTheirMatchFlagsInPositionOrder) {
  insert_item(counter, {});
  // The second piece is stored first, so the expected order can only come from position and not
  // from the order of writing.
  insert_piece(counter,
               {.id = "p-2", .short_id = "2612190001-2", .position = 2, .total = 3, .tagged = false});
  insert_piece(counter, {.id = "p-1", .short_id = "2612190001-1", .position = 1, .total = 3});
  insert_piece(counter, {.id = "p-3", .short_id = "2612190001-3", .position = 3, .total = 3});
  insert_match(counter, "o-1", "p-1", "packing");
  insert_match(counter, "o-1", "p-3", "packing");
  // p-3 is matched at both stages and p-1 only at packing, while p-2 has no match at all; together
  // they show that the two flags are worked out separately for each piece.
  insert_match(counter, "o-1", "p-3", "collection");

  storage::PooledConnection connection = lease();
  auto pieces = pieces_for_conn(*connection, "o-1");
  ASSERT_TRUE(pieces) << pieces.error();
  ASSERT_EQ(pieces->size(), 3u);
  // The comparison is on the written text, so the names and the order of the keys are fixed here
  // as well as the values.
  EXPECT_EQ(json::write(json::encode((*pieces)[0])),
            "{\"id\":\"p-1\",\"shortId\":\"2612190001-1\",\"garmentId\":\"g-shirt\",\"garment\":\"Shirt\","
            "\"service\":\"Wash\",\"position\":1,\"total\":3,\"tagged\":true,\"matched\":true,"
            "\"packingMatched\":true,\"collectionMatched\":false}");
  const Piece& untouched = (*pieces)[1];
  EXPECT_EQ(untouched.id, "p-2");
  EXPECT_FALSE(untouched.tagged);
  EXPECT_FALSE(untouched.matched);
  EXPECT_FALSE(untouched.packing_matched);
  EXPECT_FALSE(untouched.collection_matched);
  EXPECT_TRUE((*pieces)[2].packing_matched);
  EXPECT_TRUE((*pieces)[2].collection_matched);
}

TEST_F(OrderViewTest, PieceWithoutGarmentReadsAsEmptyText) {
  insert_item(counter, {});
  // The garment id is stored as NULL; the view must give empty text for it rather than an error.
  insert_piece(counter, {.garment_id = std::nullopt});
  storage::PooledConnection connection = lease();
  auto pieces = pieces_for_conn(*connection, "o-1");
  ASSERT_TRUE(pieces) << pieces.error();
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_EQ((*pieces)[0].garment_id, "");
}

TEST_F(OrderViewTest, UnknownOrderHasNoPiecesOrLines) {
  storage::PooledConnection connection = lease();
  // An unknown order is a success with an empty list, so value() has to hold a result here.
  EXPECT_EQ(pieces_for_conn(*connection, "nope").value().size(), 0u);
  EXPECT_EQ(order_lines_conn(*connection, "nope").value().size(), 0u);
}

TEST_F(OrderViewTest, LinesRoundStoredValuesAndCountTheirPieces) {
  // i-2 is stored first but has the later time, so it must come second in the list. Its fractions
  // test the rounding: a rate of 0.125 rupees is 12.5 paise and reads as 13.
  insert_item(counter, {.id = "i-2",
                        .garment_id = std::nullopt,
                        .service_id = std::nullopt,
                        .item_name = "Saree",
                        .service_name = "Dry clean",
                        .quantity = 2.5,
                        .rate = 0.125,
                        .line_total = 1.005,
                        .created_at = "2026-12-19T05:00:00.000Z"});
  insert_item(counter, {.id = "i-1",
                        .quantity = 3,
                        .rate = 12.5,
                        .line_total = 37.5,
                        .created_at = "2026-12-19T04:00:00.000Z"});
  insert_piece(counter, {.id = "p-1", .item_id = "i-1", .position = 1, .total = 3});
  insert_piece(counter, {.id = "p-2", .item_id = "i-1", .position = 2, .total = 3});
  insert_piece(counter, {.id = "p-3", .item_id = "i-1", .position = 3, .total = 3});
  // Only collection matches count as handed over: p-1 and p-2 have one and p-3 is merely packed,
  // which gives 2 of 3.
  insert_match(counter, "o-1", "p-1", "collection");
  insert_match(counter, "o-1", "p-2", "collection");
  insert_match(counter, "o-1", "p-3", "packing");

  storage::PooledConnection connection = lease();
  auto lines = order_lines_conn(*connection, "o-1");
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(json::write(json::encode((*lines)[0])),
            "{\"itemId\":\"i-1\",\"garmentId\":\"g-shirt\",\"serviceId\":\"svc-wash\",\"garment\":\"Shirt\","
            "\"service\":\"Wash\",\"quantity\":3,\"unitPriceMinor\":1250,\"lineTotalMinor\":3750,"
            "\"pieceCount\":3,\"handedOverCount\":2}");
  const OrderLine& odd = (*lines)[1];
  EXPECT_EQ(odd.garment_id, "");
  EXPECT_EQ(odd.service_id, "");
  EXPECT_EQ(odd.quantity, 3);           // 2.5 rounds away from zero
  EXPECT_EQ(odd.unit_price_minor, 13);  // 12.5 paise rounds away from zero
  EXPECT_EQ(odd.piece_count, 0);
}

TEST_F(OrderViewTest, LinesWithTheSameTimeKeepTheirWrittenOrder) {
  // The ids run against the order of writing, so sorting by id to break the tie would put i-a
  // first and fail.
  insert_item(counter, {.id = "i-b", .item_name = "B"});
  insert_item(counter, {.id = "i-a", .item_name = "A"});
  storage::PooledConnection connection = lease();
  auto lines = order_lines_conn(*connection, "o-1");
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].item_id, "i-b");
  EXPECT_EQ((*lines)[1].item_id, "i-a");
}

TEST_F(OrderViewTest, ManualDiscountWithoutAuditRowIsZero) {
  EXPECT_EQ(discount(), 0);
}

TEST_F(OrderViewTest, ManualDiscountComesFromTheNewestRow) {
  audit_row("a-1", "order_manual_discount", "{\"manualDiscountMinor\":2500}", "2026-12-19T05:00:00.000Z");
  // Two rows that must be passed over: one belongs to another order, and the other is newer but
  // has an action that does not carry the discount.
  audit_row("a-x", "order_manual_discount", "{\"manualDiscountMinor\":7}", "2026-12-19T05:00:00.000Z", "o-2");
  audit_row("a-y", "order_saved", "{\"manualDiscountMinor\":9}", "2026-12-19T09:00:00.000Z");
  EXPECT_EQ(discount(), 2500);
  // The same time: the row written later wins.
  audit_row("a-2", "order_manual_discount", "{\"manualDiscountMinor\":300}", "2026-12-19T05:00:00.000Z");
  EXPECT_EQ(discount(), 300);
  // A newer edit wins even with 0.
  audit_row("a-3", "order_edited", "{\"manualDiscountMinor\":0,\"reason\":\"fix\"}",
            "2026-12-19T06:00:00.000Z");
  EXPECT_EQ(discount(), 0);
}

// Anything but a whole number that fits in 64 signed bits, under the key at the top level, counts
// as 0. 9223372036854775807 is the largest such number and is kept; one more gives 0 instead of
// wrapping round. Even 2500.0 is refused, because it is written as a fraction.
TEST(ManualDiscountDetails, ReadsOnlyWholeSignedNumbers) {
  const struct {
    const char* details;
    std::int64_t expected;
  } cases[] = {
      {"{\"manualDiscountMinor\":2500}", 2500},
      {"{\"manualDiscountMinor\":-40}", -40},
      {"{\"manualDiscountMinor\":9223372036854775807}", 9223372036854775807},
      {"{\"manualDiscountMinor\":9223372036854775808}", 0},
      {"{\"manualDiscountMinor\":99999999999999999999}", 0},
      {"{\"manualDiscountMinor\":2500.5}", 0},
      {"{\"manualDiscountMinor\":2500.0}", 0},
      {"{\"manualDiscountMinor\":\"2500\"}", 0},
      {"{\"manualDiscountMinor\":null}", 0},
      {"{\"other\":{\"manualDiscountMinor\":5}}", 0},
      {"[2500]", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(manual_discount_in_details(c.details), c.expected) << c.details;
}

}  // namespace
}  // namespace wexlo::orders
