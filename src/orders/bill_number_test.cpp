#include "orders/bill_number.h"

#include <gtest/gtest.h>

#include "orders/order_test_support.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::orders {
namespace {

TEST(BillNumber, FormatsTheSequenceWithAtLeastFourDigits) {
  EXPECT_EQ(format_bill_number("20261219", 1), "202612190001");
  EXPECT_EQ(format_bill_number("20261219", 37), "202612190037");
  EXPECT_EQ(format_bill_number("20261219", 10000), "2026121910000");
}

TEST(BillNumber, EachDayCountsFromOneAndARollbackGivesTheNumberBack) {
  wexlo::testing::CounterFixture counter;
  auto take = [&](std::string_view day, bool commit) {
    auto transaction = counter.state().begin_counter_write();
    EXPECT_TRUE(transaction) << transaction.error();
    auto number = take_bill_number(*transaction, day);
    EXPECT_TRUE(number) << number.error();
    if (commit) {
      EXPECT_TRUE(transaction->commit());
    }
    return number.value_or("");
  };
  EXPECT_EQ(take("20261219", true), "202612190001");
  EXPECT_EQ(counter.integer("SELECT next_number FROM order_day_sequences WHERE day='20261219'"), 2);
  EXPECT_EQ(take("20261219", false), "202612190002");
  EXPECT_EQ(take("20261219", true), "202612190002");
  EXPECT_EQ(take("20261220", true), "202612200001");
  counter.execute("UPDATE order_day_sequences SET next_number=10000 WHERE day='20261219'");
  EXPECT_EQ(take("20261219", true), "2026121910000");
}

// Rows can hold numbers the day's sequence has not reached (an old sequence row beside newer orders). Taking
// a number steps over every one already held, as a bill number or through a piece's tag id, and leaves the
// sequence one past the number it gave.
TEST(BillNumber, StepsOverNumbersThatRowsAlreadyHold) {
  const struct {
    const char* name;
    std::vector<std::string> held_numbers;
    std::vector<std::string> held_tags;  // on an order of another century, whose tag ids read the same
    std::optional<std::int64_t> next;    // the day's sequence row before, none for a new day
    std::string taken;
    std::int64_t next_after;
  } cases[] = {
      {"the first number of a new day is held", {"202612190001"}, {}, std::nullopt, "202612190002", 3},
      {"the next number is held", {"202612190005"}, {}, 5, "202612190006", 7},
      {"several in a row are held",
       {"202612190005", "202612190006", "202612190007", "202612190009"},
       {},
       5,
       "202612190008",
       9},
      {"another day's number is no obstacle", {"202612200005"}, {}, 5, "202612190005", 6},
      {"a tag id of the next number is held", {}, {"2612190005-2"}, 5, "202612190006", 7},
      {"a tag id that only starts alike is no obstacle", {}, {"26121900051-1"}, 5, "202612190005", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wexlo::testing::CounterFixture counter;
    int n = 0;
    for (const std::string& number : c.held_numbers) {
      const std::string id = "held-" + std::to_string(++n);
      wexlo::testing::insert_order(counter, {.id = id, .order_number = number});
    }
    for (const std::string& tag : c.held_tags) {
      const std::string id = "old-" + std::to_string(++n);
      wexlo::testing::insert_order(counter, {.id = id, .order_number = "19" + tag.substr(0, tag.find('-'))});
      wexlo::testing::insert_item(counter, {.id = id + "-line", .order_id = id});
      wexlo::testing::insert_piece(
          counter, {.id = id + "-piece", .order_id = id, .item_id = id + "-line", .short_id = tag});
    }
    if (c.next)
      counter.execute("INSERT INTO order_day_sequences(day,next_number) VALUES('20261219',?)", *c.next);

    {
      auto transaction = counter.state().begin_counter_write();
      ASSERT_TRUE(transaction) << transaction.error();
      EXPECT_EQ(take_bill_number(*transaction, "20261219"), c.taken);
      ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(counter.integer("SELECT next_number FROM order_day_sequences WHERE day='20261219'"),
              c.next_after);
  }
}

// Through the counter: one order holding the number the day hands out next used to stop every save of the
// day (the unique bill number refused it, the rollback gave the number back, the next save took it again).
TEST(BillNumber, SavesGoOnPastAnOrderHoldingTheNextNumber) {
  orders::testing::PinnedCounter counter;
  wexlo::testing::insert_order(counter, {.id = "held", .order_number = "202612190001"});
  const json::Json first =
      orders::testing::save(counter, orders::testing::save_request(counter, orders::testing::shirts(), "k1"));
  EXPECT_EQ(first["orderNumber"], "202612190002");
  EXPECT_EQ(first["pieces"][0]["shortId"], "2612190002-1");
  const json::Json second =
      orders::testing::save(counter, orders::testing::save_request(counter, orders::testing::shirts(), "k2"));
  EXPECT_EQ(second["orderNumber"], "202612190003");
  EXPECT_EQ(counter.integer("SELECT next_number FROM order_day_sequences WHERE day='20261219'"), 4);
  EXPECT_EQ(counter.integer("SELECT COUNT(DISTINCT order_number) FROM orders"), 3);
}

TEST(BillNumber, ParsesTheSequencePartOrRefuses) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t sequence;
  } cases[] = {
      {"202612190037", true, 37},
      {"2026121910000", true, 10000},
      {"20261219+5", true, 5},
      {"20261219-5", true, -5},
      {"20261219", false, 0},
      {"2026121", false, 0},
      {"2026121900a7", false, 0},
      {"20261219 37", false, 0},
      {"20261219+", false, 0},
      {"20261219+-5", false, 0},
      {"2026121999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    auto parts = parse_bill_number(c.text);
    ASSERT_EQ(parts.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parts->day, std::string(c.text).substr(0, 8));
      EXPECT_EQ(parts->sequence, c.sequence) << c.text;
    } else {
      EXPECT_EQ(parts.error(), "Bad order number.");
    }
  }
}

TEST(BillNumber, TagIdsDropTheCenturyAndKeepEveryDigit) {
  EXPECT_EQ(tag_id(parse_bill_number("202612190037").value(), 3), "2612190037-3");
  EXPECT_EQ(tag_id(parse_bill_number("2026121910000").value(), 12), "26121910000-12");
  EXPECT_EQ(tag_id(parse_bill_number("20261219+5").value(), 1), "2612190005-1");
}

}  // namespace
}  // namespace wexlo::orders
