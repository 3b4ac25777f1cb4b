#include "orders/bill_number.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::orders {
namespace {

TEST(BillNumber, FormatsTheSequenceWithAtLeastFourDigits) {
  EXPECT_EQ(format_bill_number("20261219", 1), "202612190001");
  EXPECT_EQ(format_bill_number("20261219", 37), "202612190037");
  EXPECT_EQ(format_bill_number("20261219", 10000), "2026121910000");
}

TEST(BillNumber, EachDayCountsFromOneAndARollbackGivesTheNumberBack) {
  testing::CounterFixture counter;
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
