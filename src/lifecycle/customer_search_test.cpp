// Customer lookup: by name when the query holds a letter, by the first digits of the phone otherwise.
#include "lifecycle/customer_search.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;

// Tests the customer lookup through the counter_search_customers command, with a new
// CounterFixture in each test. Rows are written straight into the customers table, so no order has
// to be saved first, and the returned array is reduced to its names for comparing. One test walks
// a table of queries, then checks exact JSON and order; the other checks the cap of 20 and the
// refusal after counter_lock.
void add_customer(CounterFixture& counter, const std::string& id, const std::string& name,
                  const std::string& phone, std::optional<std::string> address = std::nullopt) {
  counter.execute(
      "INSERT INTO customers(id,customer_code,name,phone,address,created_at,updated_at,origin_device_id) "
      "VALUES(?,?,?,?,?,'2026-01-05T10:00:00+00:00','2026-01-05T10:00:00+00:00','counter')",
      id, "C-" + id, name, phone, address);
}

std::vector<std::string> names(const json::Json& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row["name"].get<std::string>());
  return out;
}

TEST(CustomerSearch, FindsByNameOrPhoneStart) {
  CounterFixture counter;
  add_customer(counter, "c1", "Ravi Kumar", "9876543210", "MG Road");
  add_customer(counter, "c2", "Asha RAO", "9811111111");
  add_customer(counter, "c3", "Ram 2", "9198765000");
  add_customer(counter, "c4", "50%_off Store", "9000000000");
  add_customer(counter, "c5", "Meena", "2345600000");

  // With a letter the query matches anywhere in the name, otherwise the start of the phone: 3210
  // only ends c1's number, so it finds nobody, while "+91 98765" becomes 9198765 and finds c3. "m
  // 2" holds a letter, so it goes by name. "a" and "2" are under the two-character minimum,
  // although rows would match them.
  const struct {
    const char* query;
    std::vector<std::string> names;
  } cases[] = {
      {"a", {}},
      {"ra", {"Asha RAO", "Ram 2", "Ravi Kumar"}},
      {"  RAVI    kumar ", {"Ravi Kumar"}},
      {"98", {"Ravi Kumar", "Asha RAO"}},
      {"3210", {}},
      {"+91 98765", {"Ram 2"}},
      {"(98765)", {"Ravi Kumar"}},
      {"98-765", {"Ravi Kumar"}},
      {"९८", {"Ravi Kumar", "Asha RAO"}},
      {"m 2", {"Ram 2"}},
      {"2", {}},
      {"%_off", {"50%_off Store"}},
      {"x_o", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    json::Json rows = counter.ok("counter_search_customers", {{"query", c.query}});
    std::vector<std::string> found = names(rows);
    std::vector<std::string> expected = c.names;
    // Both sides are sorted, so the loop checks only who is found; the order is checked at the end
    // of the test.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
  json::Json ravi = counter.ok("counter_search_customers", {{"query", "ravi"}});
  // Comparing the whole text also fixes the key order, which follows the selected columns.
  EXPECT_EQ(ravi.dump(), R"([{"id":"c1","name":"Ravi Kumar","phone":"9876543210","address":"MG Road"}])");
  EXPECT_TRUE(counter.ok("counter_search_customers", {{"query", "asha"}})[0]["address"].is_null());
  // Sorted by name, byte for byte.
  EXPECT_EQ(names(counter.ok("counter_search_customers", {{"query", "ra"}})),
            (std::vector<std::string>{"Asha RAO", "Ram 2", "Ravi Kumar"}));
}

TEST(CustomerSearch, AtMostTwentyAndOnlyWhenSignedIn) {
  CounterFixture counter;
  // Makes Name 100 to Name 124 with phones 9810000000 to 9810000024, so both queries match all 25
  // and the cap shows. Starting at 100 keeps every number three digits long, so byte order equals
  // numeric order.
  for (int i = 0; i < 25; ++i)
    add_customer(counter, "c" + std::to_string(i), "Name " + std::to_string(100 + i),
                 "98" + std::to_string(10000000 + i));
  EXPECT_EQ(counter.ok("counter_search_customers", {{"query", "98"}}).size(), 20u);
  EXPECT_EQ(counter.ok("counter_search_customers", {{"query", "name"}})[0]["name"], "Name 100");
  // The same query succeeded above, so only the locked session can explain the error.
  counter.call("counter_lock");
  EXPECT_EQ(counter.error("counter_search_customers", {{"query", "98"}}),
            "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::lifecycle
