// Expenses through the command table: amounts, dates against the shop date, methods, the filtered list with
// its totals and categories, and administrator deletes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;

// A valid cash expense that each test bends through `extra`.
Json expense(std::string date, std::string category, std::int64_t amount, Json extra = Json::object()) {
  Json input = {{"expenseDate", std::move(date)},
                {"category", std::move(category)},
                {"amountMinor", amount},
                {"paymentMethod", "cash"}};
  // Keys in `extra` replace the defaults, so {"paymentMethod", "card"} overrides "cash" and new
  // keys are simply added.
  for (auto& [key, value] : extra.items()) input[key] = value;
  return input;
}

class Expenses : public ::testing::Test {
 protected:
  // 06:00 UTC is 11:30 in India, well away from midnight, so the shop date stays put while
  // create() moves the clock.
  Expenses() { pin("2026-02-01T06:00:00Z"); }  // shop date 2026-02-01
  void pin(std::string_view instant) { core::set_now_for_testing(*core::parse_timestamp(instant)); }
  // Each expense is recorded a second after the one before, so creation times order them.
  Json create(const Json& input) {
    // The clock moves before the command runs, so the first expense after a pin is stamped one
    // second past the pinned instant.
    core::set_now_for_testing(core::now_utc() + std::chrono::seconds(1));
    return counter.ok("counter_create_expense", {{"input", input}});
  }
  // Leaves the clock where it is, unlike create(), so a refusal is tested at exactly the pinned
  // instant.
  std::string create_error(const Json& input) {
    return counter.error("counter_create_expense", {{"input", input}});
  }
  Json list(Json filter) { return counter.ok("counter_list_expenses", {{"filter", std::move(filter)}}); }
  // Keeps the order of the items, so comparing the result checks sorting as well as filtering.
  std::vector<std::string> categories_of(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& row : answer["items"]) out.push_back(row["category"].get<std::string>());
    return out;
  }

  wexlo::testing::CounterFixture counter;
};

TEST_F(Expenses, RecordsTheExpenseInRupeesAndReadsItBackInPaise) {
  // The smallest amount, padded texts and a blank description go in together; the date and
  // category must come back trimmed, the description as null, and the line break in the notes must
  // survive.
  const Json row = create(
      expense(" 2026-02-01 ", " Rent ", 1,
              {{"description", "  "}, {"notes", "March\nadvance"}, {"paymentMethod", "bank_transfer"}}));
  const std::string id = row["id"].get<std::string>();
  const Json expected = {{"id", id},
                         {"expenseDate", "2026-02-01"},
                         {"category", "Rent"},
                         {"description", nullptr},
                         {"amountMinor", 1},
                         {"paymentMethod", "bank_transfer"},
                         {"notes", "March\nadvance"},
                         {"createdBy", counter.admin_id()},
                         {"createdByName", "Asha Admin"},
                         {"createdAt", row["createdAt"]}};
  // Comparing the whole written row also catches an unexpected extra field.
  EXPECT_EQ(json::write(row), json::write(expected));
  // Reads the raw column: 1 paisa is stored as 0.01 rupees, which the answer's amountMinor alone
  // would not show.
  EXPECT_EQ(counter.text("SELECT CAST(amount AS TEXT) FROM expenses"), "0.01");
  EXPECT_EQ(counter.integer("SELECT version FROM expenses"), 1);
  // The details have sorted keys, and the blank description appears as null instead of being left
  // out.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='expense_created'"),
            R"({"amountMinor":1,"category":"Rent","description":null,"expenseDate":"2026-02-01",)"
            R"("notes":"March\nadvance","paymentMethod":"bank_transfer"})");
}

TEST_F(Expenses, InputRulesInTheirOrder) {
  struct Case {
    Json input;
    std::string message;
  };
  const std::string amount = "The amount must be between ₹0.01 and ₹10,00,000.";
  // Each case breaks one rule, except the last: its date, category and amount are all wrong, and
  // the date's message must win. The lengths 61 and 201 and the amount 100'000'001 lie one past
  // their limits.
  const Case cases[] = {
      {expense("2026-2-1", "Rent", 100), "Expense date must be a date like 2026-01-31."},
      {expense("1999-12-31", "Rent", 100), "Expense date is outside the supported range."},
      {expense("2026-02-02", "Rent", 100), "The expense date cannot be in the future."},
      {expense("2026-02-01", "", 100), "Category is required."},
      {expense("2026-02-01", std::string(61, 'c'), 100), "Category must be 60 characters or fewer."},
      {expense("2026-02-01", "Rent", 100, {{"description", std::string(201, 'd')}}),
       "Description must be 200 characters or fewer."},
      {expense("2026-02-01", "Rent", 100, {{"notes", "a\x01"}}),
       "Notes contains characters that are not allowed."},
      {expense("2026-02-01", "Rent", 0), amount},
      {expense("2026-02-01", "Rent", -5), amount},
      {expense("2026-02-01", "Rent", 100'000'001), amount},
      {expense("2026-02-01", "Rent", 100, {{"paymentMethod", "Cash"}}), "Choose a valid payment method."},
      {expense("2026-02-01", "Rent", 100, {{"paymentMethod", "cash "}}), "Choose a valid payment method."},
      {expense("2026-02-01", "Rent", 100, {{"paymentMethod", "credit"}}), "Choose a valid payment method."},
      // The date comes first.
      {expense("2026-02-02", "", 0), "The expense date cannot be in the future."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.input));
    EXPECT_EQ(create_error(c.input), c.message);
  }
  // No refusal may leave a row behind.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM expenses"), 0);
  // Exactly 60 characters and exactly 100'000'000 paise are still accepted, which fixes both
  // limits as inclusive.
  EXPECT_EQ(create(expense("2026-02-01", std::string(60, 'c'), 100'000'000))["amountMinor"], 100'000'000);
}

TEST_F(Expenses, TheFutureBeginsAtMidnightIndiaTime) {
  // India is five and a half hours ahead of UTC, so this is 23:59:59 on 2026-02-01 there and the
  // next day is still the future.
  pin("2026-02-01T18:29:59Z");
  EXPECT_EQ(create_error(expense("2026-02-02", "Rent", 100)), "The expense date cannot be in the future.");
  // create() records it one second later, at 18:30:00 UTC: 00:00 on 2026-02-02 in India.
  EXPECT_EQ(create(expense("2026-02-02", "Rent", 100))["expenseDate"], "2026-02-02");
  // The creation time stays in UTC and so shows 1 February, although the expense date is already
  // the 2nd.
  EXPECT_EQ(counter.text("SELECT created_at FROM expenses"), "2026-02-01T18:30:00+00:00");
}

TEST_F(Expenses, ListFiltersByDatesAndCategoryAndTotalsEveryMatch) {
  // "Rent" and "rent" differ only in case, to test matching and grouping. Two expenses share
  // 2026-01-15, where the later created Electricity must be listed before rent.
  create(expense("2026-01-10", "Rent", 500000));
  create(expense("2026-01-15", "rent", 250));
  create(expense("2026-01-15", "Electricity", 120050));
  create(expense("2026-01-20", "Detergent", 33333));
  struct Case {
    Json filter;
    std::vector<std::string> categories;
    std::int64_t total;
  };
  // The totals are worked out by hand: 15 January alone gives 250 + 120050 = 120300, and " RENT "
  // is trimmed and matches both spellings for 500000 + 250 = 500250. Blank and null filters act as
  // absent ones, and a range with no expenses totals 0.
  const Case cases[] = {
      {Json::object(), {"Detergent", "Electricity", "rent", "Rent"}, 500000 + 250 + 120050 + 33333},
      {{{"from", "2026-01-15"}, {"to", "2026-01-15"}}, {"Electricity", "rent"}, 120300},
      {{{"from", " "}, {"to", nullptr}, {"category", "  "}},
       {"Detergent", "Electricity", "rent", "Rent"},
       653633},
      {{{"category", " RENT "}}, {"rent", "Rent"}, 500250},
      {{{"from", "2026-01-16"}}, {"Detergent"}, 33333},
      {{{"to", "2026-01-14"}}, {"Rent"}, 500000},
      {{{"from", "2026-03-01"}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.filter));
    const Json answer = list(c.filter);
    EXPECT_EQ(categories_of(answer), c.categories);
    EXPECT_EQ(answer["totalMinor"], c.total);
    // Four rows are far below the default limit, so the match count equals the number of items.
    EXPECT_EQ(answer["matching"], c.categories.size());
    // Every category in use comes back whatever the filter, once per spelling that differs beyond case.
    ASSERT_EQ(answer["categories"].size(), 3u);
    EXPECT_EQ(answer["categories"][0], "Detergent");
    EXPECT_EQ(answer["categories"][1], "Electricity");
    // Lowercased because the query leaves open which of the two spellings stands for the group.
    EXPECT_EQ(core::to_lower(answer["categories"][2].get<std::string>()), "rent");
  }
}

TEST_F(Expenses, ListLimitKeepsTheNewestButTotalsCoverAll) {
  // Amounts of 100 to 900 paise, one a day, add up to 4500.
  for (int day = 1; day <= 9; ++day) create(expense(fmt::format("2026-01-0{}", day), "Tea", day * 100));
  create(expense("2026-01-05", "Milk", 7));  // created later on the same day: listed before the tea
  // Three of the ten expenses fit the page, yet the match count stays 10 and the total 4500 + 7 =
  // 4507.
  const Json answer = list({{"limit", 3}});
  EXPECT_EQ(answer["items"].size(), 3u);
  EXPECT_EQ(answer["items"][0]["expenseDate"], "2026-01-09");
  EXPECT_EQ(answer["matching"], 10);
  EXPECT_EQ(answer["totalMinor"], 4500 + 7);
  // Both rows have the same expense date, so only their creation times can put Milk first.
  const Json fifth = list({{"from", "2026-01-05"}, {"to", "2026-01-05"}});
  EXPECT_EQ(categories_of(fifth), (std::vector<std::string>{"Milk", "Tea"}));
}

TEST_F(Expenses, ListRefusesBadFilters) {
  struct Case {
    Json filter;
    std::string message;
  };
  // The limits 0 and 501 lie just outside the accepted range, and the reversed dates are valid on
  // their own, so only their order is refused.
  const Case cases[] = {
      {{{"from", "2026-01-32"}}, "From date must be a date like 2026-01-31."},
      {{{"to", "2101-01-01"}}, "To date is outside the supported range."},
      {{{"from", "2026-01-02"}, {"to", "2026-01-01"}}, "The From date must not be after the To date."},
      {{{"category", std::string(61, 'c')}}, "Category must be 60 characters or fewer."},
      {{{"limit", 0}}, "The requested page is out of range."},
      {{{"limit", 501}}, "The requested page is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.filter));
    EXPECT_EQ(counter.error("counter_list_expenses", {{"filter", c.filter}}), c.message);
  }
  // 500 is the largest limit accepted.
  EXPECT_TRUE(list({{"limit", 500}})["items"].is_array());
  // The filter object itself is required, even though all its fields may be left out.
  EXPECT_EQ(counter.error("counter_list_expenses", Json::object()),
            "invalid args `filter` for command `counter_list_expenses`: missing field `filter`");
}

TEST_F(Expenses, StaffRecordAndListButOnlyAdministratorsDelete) {
  const std::string staff = counter.create_staff("Ravi Staff", "2468")["id"].get<std::string>();
  // From here on the commands run as a staff account, which may record and list.
  counter.sign_in(staff, "2468");
  const Json row = create(expense("2026-01-31", "Tea", 2000, {{"description", "Counter tea"}}));
  EXPECT_EQ(row["createdByName"], "Ravi Staff");
  EXPECT_EQ(list(Json::object())["matching"], 1);
  const std::string id = row["id"].get<std::string>();
  // The reason "x" is too short as well, so this also shows that the administrator check comes
  // first.
  EXPECT_EQ(counter.error("counter_delete_expense", {{"expenseId", id}, {"reason", "x"}}),
            "Administrator access is required to delete an expense.");

  counter.sign_in_admin();
  // Two characters are too few, and the expense does not exist either: the reason is judged before
  // the lookup. The next call has a valid reason and so reaches "Expense not found."
  EXPECT_EQ(counter.error("counter_delete_expense", {{"expenseId", "none"}, {"reason", "xy"}}),
            "Give a reason of 3 to 200 characters.");
  EXPECT_EQ(counter.error("counter_delete_expense", {{"expenseId", "none"}, {"reason", "typo"}}),
            "Expense not found.");
  EXPECT_TRUE(
      counter.ok("counter_delete_expense", {{"expenseId", id}, {"reason", " entered twice "}}).is_null());
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM expenses"), 0);
  // The audit entry must hold the very row that create returned, plus the reason without its
  // surrounding spaces.
  json::SortedJson expected = {{"expense", json::SortedJson(row)}, {"reason", "entered twice"}};
  EXPECT_EQ(counter.text(
                "SELECT details_json FROM counter_audit WHERE action='expense_deleted' AND entity_id=?", id),
            json::write_sorted(expected));
}

TEST_F(Expenses, DeactivatedAccountCannotRecord) {
  const std::string staff = counter.create_staff("Ravi Staff", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  // Only the table changes and the test does not sign out, so the refusal depends on the account's
  // state being read again when the command runs.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", staff);
  EXPECT_EQ(create_error(expense("2026-01-31", "Tea", 2000)),
            "This account is no longer active. Sign in again.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM expenses"), 0);
}

}  // namespace
}  // namespace wexlo::office
