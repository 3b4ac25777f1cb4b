// The customer list: paging bounds, the search patterns, the three sorts and the repeat-customer filter.
#include "office/customer_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/time.h"
#include "office/test_orders.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;
using testing::insert_order;

// Pins how customer_search picks the phone pattern. A text counts as phone-like when it has at
// least three ASCII digits and nothing else but spaces, brackets, plus, minus and dots. Its
// normalized number is then used, or its bare digits where normalizing fails. Any other text uses
// the text pattern for phones too.
TEST(CustomerSearchParameters, PhoneLikeTextsUseTheirDigits) {
  struct Case {
    std::string search;
    std::string text_pattern;
    std::string phone_pattern;
  };
  // The text pattern keeps the search as typed, so "+91 98765-43210" stays whole there while the
  // phone pattern holds the ten digits 9876543210. The backslash before % and _ pairs with ESCAPE
  // '\' in the list's SQL.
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

// Each of these letters takes three bytes in UTF-8, so the accepted search is 300 bytes long, and
// 104 characters before its four spaces are trimmed. A limit on bytes, or one applied before
// trimming, would refuse it.
TEST(CustomerSearchParameters, LengthCountsCharactersAfterTrimming) {
  std::string devanagari;
  for (int i = 0; i < 100; ++i) devanagari += "\u0915";
  EXPECT_TRUE(customer_search("  " + devanagari + "  "));
  EXPECT_EQ(customer_search(devanagari + "\u0915").error(), "Keep the search to 100 characters or fewer.");
  EXPECT_EQ(customer_search(std::string(101, 'a')).error(), "Keep the search to 100 characters or fewer.");
}

// Runs the list through the registered commands, so argument decoding and the session check are
// covered along with the SQL. GoogleTest builds a new fixture object for each test, which lets the
// tests reuse phones and fixed order ids.
class CustomerList : public ::testing::Test {
 protected:
  std::string add(std::string name, std::string phone, Json extra = Json::object()) {
    Json input = {{"name", std::move(name)}, {"phone", std::move(phone)}};
    // Merged after the name and phone, so a key in `extra` replaces either of them.
    for (auto& [key, value] : extra.items()) input[key] = value;
    return counter.ok("counter_create_customer", {{"input", input}})["id"].get<std::string>();
  }
  // A null filter reaches list_customers as no filter, which means the name sort with repeat
  // customers not singled out.
  Json list_args(std::string search, std::uint32_t offset, std::uint32_t limit, Json filter = nullptr) {
    return {
        {"search", std::move(search)}, {"offset", offset}, {"limit", limit}, {"filter", std::move(filter)}};
  }
  // Keeps the order of the rows, so callers can check sorting as well as matching. The filter
  // comes before offset and limit here, unlike in list_args.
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
  // One above kMaxCustomerPage; the next check takes the other side of the range, 0.
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 201)),
            "The requested page is out of range.");
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 0)),
            "The requested page is out of range.");
  // The page is checked before the search.
  EXPECT_EQ(counter.error("counter_list_customers", list_args(std::string(101, 'a'), 0, 0)),
            "The requested page is out of range.");
  // The same overlong search with a valid limit now gets as far as the search check, which shows
  // the order of the two.
  EXPECT_EQ(counter.error("counter_list_customers", list_args(std::string(101, 'a'), 0, 1)),
            "Keep the search to 100 characters or fewer.");
  // This offset fits an unsigned 32-bit number but not a signed one. It is bound as a 64-bit
  // integer, so it stays positive and simply lies past the last row.
  EXPECT_EQ(counter.ok("counter_list_customers", list_args("", 4000000000u, 200)), Json::array());
  // A negative offset fails while the arguments are decoded, before list_customers runs, hence the
  // different wording of the error.
  EXPECT_EQ(counter.error("counter_list_customers", {{"search", ""}, {"offset", -1}, {"limit", 10}}),
            "invalid args `offset` for command `counter_list_customers`: invalid value: integer `-1`, "
            "expected u32");
  // The inner part of the message comes from read_customer_sort; the decoder puts the argument and
  // command names in front.
  EXPECT_EQ(
      counter.error("counter_list_customers", list_args("", 0, 10, {{"sort", "newest"}})),
      "invalid args `filter` for command `counter_list_customers`: unknown variant `newest`, expected one of "
      "`name`, `top`, `mostOrders`");
}

TEST_F(CustomerList, PagesFollowTheNameOrderWithoutCase) {
  // 205 customers, of which one name repeats in another case: the ties fall back to creation time, then id.
  for (int i = 0; i < 204; ++i) add(fmt::format("cust {:03}", i), "9876543210");
  // Backdates the first 204 customers before the next one is added. "cust 000" and "CUST 000" are
  // equal under NOCASE, so the older creation time is what puts the lower-case one first.
  counter.execute("UPDATE customers SET created_at='2026-01-01T00:00:00Z'");
  add("CUST 000", "9123456789");
  const std::vector<std::string> first = names("", nullptr, 0, 200);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first[0], "cust 000");
  EXPECT_EQ(first[1], "CUST 000");
  EXPECT_EQ(first[2], "cust 001");
  // The repeated name shifts the rest by one: from position 2 on, position n holds customer n-1.
  // The second page therefore runs from "cust 199" at 200 to "cust 203" at 204.
  const std::vector<std::string> rest = names("", nullptr, 200, 200);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest.back(), "cust 203");
  EXPECT_EQ(names("", nullptr, 201, 3), (std::vector<std::string>{"cust 200", "cust 201", "cust 202"}));
}

TEST_F(CustomerList, SearchMatchesNamesCodesAndPhones) {
  // The names come in near pairs to prove the escaping. With a bare % the search "50%" would also
  // find "Bob 500", and with a bare _ the search "a_b" would also find "axb".
  const std::string ann = add("Ann 50% off", "9876543210", {{"alternatePhone", "9111122222"}});
  add("Bob 500", "9123456789");
  add("a_b", "9000000001");
  add("axb", "9000000002");
  add("\u0915\u092e\u0932", "9000000003");
  // The code is assigned when the customer is created, so the test reads it back and searches for
  // its first six characters.
  const std::string code = counter.text("SELECT customer_code FROM customers WHERE id=?", ann).value();
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  };
  // "(900) 000" becomes the digits 900000 and finds the three phones starting with them, listed in
  // name order. "456" finds Bob through the middle of 9123456789, since the patterns match
  // anywhere in the number.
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
  // With no customer id, this order belongs to Bala only through the phone, and it is what gives
  // her the second order that the repeat filter asks for.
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
  // Billed totals are 900 for Asha, 300 for Chitra, 200 for Bala and 0 for Dev and Esha. Counting
  // cancelled or trashed orders would put Chitra or Dev first.
  EXPECT_EQ(names("", {{"sort", "top"}}),
            (std::vector<std::string>{"Asha", "Chitra", "Bala", "Dev", "Esha"}));
  // Kept orders are 2 for Bala, 1 each for Asha and Chitra, and 0 for Dev and Esha; the name order
  // settles both ties.
  EXPECT_EQ(names("", {{"sort", "mostOrders"}}),
            (std::vector<std::string>{"Bala", "Asha", "Chitra", "Dev", "Esha"}));
  EXPECT_EQ(names("", {{"repeatOnly", true}}), (std::vector<std::string>{"Bala"}));
  EXPECT_EQ(names("", {{"repeatOnly", false}, {"sort", "top"}}).size(), 5u);
  // A non-empty search uses the statement with per-customer sub-selects instead of the grouped
  // pass, so the filter and sort are checked in that form too.
  EXPECT_EQ(names("a", {{"repeatOnly", true}, {"sort", "mostOrders"}}), (std::vector<std::string>{"Bala"}));

  const Json rows = counter.ok("counter_list_customers", list_args("Chitra", 0, 10));
  ASSERT_EQ(rows.size(), 1u);
  // The order count includes cancelled orders, although the mostOrders sort leaves them out. The
  // billed total also leaves them out: 300 rupees is 30000 paise.
  EXPECT_EQ(rows[0]["orderCount"], 3);
  EXPECT_EQ(rows[0]["billedMinor"], 30000);
}

TEST_F(CustomerList, AnySignedInAccountMayListButNobodyElse) {
  add("Ann", "9876543210");
  const std::string staff = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  EXPECT_EQ(names("").size(), 1u);
  counter.session().lock();
  // The limit of 0 would be refused as well, so getting the login message shows that the session
  // is checked before the page.
  EXPECT_EQ(counter.error("counter_list_customers", list_args("", 0, 0)),
            "Log in before using the local counter.");
}

// Adds rows straight to the tables that get_customer reads for lines, pieces, hand-overs and
// payments. The order must be inserted first under the same id.
class CustomerDetailTest : public CustomerList {
 protected:
  void add_line(const std::string& order, const std::string& id, double quantity, const std::string& item,
                const std::string& service, const std::string& created_at) {
    counter.execute(
        "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,created_at) "
        "VALUES(?,?,?,?,'piece',?,?)",
        id, order, item, service, quantity, created_at);
  }
  // The id is built from the order and position, as in "late-p1", and hand_over builds the same
  // one, so the two must change together. The piece count comes from counting rows, not from the
  // fixed total of 9.
  void add_piece(const std::string& order, const std::string& line, int position, bool tagged) {
    const std::string id = order + "-p" + std::to_string(position);
    counter.execute(
        "INSERT INTO "
        "order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,position,"
        "total,created_at,tagged) VALUES(?,?,?,?,'{}','{}',?,9,'x',?)",
        id, id, order, line, position, tagged ? 1 : 0);
  }
  // Only matches at the 'collection' stage count as handed over.
  void hand_over(const std::string& order, int position) {
    const std::string piece = order + "-p" + std::to_string(position);
    counter.execute(
        "INSERT INTO piece_matches(id,order_id,piece_id,stage,matched_by,matched_at) "
        "VALUES(?,?,?,'collection',?,'x')",
        "m-" + piece, order, piece, counter.admin_id());
  }
  // The amount is in rupees, and a voided payment is marked by a non-null voided_at, which leaves
  // it out of the paid sum.
  void pay(const std::string& order, const std::string& id, double rupees, bool voided) {
    counter.execute(
        "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
        "origin_device_id,voided_at) VALUES(?,?,?,'cash','x',?,'x','x','test',?)",
        id, order, rupees, counter.admin_id(),
        voided ? std::optional<std::string>("2026-01-06T00:00:00Z") : std::nullopt);
  }
  Json detail(const std::string& id) { return counter.ok("counter_get_customer", {{"customerId", id}}); }
};

// An unknown customer is a successful answer holding null, not an error.
TEST_F(CustomerDetailTest, UnknownIdIsNull) {
  add("Ann", "9876543210");
  EXPECT_TRUE(detail("nobody").is_null());
}

TEST_F(CustomerDetailTest, TenNewestLiveOrdersWithCancelledKept) {
  const std::string id = add("Ann", "9876543210");
  // Order 13 is cancelled, 14 has no customer id and is tied to Ann by phone, and 15 is trashed.
  // That leaves 14 live orders, and the ten newest run from o14 down to o05.
  for (int i = 1; i <= 15; ++i) {
    insert_order(counter,
                 {.id = fmt::format("o{:02}", i),
                  .customer_id = i == 14 ? std::nullopt : std::optional<std::string>(id),
                  .status = i == 13 ? "cancelled" : "received",
                  .created_at = fmt::format("2026-01-{:02}T10:00:00Z", i),
                  .trashed_at = i == 15 ? std::optional<std::string>("2026-02-01T00:00:00Z") : std::nullopt});
  }
  const Json answer = detail(id);
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["customer"]["id"], id);
  EXPECT_EQ(answer["customer"]["orderCount"], 14);
  std::vector<std::string> ids;
  for (const Json& order : answer["recentOrders"]) ids.push_back(order["id"].get<std::string>());
  EXPECT_EQ(ids,
            (std::vector<std::string>{"o14", "o13", "o12", "o11", "o10", "o09", "o08", "o07", "o06", "o05"}));
}

TEST_F(CustomerDetailTest, OrderRowsCarryMoneyPiecesLinesAndOverdue) {
  // Overdue compares the promised time with the current time in whole seconds, so the clock is
  // fixed; the "late" order was due one second earlier.
  core::set_now_for_testing(*core::parse_timestamp("2026-01-10T12:00:00Z"));
  const std::string id = add("Ann", "9876543210");
  insert_order(counter, {.id = "late",
                         .customer_id = id,
                         .status = "washing",
                         .total_amount = 250.5,
                         .expected_ready_at = "2026-01-10T11:59:59Z",
                         .created_at = "2026-01-05T10:00:00Z",
                         .payment_status = "overpaid"});
  // Both lines carry the same creation time, so the row id decides and they must be inserted in
  // the order expected in the items text.
  add_line("late", "l1", 2, "Shirt", "Wash", "2026-01-05T10:00:00Z");
  add_line("late", "l2", 1, "Saree", "Dry clean", "2026-01-05T10:00:00Z");
  add_piece("late", "l1", 1, true);
  add_piece("late", "l1", 2, true);
  add_piece("late", "l2", 3, false);
  hand_over("late", 1);
  // The two valid payments make 300.25 rupees, or 30025 paise. Against a total of 25050 the
  // balance is -4975: overpayment shows as a negative balance and is not cut to zero.
  pay("late", "p1", 200, false);
  pay("late", "p2", 100.25, false);
  pay("late", "p3", 1000, true);
  insert_order(counter, {.id = "ready",
                         .customer_id = id,
                         .status = "ready",
                         .total_amount = 80,
                         .expected_ready_at = "2026-01-01T00:00:00Z",
                         .created_at = "2026-01-04T10:00:00Z"});
  pay("ready", "p4", 80, true);
  insert_order(counter,
               {.id = "open", .customer_id = id, .total_amount = 10, .created_at = "2026-01-03T10:00:00Z"});

  const Json orders = detail(id)["recentOrders"];
  ASSERT_EQ(orders.size(), 3u);
  const Json expected_late = {{"id", "late"},
                              {"orderNumber", "B-late"},
                              {"customerName", "Ann"},
                              {"customerPhone", "9876543210"},
                              {"status", "washing"},
                              {"receivedAt", "2026-01-05T10:00:00+00:00"},
                              {"promisedAt", "2026-01-10T11:59:59Z"},
                              {"totalMinor", 25050},
                              {"paidMinor", 30025},
                              {"balanceMinor", -4975},
                              {"pieceCount", 3},
                              {"paymentStatus", "overpaid"},
                              {"overdue", true},
                              {"untaggedCount", 1},
                              {"matchReason", nullptr},
                              {"itemsText", "2 Shirt \u00b7 Wash, 1 Saree \u00b7 Dry clean"},
                              {"handedOverCount", 1}};
  // Compares the written JSON text, so a missing or extra field fails the test as well as a wrong
  // value.
  EXPECT_EQ(json::write(orders[0]), json::write(expected_late));
  // Ready orders are never overdue; all payments voided means nothing paid.
  EXPECT_FALSE(orders[1]["overdue"].get<bool>());
  EXPECT_EQ(orders[1]["paidMinor"], 0);
  EXPECT_EQ(orders[1]["balanceMinor"], 8000);
  // No promised time: not overdue; no lines: an empty text.
  EXPECT_EQ(orders[2]["promisedAt"], nullptr);
  // With no promised time the SQL comparison gives null, which recent_order reads as 0.
  EXPECT_FALSE(orders[2]["overdue"].get<bool>());
  EXPECT_EQ(orders[2]["itemsText"], "");
  EXPECT_EQ(orders[2]["pieceCount"], 0);
}

TEST_F(CustomerDetailTest, OrdersWithoutCustomerIdCountByTheStoredPhone) {
  const std::string id = add("Ann", "9876543210");
  insert_order(counter, {.id = "byphone", .customer_id = std::nullopt, .customer_phone = "9876543210"});
  // An order without a customer id and with another phone must not be attached to Ann.
  insert_order(counter, {.id = "other", .customer_id = std::nullopt, .customer_phone = "9123456789"});
  const Json orders = detail(id)["recentOrders"];
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["id"], "byphone");
}

}  // namespace
}  // namespace wexlo::office
