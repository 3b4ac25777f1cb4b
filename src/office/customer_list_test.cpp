// The customer list: paging bounds, the search patterns, the three sorts and the repeat-customer filter.
#include "office/customer_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "office/test_orders.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;
using testing::insert_order;

TEST(CustomerSearchParameters, PhoneLikeTextsUseTheirDigits) {
  struct Case {
    std::string search;
    std::string text_pattern;
    std::string phone_pattern;
  };
  const Case cases[] = {
      {"  Ann  ", "%Ann%", "%Ann%"},
      {"", "%%", "%%"},
      {"+91 98765-43210", "%+91 98765-43210%", "%9876543210%"},
      {"(98765) 43210", "%(98765) 43210%", "%9876543210%"},
      {"987", "%987%", "%987%"},
      {"98.7", "%98.7%", "%987%"},         // phone-like, too few digits: its digits alone
      {"98", "%98%", "%98%"},              // two digits: not phone-like
      {"98765a", "%98765a%", "%98765a%"},  // a letter: not phone-like
      {"50%", "%50\\%%", "%50\\%%"},
      {"a_b", "%a\\_b%", "%a\\_b%"},
      {"\u0669\u0668\u0667", "%\u0669\u0668\u0667%", "%\u0669\u0668\u0667%"},  // other scripts: text only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const auto parameters = customer_search(c.search);
    ASSERT_TRUE(parameters) << parameters.error();
    EXPECT_EQ(parameters->text_pattern, c.text_pattern);
    EXPECT_EQ(parameters->phone_pattern, c.phone_pattern);
  }
}

TEST(CustomerSearchParameters, LengthCountsCharactersAfterTrimming) {
  std::string devanagari;
  for (int i = 0; i < 100; ++i) devanagari += "\u0915";
  EXPECT_TRUE(customer_search("  " + devanagari + "  "));
  EXPECT_EQ(customer_search(devanagari + "\u0915").error(), "Keep the search to 100 characters or fewer.");
  EXPECT_EQ(customer_search(std::string(101, 'a')).error(), "Keep the search to 100 characters or fewer.");
}

class CustomerList : public ::testing::Test {
 protected:
  std::string add(std::string name, std::string phone, Json extra = Json::object()) {
    Json input = {{"name", std::move(name)}, {"phone", std::move(phone)}};
    for (auto& [key, value] : extra.items()) input[key] = value;
    return counter.ok("counter_create_customer", {{"input", input}})["id"].get<std::string>();
  }
  Json list_args(std::string search, std::uint32_t offset, std::uint32_t limit, Json filter = nullptr) {
    return {
        {"search", std::move(search)}, {"offset", offset}, {"limit", limit}, {"filter", std::move(filter)}};
  }
  std::vector<std::string> names(std::string search, Json filter = nullptr, std::uint32_t offset = 0,
                                 std::uint32_t limit = 200) {
    const Json rows =
        counter.ok("counter_list_customers", list_args(std::move(search), offset, limit, filter));
    std::vector<std::string> out;
    for (const Json& row : rows) out.push_back(row["name"].get<std::string>());
    return out;
  }

  wexlo::testing::CounterFixture counter;
};

TEST_F(CustomerList, PagingBounds) {
  add("Ann", "9876543210");
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 201)),
            "The requested page is out of range.");
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 0)),
            "The requested page is out of range.");
  // The page is checked before the search.
  EXPECT_EQ(counter.error("counter_list_customers", list_args(std::string(101, 'a'), 0, 0)),
            "The requested page is out of range.");
  EXPECT_EQ(counter.error("counter_list_customers", list_args(std::string(101, 'a'), 0, 1)),
            "Keep the search to 100 characters or fewer.");
  EXPECT_EQ(counter.ok("counter_list_customers", list_args("", 4000000000u, 200)), Json::array());
  EXPECT_EQ(counter.error("counter_list_customers", {{"search", ""}, {"offset", -1}, {"limit", 10}}),
            "invalid args `offset` for command `counter_list_customers`: invalid value: integer `-1`, "
            "expected u32");
  EXPECT_EQ(
      counter.error("counter_list_customers", list_args("", 0, 10, {{"sort", "newest"}})),
      "invalid args `filter` for command `counter_list_customers`: unknown variant `newest`, expected one of "
      "`name`, `top`, `mostOrders`");
}

TEST_F(CustomerList, PagesFollowTheNameOrderWithoutCase) {
  // 205 customers, of which one name repeats in another case: the ties fall back to creation time, then id.
  for (int i = 0; i < 204; ++i) add(fmt::format("cust {:03}", i), "9876543210");
  counter.execute("UPDATE customers SET created_at='2026-01-01T00:00:00Z'");
  add("CUST 000", "9123456789");
  const std::vector<std::string> first = names("", nullptr, 0, 200);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first[0], "cust 000");
  EXPECT_EQ(first[1], "CUST 000");
  EXPECT_EQ(first[2], "cust 001");
  const std::vector<std::string> rest = names("", nullptr, 200, 200);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest.back(), "cust 203");
  EXPECT_EQ(names("", nullptr, 201, 3), (std::vector<std::string>{"cust 200", "cust 201", "cust 202"}));
}

TEST_F(CustomerList, SearchMatchesNamesCodesAndPhones) {
  const std::string ann = add("Ann 50% off", "9876543210", {{"alternatePhone", "9111122222"}});
  add("Bob 500", "9123456789");
  add("a_b", "9000000001");
  add("axb", "9000000002");
  add("\u0915\u092e\u0932", "9000000003");
  const std::string code = counter.text("SELECT customer_code FROM customers WHERE id=?", ann).value();
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"50%", {"Ann 50% off"}},
      {"a_b", {"a_b"}},
      {"ANN", {"Ann 50% off"}},
      {code.substr(0, 6), {"Ann 50% off"}},
      {"+91 98765-43210", {"Ann 50% off"}},
      {"98765 43210", {"Ann 50% off"}},
      {"91111 22222", {"Ann 50% off"}},  // the alternate phone
      {"456", {"Bob 500"}},
      {"(900) 000", {"a_b", "axb", "\u0915\u092e\u0932"}},
      {"\u0915\u092e", {"\u0915\u092e\u0932"}},
      {"\u096f\u096e\u096d", {}},  // Devanagari digits are not phone-like and match no stored digits
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(names(c.search), c.expected);
  }
}

TEST_F(CustomerList, SortsAndRepeatFilterCountOnlyLiveOrdersThatAreNotCancelled) {
  const std::string asha = add("Asha", "9000000001");
  const std::string bala = add("Bala", "9000000002");
  const std::string chitra = add("Chitra", "9000000003");
  const std::string dev = add("Dev", "9000000004");
  add("Esha", "9000000005");
  // Asha: one big order.  Bala: two small ones, one found only by phone.  Chitra: three, two cancelled.
  // Dev: only a cancelled order and a trashed one.
  insert_order(counter, {.id = "a1", .customer_id = asha, .total_amount = 900});
  insert_order(counter, {.id = "b1", .customer_id = bala, .total_amount = 100});
  insert_order(
      counter,
      {.id = "b2", .customer_id = std::nullopt, .customer_phone = "9000000002", .total_amount = 100});
  insert_order(counter, {.id = "c1", .customer_id = chitra, .total_amount = 300});
  insert_order(counter, {.id = "c2", .customer_id = chitra, .status = "cancelled", .total_amount = 5000});
  insert_order(counter, {.id = "c3", .customer_id = chitra, .status = "cancelled", .total_amount = 5000});
  insert_order(counter, {.id = "d1", .customer_id = dev, .status = "cancelled", .total_amount = 7000});
  insert_order(counter,
               {.id = "d2", .customer_id = dev, .total_amount = 7000, .trashed_at = "2026-01-06T00:00:00Z"});

  EXPECT_EQ(names("", {{"sort", "name"}}),
            (std::vector<std::string>{"Asha", "Bala", "Chitra", "Dev", "Esha"}));
  EXPECT_EQ(names("", nullptr), (std::vector<std::string>{"Asha", "Bala", "Chitra", "Dev", "Esha"}));
  EXPECT_EQ(names("", {{"sort", "top"}}),
            (std::vector<std::string>{"Asha", "Chitra", "Bala", "Dev", "Esha"}));
  EXPECT_EQ(names("", {{"sort", "mostOrders"}}),
            (std::vector<std::string>{"Bala", "Asha", "Chitra", "Dev", "Esha"}));
  EXPECT_EQ(names("", {{"repeatOnly", true}}), (std::vector<std::string>{"Bala"}));
  EXPECT_EQ(names("", {{"repeatOnly", false}, {"sort", "top"}}).size(), 5u);
  EXPECT_EQ(names("a", {{"repeatOnly", true}, {"sort", "mostOrders"}}), (std::vector<std::string>{"Bala"}));

  const Json rows = counter.ok("counter_list_customers", list_args("Chitra", 0, 10));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["orderCount"], 3);
  EXPECT_EQ(rows[0]["billedMinor"], 30000);
}

TEST_F(CustomerList, AnySignedInAccountMayListButNobodyElse) {
  add("Ann", "9876543210");
  const std::string staff = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  EXPECT_EQ(names("").size(), 1u);
  counter.session().lock();
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 0)),
            "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::office
