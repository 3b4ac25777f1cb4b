// The length limit of the quick searches, through the command table: counted in characters after trimming,
// and a text far beyond it refused with the sentence instead of reaching SQLite as a pattern it refuses.
#include "lifecycle/search_text.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::lifecycle {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SearchText, OrderAndCustomerSearchesTakeAtMostOneHundredCharacters) {
  wexlo::testing::CounterFixture counter;
  const std::string refused = "Keep the search to 100 characters or fewer.";
  const struct {
    const char* name;
    std::string query;
    bool accepted;
  } cases[] = {
      {"100 letters", repeat("a", 100), true},
      {"101 letters", repeat("a", 101), false},
      {"100 letters inside blanks and no-break spaces", " \u00a0" + repeat("a", 100) + "\t ", true},
      {"100 Devanagari letters (300 bytes)", repeat("र", 100), true},
      {"101 Devanagari letters", repeat("र", 101), false},
      {"100 signs of four bytes each", repeat("\U0001F455", 100), true},
      {"100,000 letters", repeat("a", 100'000), false},
      {"100,000 digits", repeat("9", 100'000), false},
      {"100,000 percent signs", repeat("%", 100'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Json orders = {{"query", c.query}, {"offset", 0}, {"limit", 20}};
    const json::Json customers = {{"query", c.query}};
    if (c.accepted) {
      EXPECT_EQ(counter.ok("counter_search_orders", orders), json::Json::array());
      EXPECT_EQ(counter.ok("counter_search_customers", customers), json::Json::array());
    } else {
      EXPECT_EQ(counter.error("counter_search_orders", orders), refused);
      EXPECT_EQ(counter.error("counter_search_customers", customers), refused);
    }
  }
}

}  // namespace
}  // namespace wexlo::lifecycle
