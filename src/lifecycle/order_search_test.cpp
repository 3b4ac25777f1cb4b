// Order search and the work-queue counts: every reading of the query with its reason, the filters and their
// orders of rows, paging, the trash, and counts that equal what the lists show.
#include "lifecycle/order_search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/background_threads.h"
#include "core/time.h"
#include "support/awkward_shop.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_item;
using wexlo::testing::insert_match;
using wexlo::testing::insert_order;
using wexlo::testing::insert_payment;
using wexlo::testing::insert_piece;
using wexlo::testing::OrderRow;

// Rows go straight into a CounterFixture through the insert helpers, the clock is pinned with
// core::set_now_for_testing, and the answers of counter_search_orders and
// counter_order_queue_counts are compared with ids and JSON worked out by hand. The ListScope and
// OrderFilter suites skip the commands and call the parsers directly. The NewestReceived suite
// starts the memory index and holds its pages against those of the SQL statement. What counts as
// today or overdue follows from the pinned clock, which lives outside the fixture, so tests that
// pin it hand it back with nullopt.
core::Instant at(std::string_view text) {
  return *core::parse_timestamp(text);
}

// The filter key is left out when no filter is given, so the command meets an absent argument, not
// a null. The default limit of 100 is the largest page the command accepts.
json::Json search(std::string_view query, std::optional<std::string> filter = std::nullopt,
                  std::uint32_t offset = 0, std::uint32_t limit = 100) {
  json::Json args = {{"query", query}, {"offset", offset}, {"limit", limit}};
  if (filter) args["filter"] = *filter;
  return args;
}

// Row order is kept, so comparing the result checks the sorting as well as which orders were
// found.
std::vector<std::string> ids(const json::Json& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row["id"].get<std::string>());
  return out;
}

// A query is read as several things at once: the phone pattern is set in all the cases, while the
// tag id and today's bill appear when the text has the right shape.
TEST(ListScope, ReadsTheQueryInEveryWay) {
  const core::Instant now = at("2026-01-31T10:00:00Z");
  // Ten digits, a dash and a number make a tag id; eleven or seven digits before the dash do not.
  // Two to four digits are padded to four and put after the shop date, so "12" gives 20260131 +
  // 0012, and Devanagari digits count too; five digits are too many. For phones, spaces, dashes
  // and a leading +91 or 0 go away, but text with letters stays as typed, and % and _ are escaped
  // to match literally.
  const struct {
    std::string query;
    std::string phone;
    std::optional<std::string> tag;
    std::optional<std::string> bill;
  } cases[] = {
      {"1234567890-1", "%12345678901%", "1234567890-1", std::nullopt},
      {"12345678901-1", "%123456789011%", std::nullopt, std::nullopt},
      {"1234567-1234", "%12345671234%", std::nullopt, std::nullopt},
      {"12", "%12%", std::nullopt, "202601310012"},
      {"012", "%012%", std::nullopt, "202601310012"},
      {"0012", "%0012%", std::nullopt, "202601310012"},
      {"१२", "%१२%", std::nullopt, "202601310012"},
      {"12345", "%12345%", std::nullopt, std::nullopt},
      {"+91 98765 43210", "%9876543210%", std::nullopt, std::nullopt},
      {"098765-43210", "%9876543210%", std::nullopt, std::nullopt},
      {"9876 abc", "%9876 abc%", std::nullopt, std::nullopt},
      {"50%_off", "%50\\%\\_off%", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The padding spaces must be gone from scope.query, which is compared with the bare text.
    const ListScope scope = ListScope::make("  " + c.query + " ", now);
    EXPECT_EQ(scope.query, c.query);
    EXPECT_EQ(scope.phone_pattern, c.phone);
    EXPECT_EQ(scope.tag_id, c.tag);
    EXPECT_EQ(scope.todays_bill, c.bill);
  }
  const ListScope scope = ListScope::make("", now);
  // The pinned 10:00Z is 15:30 in India, 55800 seconds after the day start checked below.
  EXPECT_EQ(scope.now, 1769853600);
  EXPECT_EQ(scope.day_start, 1769797800);  // 2026-01-30T18:30:00Z
  // The day end is the first second of the next shop day. India has no clock changes, so a day is
  // a flat 86400 seconds.
  EXPECT_EQ(scope.day_end, 1769797800 + 86400);
  // on_day takes a shop date, not a UTC one: 31 January starts at the same second as today's
  // scope, which keeps "today" and "day:2026-01-31" in agreement.
  const ListScope day = scope.on_day(date::year_month_day{date::year{2026}, date::month{1}, date::day{31}});
  EXPECT_EQ(day.day_start, 1769797800);
}

// An absent filter and an empty one are accepted beside the named forms, and surrounding spaces
// are trimmed.
TEST(OrderFilter, ParsesTheNineFormsOnly) {
  for (const char* good : {"", "all", " ready ", "balance_due", "overdue", "in_process", "today", "open",
                           "collected", "day:2026-01-31"}) {
    EXPECT_TRUE(OrderFilter::parse(std::string(good))) << good;
  }
  EXPECT_TRUE(OrderFilter::parse(std::nullopt));
  // Names are case-sensitive, and "day" without its colon is an unknown name, not a bad date.
  for (const char* bad : {"Ready", "READY", "done", "day"}) {
    EXPECT_EQ(OrderFilter::parse(std::string(bad)).error(), "Unknown order filter.") << bad;
  }
  // Once the "day:" prefix is there the complaint is about the date. 2026-02-30 has the right
  // shape but is no calendar day, so it is refused like plain words.
  for (const char* bad : {"day:2026-02-30", "day:", "day:tomorrow"}) {
    EXPECT_EQ(OrderFilter::parse(std::string(bad)).error(), "Choose a valid date.") << bad;
  }
}

// A small shop in which each order is there for a particular rule. The expected lists, sums and
// counts in the tests below are tied to these rows, so changing one amount, time or status here
// shifts several of them.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shop day now runs from 18:30Z on 30 January up to, but not including, 18:30Z on 31
    // January.
    core::set_now_for_testing(at("2026-01-31T10:00:00Z"));
    // o-tag: a piece whose tag id the tests search for.
    insert_order(counter, {.id = "o-tag",
                           .order_number = "202601300007",
                           .customer_name = "Meera Joshi",
                           .customer_phone = "9822000000",
                           .received_at = "2026-01-30T05:00:00Z",
                           .expected_ready_at = "2026-01-31T05:00:00Z",
                           .status = "washing",
                           .total_amount = 100});
    insert_item(
        counter,
        {.id = "i-1", .order_id = "o-tag", .item_name = "Shirt", .service_name = "Wash", .quantity = 2});
    // The late created_at puts the saree after the shirt in the items text. It gets no piece, so
    // pieceCount stays at 2 while the text shows both lines.
    insert_item(counter, {.id = "i-2",
                          .order_id = "o-tag",
                          .item_name = "Saree",
                          .service_name = "Dry clean",
                          .created_at = "2026-12-19T06:00:00.000Z"});
    // The untagged piece is what makes untaggedCount 1.
    insert_piece(
        counter,
        {.id = "p-1", .order_id = "o-tag", .item_id = "i-1", .short_id = "2601300007-1", .tagged = false});
    insert_piece(counter, {.id = "p-2",
                           .order_id = "o-tag",
                           .item_id = "i-1",
                           .short_id = "2601300007-2",
                           .position = 2,
                           .total = 2});
    // A collection match on the second piece makes handedOverCount 1 although the order is still
    // washing.
    insert_match(counter, "o-tag", "p-2", "collection");
    insert_payment(counter, {.id = "pay-1", .order_id = "o-tag", .amount = 40});
    // A voided payment must not count: with it the 100 would look fully paid (40 + 60), without it
    // 60 is still due.
    insert_payment(counter,
                   {.id = "pay-v", .order_id = "o-tag", .amount = 60, .voided_at = "2026-01-30T06:00:00Z"});
    // o-today: today's bill 12.
    insert_order(counter, {.id = "o-today",
                           .order_number = "202601310012",
                           .customer_name = "Kiran Rao",
                           .customer_phone = "9000012000",
                           .received_at = "2026-01-30T18:30:00Z",
                           .expected_ready_at = std::nullopt,
                           .status = "ready",
                           .total_amount = 50});
    // "12" occurs in the order number and not in the name or phone, so a search for it can match
    // this order by bill number alone. Being collected, its unpaid 10 stays out of the balance
    // due.
    insert_order(counter, {.id = "o-bill",
                           .order_number = "202601291200",
                           .customer_name = "Sunil",
                           .customer_phone = "9111111111",
                           .received_at = "2026-01-29T05:00:00Z",
                           .status = "collected",
                           .total_amount = 10});
    // "12" occurs in the phone number alone. The promise is two days old, but a ready order is not
    // overdue.
    insert_order(counter, {.id = "o-phone",
                           .order_number = "202603060001",
                           .customer_name = "Latha",
                           .customer_phone = "9812345678",
                           .received_at = "2026-01-28T05:00:00Z",
                           .expected_ready_at = "2026-01-29T05:00:00Z",
                           .status = "ready",
                           .total_amount = 20});
    // Received at the first second of the next shop day, so it belongs to 1 February and not to
    // today. "12" is in the name alone, and the cancelled status keeps it out of the open list and
    // the balance due.
    insert_order(counter, {.id = "o-name",
                           .order_number = "202603050001",
                           .customer_name = "Room 12 Hostel",
                           .customer_phone = "9333333333",
                           .received_at = "2026-01-31T18:30:00Z",
                           .status = "cancelled",
                           .total_amount = 30});
    // 25 paid on a total of 20: an overpaid order must neither be listed as balance due nor lower
    // the sum owed by others.
    insert_payment(counter, {.id = "pay-2", .order_id = "o-phone", .amount = 25});
    // The name contains "12" and the receipt falls on today, so this row would show up in
    // searches, lists and counts if the trash were not left out.
    insert_order(counter, {.id = "o-trash",
                           .order_number = "202601310013",
                           .customer_name = "Kiran 12",
                           .received_at = "2026-01-31T05:00:00Z",
                           .trashed_at = "2026-01-31T06:00:00Z"});
  }
  void TearDown() override { core::set_now_for_testing(std::nullopt); }
  CounterFixture counter;
};

TEST_F(Search, EachWayOfMatchingSaysWhyAndTagAndTodaysBillRankFirst) {
  json::Json rows = counter.ok("counter_search_orders", search("12"));
  // o-today comes first by rank; the others follow from newest to oldest receipt. Its phone and
  // order number also contain "12", yet the reason given is the highest-ranking one.
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"o-today", "o-name", "o-bill", "o-phone"}));
  EXPECT_EQ(rows[0]["matchReason"], "Today's bill");
  EXPECT_EQ(rows[1]["matchReason"], "Name");
  EXPECT_EQ(rows[2]["matchReason"], "Bill number");
  EXPECT_EQ(rows[3]["matchReason"], "Phone");
  EXPECT_EQ(ids(counter.ok("counter_search_orders", search("0012"))), (std::vector<std::string>{"o-today"}));

  rows = counter.ok("counter_search_orders", search(" 2601300007-1 "));
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"o-tag"}));
  EXPECT_EQ(rows[0]["matchReason"], "Tag ID");
  EXPECT_EQ(ids(counter.ok("counter_search_orders", search("meera"))), (std::vector<std::string>{"o-tag"}));
  // The country code, space and dash are dropped, leaving 9812345678, which is how the phone is
  // stored.
  EXPECT_EQ(ids(counter.ok("counter_search_orders", search("+91 98123-45678"))),
            (std::vector<std::string>{"o-phone"}));
  // Unescaped, these two characters are LIKE wildcards and would match practically everything;
  // taken literally they are in no row.
  EXPECT_EQ(counter.ok("counter_search_orders", search("%_")), json::Json::array());
  EXPECT_EQ(counter.ok("counter_search_orders", search("zzz")), json::Json::array());
}

TEST_F(Search, TheSummaryCarriesMoneyCountsAndItems) {
  json::Json rows = counter.ok("counter_search_orders", search("2601300007-2"));
  ASSERT_EQ(rows.size(), 1u);
  // Amounts are inserted in whole units and reported in hundredths: 100 gives 10000, the 40 paid
  // gives 4000, and 6000 remains. The order is overdue because it was promised for 05:00Z, five
  // hours before the pinned time, and is still washing.
  EXPECT_EQ(rows[0],
            json::Json::parse(R"({"id":"o-tag","orderNumber":"202601300007","customerName":"Meera Joshi",)"
                              R"("customerPhone":"9822000000","status":"washing",)"
                              R"("receivedAt":"2026-01-30T05:00:00Z","promisedAt":"2026-01-31T05:00:00Z",)"
                              R"("totalMinor":10000,"paidMinor":4000,"balanceMinor":6000,"pieceCount":2,)"
                              R"("paymentStatus":"unpaid","overdue":true,"untaggedCount":1,)"
                              R"("matchReason":"Tag ID","itemsText":"2 Shirt · Wash, 1 Saree · Dry clean",)"
                              R"("handedOverCount":1})"));
}

TEST_F(Search, OneCharacterAnswersEmptyButTheFilterIsStillChecked) {
  // These characters do occur in the rows, among ready orders too: "7" is in o-phone's number and
  // "a" in Kiran Rao. The empty answer therefore comes from the length rule, which is applied
  // after trimming.
  for (const char* q : {"7", "a", " 7 "}) {
    EXPECT_EQ(counter.ok("counter_search_orders", search(q)), json::Json::array()) << q;
    EXPECT_EQ(counter.ok("counter_search_orders", search(q, "ready")), json::Json::array()) << q;
  }
  EXPECT_EQ(counter.error("counter_search_orders", search("7", "Ready")), "Unknown order filter.");
  // Both the filter and the limit are wrong here, and the page error wins: the range is checked
  // before the filter is parsed.
  EXPECT_EQ(counter.error("counter_search_orders", search("7", "Ready", 0, 0)),
            "Order search page is out of range.");
}

// "all" and "open" run from newest to oldest receipt, while "ready" starts with o-phone, the older
// of its two. "open" leaves out collected and cancelled orders, and "balance_due" leaves out the
// overpaid o-phone.
TEST_F(Search, FiltersSelectAndOrderTheirRows) {
  const struct {
    const char* filter;
    std::vector<std::string> ids;
  } cases[] = {
      {"all", {"o-name", "o-today", "o-tag", "o-bill", "o-phone"}},
      {"ready", {"o-phone", "o-today"}},
      {"balance_due", {"o-tag", "o-today"}},
      {"overdue", {"o-tag"}},
      {"in_process", {"o-tag"}},
      {"today", {"o-today"}},
      {"day:2026-01-31", {"o-today"}},
      {"day:2026-02-01", {"o-name"}},
      {"open", {"o-today", "o-tag", "o-phone"}},
      {"collected", {"o-bill"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    json::Json rows = counter.ok("counter_search_orders", search("", std::string(c.filter)));
    EXPECT_EQ(ids(rows), c.ids);
    // With an empty query nothing was matched, so the reason is null instead of some default text.
    for (const auto& row : rows) EXPECT_TRUE(row["matchReason"].is_null());
  }
}

TEST_F(Search, PagesAreBoundedAndSliceTheList) {
  // The full list is o-name, o-today, o-tag, o-bill, o-phone; skipping one and taking two gives
  // the middle pair.
  EXPECT_EQ(ids(counter.ok("counter_search_orders", search("", std::nullopt, 1, 2))),
            (std::vector<std::string>{"o-today", "o-tag"}));
  // Offset 100000 and limit 100 are the largest values allowed. A page past the end is an empty
  // list, not an error.
  EXPECT_EQ(counter.ok("counter_search_orders", search("", std::nullopt, 100000, 100)), json::Json::array());
  // One step outside each bound: an offset too high, a limit of zero and a limit too high.
  for (auto [offset, limit] : {std::pair{100001u, 1u}, {0u, 0u}, {0u, 101u}}) {
    EXPECT_EQ(counter.error("counter_search_orders", search("", std::nullopt, offset, limit)),
              "Order search page is out of range.");
  }
}

TEST_F(Search, CountsEqualWhatEachFilterLists) {
  json::Json counts = counter.ok("counter_order_queue_counts");
  // The 11000 due is 6000 from o-tag plus 5000 from o-today; the 500 overpaid on o-phone is not
  // taken off. Three open, one collected and one cancelled order make up the five in "all".
  EXPECT_EQ(counts,
            json::Json::parse(R"({"ready":2,"balanceDue":2,"overdue":1,"inProcess":1,"today":1,"all":5,)"
                              R"("balanceDueMinor":11000,"open":3,"collected":1})"));
  // Trashing o-tag removes it from all the counts at once: it was the one overdue order, and its
  // 6000 leaves 5000 due.
  counter.ok("counter_trash_order", {{"orderId", "o-tag"}});
  counts = counter.ok("counter_order_queue_counts");
  EXPECT_EQ(counts["all"], 4);
  EXPECT_EQ(counts["overdue"], 0);
  EXPECT_EQ(counts["balanceDueMinor"], 5000);
  // After midnight in India the order received at 00:00 IST is no longer today's.
  core::set_now_for_testing(at("2026-01-31T18:30:00Z"));
  EXPECT_EQ(counter.ok("counter_order_queue_counts")["today"], 1);  // o-name, received at that instant
  // Once the counter is locked the counts are refused with an error, so a caller cannot mistake a
  // missing login for an empty shop.
  counter.call("counter_lock");
  EXPECT_EQ(counter.error("counter_order_queue_counts"), "Log in before using the local counter.");
}

// The items text is gathered for the page's orders together, so each row must get its own lines and only
// those, in the lines' order, whichever of the orders have pieces.
TEST(SearchItems, EachRowListsItsOwnLinesInLineOrder) {
  core::set_now_for_testing(at("2026-01-31T10:00:00Z"));
  CounterFixture counter;
  // Receipt times fall by an hour from one order to the next, so the newest-first list comes out
  // in the order written here.
  const struct {
    std::string id;
    std::string received_at;
  } orders[] = {{"o-pieces", "2026-01-30T09:00:00Z"},
                {"o-legacy", "2026-01-30T08:00:00Z"},
                {"o-empty", "2026-01-30T07:00:00Z"},
                {"o-other", "2026-01-30T06:00:00Z"}};
  // The running number keeps order numbers distinct while they share the prefix 20260130, which
  // the text search at the end relies on.
  int number = 1;
  for (const auto& o : orders) {
    insert_order(
        counter,
        {.id = o.id, .order_number = fmt::format("20260130{:04d}", number++), .received_at = o.received_at});
  }
  // Lines stored out of their order, their pieces in yet another order, one line with two pieces.
  insert_item(counter, {.id = "i-b",
                        .order_id = "o-pieces",
                        .item_name = "Kurta",
                        .quantity = 2,
                        .created_at = "2026-01-30T09:00:00Z"});
  // Stored second but created a minute before the others, so the shirt must come first in the
  // text.
  insert_item(
      counter,
      {.id = "i-a", .order_id = "o-pieces", .item_name = "Shirt", .created_at = "2026-01-30T08:59:00Z"});
  // Same created_at as i-b; the tie is expected to leave the saree after the kurta.
  insert_item(counter, {.id = "i-c",
                        .order_id = "o-pieces",
                        .item_name = "Saree",
                        .service_name = "Dry clean",
                        .created_at = "2026-01-30T09:00:00Z"});
  // Going by piece position the text would start with the saree. The expected text follows the
  // lines instead.
  insert_piece(counter, {.id = "p-1", .order_id = "o-pieces", .item_id = "i-c", .position = 1, .total = 4});
  insert_piece(counter, {.id = "p-2", .order_id = "o-pieces", .item_id = "i-b", .position = 2, .total = 4});
  insert_piece(counter, {.id = "p-3", .order_id = "o-pieces", .item_id = "i-a", .position = 3, .total = 4});
  // The second piece of i-b must not make its line appear twice or double its quantity, which
  // stays "2 Kurta".
  insert_piece(counter, {.id = "p-4", .order_id = "o-pieces", .item_id = "i-b", .position = 4, .total = 4});
  // An order from an older file: lines without pieces.
  insert_item(counter, {.id = "i-t", .order_id = "o-legacy", .item_name = "Towel", .quantity = 2.6});
  // By id i-s sorts before i-t, yet the expected text has the towel first, so the ids do not
  // decide the order here.
  insert_item(counter, {.id = "i-s", .order_id = "o-legacy", .item_name = "Sock", .service_name = "Iron"});
  insert_item(counter, {.id = "i-o", .order_id = "o-other", .item_name = "Blanket"});

  const std::string pieces = "1 Shirt · Wash, 2 Kurta · Wash, 1 Saree · Dry clean";
  // A fractional quantity is shown rounded to a whole number: 2.6 towels read as 3.
  const std::string legacy = "3 Towel · Wash, 1 Sock · Iron";
  // The windows put o-empty first, last and alone on a page: its text must be an empty string, not
  // a neighbour's lines. The last two cases run over the end of the list and start past it.
  const struct {
    std::uint32_t offset;
    std::uint32_t limit;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {0,
       100,
       {{"o-pieces", pieces}, {"o-legacy", legacy}, {"o-empty", ""}, {"o-other", "1 Blanket · Wash"}}},
      {1, 2, {{"o-legacy", legacy}, {"o-empty", ""}}},
      {2, 1, {{"o-empty", ""}}},
      {3, 5, {{"o-other", "1 Blanket · Wash"}}},
      {4, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " limit " << c.limit);
    const json::Json rows = counter.ok("counter_search_orders", search("", std::nullopt, c.offset, c.limit));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& row : rows) got.emplace_back(row["id"], row["itemsText"]);
    EXPECT_EQ(got, c.rows);
  }
  // Found by its own text, the order without pieces still shows its lines.
  const json::Json rows = counter.ok("counter_search_orders", search("20260130"));
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"o-pieces", "o-legacy", "o-empty", "o-other"}));
  EXPECT_EQ(rows[1]["itemsText"], legacy);
  core::set_now_for_testing(std::nullopt);
}

// The page is chosen in one stage and its rows built and ordered in another: both must break ties alike, so
// pages of one row walk through the list without repeating or skipping a row, across the ranks too.
TEST(SearchPages, OneRowPagesWalkTheWholeListThroughTiesAndRanks) {
  core::set_now_for_testing(at("2026-01-31T10:00:00Z"));
  CounterFixture counter;
  // The rows are built to tie. 10:30+05:30 is 05:00Z, so o-b and o-c share an instant, and o-d and
  // o-e share another; a sort by time alone could put either of a pair first from one page to the
  // next.
  const struct {
    std::string id;
    std::string order_number;
    std::string name;
    std::string received_at;
  } orders[] = {
      // The same instant written two ways: the later created_at text comes first.
      {"o-c", "202601300001", "Anil 4242", "2026-01-30T05:00:00Z"},
      {"o-b", "202601300002", "Anil 4242", "2026-01-30T10:30:00+05:30"},
      // Received at the same moment: by id.
      {"o-e", "202601300003", "Anil 4242", "2026-01-30T04:00:00Z"},
      {"o-d", "202601300004", "Anil 4242", "2026-01-30T04:00:00Z"},
      // Today's bill 42 and the tag id rank above the rest, however old.
      {"o-bill", "202601310042", "Bina", "2026-01-20T04:00:00Z"},
      {"o-tag", "202601200001", "Chetan", "2026-01-10T04:00:00Z"},
      {"o-trash", "202601300005", "Anil 4242", "2026-01-30T06:00:00Z"},
  };
  for (const auto& o : orders) {
    insert_order(counter,
                 {.id = o.id,
                  .order_number = o.order_number,
                  .customer_name = o.name,
                  .received_at = o.received_at,
                  .trashed_at =
                      o.id == "o-trash" ? std::optional<std::string>("2026-01-30T07:00:00Z") : std::nullopt});
  }
  insert_item(counter, {.id = "i-1", .order_id = "o-tag"});
  insert_piece(counter, {.id = "p-1", .order_id = "o-tag", .item_id = "i-1", .short_id = "2601200001-1"});
  insert_item(counter, {.id = "i-2", .order_id = "o-trash"});
  // The tag belongs to a trashed order, so even an exact tag search must come back empty.
  insert_piece(counter, {.id = "p-2", .order_id = "o-trash", .item_id = "i-2", .short_id = "2601300005-1"});

  // The query "42" lifts o-bill to the top as today's bill 202601310042, although it was received
  // ten days before the orders whose names contain 4242. With an empty query there is no rank and
  // it falls back to its place by receipt.
  const struct {
    std::string query;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {"o-b", "o-c", "o-d", "o-e", "o-bill", "o-tag"}},
      {"42", {"o-bill", "o-b", "o-c", "o-d", "o-e"}},
      {"2601200001-1", {"o-tag"}},
      {"2601300005-1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(counter.ok("counter_search_orders", search(c.query))), c.ids);
    std::vector<std::string> walked;
    // The walk includes one offset past the end, which must add nothing. For the trashed tag that
    // is the single request made.
    for (std::uint32_t offset = 0; offset <= c.ids.size(); ++offset) {
      for (const std::string& id :
           ids(counter.ok("counter_search_orders", search(c.query, std::nullopt, offset, 1))))
        walked.push_back(id);
    }
    // A row repeated or skipped at a page border shows up here as a difference, even if the full
    // list above was right.
    EXPECT_EQ(walked, c.ids);
  }
  core::set_now_for_testing(std::nullopt);
}

// Stored times are compared as whole Unix seconds: offsets apply, fractions of a second are dropped, and a
// text that is no time counts as no time at all.
TEST(SearchTimes, OddStoredTimesAreReadAsInstants) {
  core::set_now_for_testing(at("2026-01-31T10:00:00Z"));
  CounterFixture counter;
  // o-offset was received at 18:30:00Z, the first second of the shop day, and its promise cut to
  // 09:59:59Z is one second past. o-fraction would slip into today if its receipt were rounded up;
  // its promise cut to 10:00:00Z equals the present, which is not yet overdue.
  const struct {
    std::string id;
    std::string received_at;
    std::optional<std::string> promised_at;
  } orders[] = {
      {"o-offset", "2026-01-31T00:00:00+05:30",
       "2026-01-31T15:29:59.999+05:30"},                                       // today from its first second
      {"o-fraction", "2026-01-30T18:29:59.999Z", "2026-01-31T10:00:00.500Z"},  // the day before, due now
      {"o-garbled", "someday", "soon"},
  };
  int number = 1;
  for (const auto& o : orders) {
    // Washing makes all of them candidates for both in_process and overdue, so the stored times
    // alone decide who is overdue.
    insert_order(counter, {.id = o.id,
                           .order_number = fmt::format("20260130{:04d}", number++),
                           .received_at = o.received_at,
                           .expected_ready_at = o.promised_at,
                           .status = "washing"});
  }
  // The garbled order keeps its place in "all" and "in_process", at the end, but belongs to no day
  // and cannot be overdue.
  const struct {
    const char* filter;
    std::vector<std::string> ids;
  } cases[] = {
      {"all", {"o-offset", "o-fraction", "o-garbled"}},
      {"today", {"o-offset"}},
      {"day:2026-01-30", {"o-fraction"}},
      {"overdue", {"o-offset"}},
      {"in_process", {"o-offset", "o-fraction", "o-garbled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(ids(counter.ok("counter_search_orders", search("", std::string(c.filter)))), c.ids);
  }
  // The counts must read the odd times as the lists do, or a badge would disagree with the list
  // behind it.
  const json::Json counts = counter.ok("counter_order_queue_counts");
  EXPECT_EQ(counts["today"], 1);
  EXPECT_EQ(counts["overdue"], 1);
  core::set_now_for_testing(std::nullopt);
}

// With no rows an SQL sum is null, so the balance has to be turned into 0 explicitly. No clock is
// pinned because there is nothing for a time to decide.
TEST(QueueCounts, AnEmptyBookCountsZero) {
  CounterFixture counter;
  EXPECT_EQ(counter.ok("counter_order_queue_counts"),
            json::Json::parse(R"({"ready":0,"balanceDue":0,"overdue":0,"inProcess":0,"today":0,"all":0,)"
                              R"("balanceDueMinor":0,"open":0,"collected":0})"));
}

// The lists of the newest received, found through the memory index's receipt instants, against the statement
// over every order: the awkward shop's stored time forms, a crowd of orders sharing instants in both forms
// (some in the trash, the older ones collected), a receipt text the clock decides, and then changes the index
// learns of after its build. Every page of every such filter, by one row and by several, and the work-queue
// counts.
class NewestReceived : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is pinned before the rows and the index exist, so today's bounds are the same for
    // the statement and the index.
    core::set_now_for_testing(wexlo::testing::kAwkwardNow);
    wexlo::testing::fill_awkward_shop(counter_);
    // Seven orders an instant, half an hour apart across the start of the shop day, written in turn in the
    // three forms; every eleventh at one older instant.
    const auto noon = date::sys_days(date::year{2026} / 3 / 5) + std::chrono::hours(12);
    // i / 7 gives each run of seven the same instant. Run 0 is at 12:00Z; run 35, orders 245 to
    // 251, lands on 18:30Z of 4 March, exactly the start of the shop day of 5 March; the last run
    // is at 15:00Z on 4 March.
    for (int i = 0; i < 300; ++i) {
      const auto instant =
          std::chrono::time_point_cast<std::chrono::seconds>(noon - std::chrono::minutes(30 * (i / 7)));
      // The test for 11 comes first, so 33 takes the old instant although 3 divides it too. The
      // offset form adds 330 minutes to the clock face to keep the instant: order 2 at 12:00Z is
      // written 17:30:00+05:30.
      const std::string received =
          i % 11 == 0  ? std::string("2026-03-04 03:00:00")
          : i % 3 == 0 ? date::format("%Y-%m-%dT%H:%M:%SZ", instant)
          : i % 3 == 1 ? date::format("%Y-%m-%d %H:%M:%S", instant)
                       : date::format("%Y-%m-%dT%H:%M:%S+05:30", instant + std::chrono::minutes(330));
      insert_order(counter_, {.id = fmt::format("bulk-{:03d}", i),
                              .order_number = fmt::format("BULK-{:03d}", i),
                              .received_at = received,
                              .status = i < 120 ? "received" : "collected",
                              .trashed_at = i % 5 == 0 ? std::optional<std::string>("2026-03-05T01:00:00Z")
                                                       : std::nullopt});
    }
    // SQLite reads "now" in this spelling too as the current time, so the order's place moves with
    // the clock and cannot be settled once when the index is built.
    insert_order(counter_, {.id = "o-clock", .order_number = "202603059001", .received_at = "NoW"});
    // Started after the inserts, so the first build reads them; changes made later in the test
    // have to reach the index another way. Waiting for readiness keeps the test from racing the
    // build.
    ASSERT_TRUE(counter_.state().start_memory_index(threads_));
    ASSERT_TRUE(counter_.state().memory_index()->wait_until_ready(std::chrono::seconds(60)));
    counter_.state().memory_index()->set_checking(true);
  }
  void TearDown() override {
    // The threads are joined while counter_, which owns the index they work for, is still alive.
    threads_.stop_and_join();
    core::set_now_for_testing(std::nullopt);
  }

  // Gives the reference answer: the ids the statement itself returns for one page, without the
  // memory index and without the command's limit on page size.
  std::vector<std::string> page_ids(storage::Connection& connection, const OrderFilter& filter,
                                    const ListScope& scope, std::uint32_t offset, std::uint32_t limit) {
    std::vector<std::string> out;
    auto page = connection.prepare(search_page_sql(filter, false));
    EXPECT_TRUE(page) << page.error();
    if (!page) return out;
    EXPECT_TRUE(bind_scope(*page, scope));
    // Parameter 9 is the limit and 10 the offset, bound after the ones bind_scope fills in.
    EXPECT_TRUE(page->bind(9, std::int64_t{limit}));
    EXPECT_TRUE(page->bind(10, std::int64_t{offset}));
    while (page->step().value_or(false)) out.push_back(page->text_at(0));
    return out;
  }

  // Walks every page of each filter both ways; the whole list must also come out the same through the
  // command, whose test mode compares its answer with the plain statement's.
  void expect_every_page_alike(std::string_view when) {
    auto read = counter_.state().begin_indexed_read();
    ASSERT_TRUE(read) << read.error();
    // A missing view must end the test here, since it is dereferenced for the pages below.
    ASSERT_NE(read->view(), nullptr) << when;
    for (const char* text : {"all", "collected", "today", "day:2026-03-04", "day:2026-03-05"}) {
      const OrderFilter filter = *OrderFilter::parse(std::string(text));
      ListScope scope = ListScope::make("", core::now_utc());
      // A day filter carries just a date; its bounds come from the scope, which otherwise still
      // covers today.
      if (filter.day) scope = scope.on_day(*filter.day);
      // newest_received_page is meant for filters of this kind, so a filter that stops qualifying
      // should fail here and not as a puzzling page difference.
      ASSERT_TRUE(lists_newest_received(filter, scope));
      const std::vector<std::string> whole = page_ids(read->connection(), filter, scope, 0, 1000);
      // An empty list would let the page comparisons pass while proving almost nothing.
      ASSERT_FALSE(whole.empty()) << when << " " << text;
      for (std::uint32_t limit : {1u, 7u, 50u}) {
        // The bound reaches past the end: with limit 1 the last two requests start at size and
        // size + 1, and both sides must answer with an empty page.
        for (std::uint32_t offset = 0; offset <= whole.size() + 1; offset += limit) {
          SCOPED_TRACE(::testing::Message()
                       << when << " " << text << " offset " << offset << " limit " << limit);
          auto fast = newest_received_page(read->connection(), *read->view(), filter, scope, offset, limit);
          ASSERT_TRUE(fast) << fast.error();
          // The index may succeed and still give no answer. Here it must give one, or the
          // comparison would not be testing it.
          ASSERT_TRUE(fast->has_value());
          EXPECT_EQ(**fast, page_ids(read->connection(), filter, scope, offset, limit));
        }
      }
      // The command accepts at most 100 rows, so the list is put together from several pages
      // before it is compared.
      std::vector<std::string> listed;
      for (std::uint32_t offset = 0; offset < whole.size(); offset += 100) {
        const json::Json rows =
            counter_.ok("counter_search_orders", search("", std::string(text), offset, 100));
        for (const std::string& id : ids(rows)) listed.push_back(id);
      }
      EXPECT_EQ(listed, whole) << when << " " << text;
    }
    // The counts through the index, which the test mode compares with the statement over every order.
    const json::Json counts = counter_.ok("counter_order_queue_counts");
    ASSERT_TRUE(counts.is_object()) << when;
    // A separate plain count, so the index and the statement cannot agree on a wrong total
    // unnoticed.
    EXPECT_EQ(counts["all"], counter_.integer("SELECT COUNT(*) FROM orders WHERE trashed_at IS NULL"))
        << when;
  }

  CounterFixture counter_;
  // Declared after counter_, so it is destroyed first even if TearDown did not get to run.
  core::BackgroundThreads threads_;
};

TEST_F(NewestReceived, EveryPageIsTheStatementsPageBeforeAndAfterChanges) {
  expect_every_page_alike("as built");
  // Remembered so the test can tell updates written into the index from a rebuild, which would
  // also give right pages.
  const std::uint64_t builds = counter_.state().memory_index()->builds();
  // Moved to the top, to the bottom, out of being a time and into one; a new order sharing an instant
  // with a built one; in and out of the trash.
  counter_.execute("UPDATE orders SET received_at='2026-03-05 18:00:00' WHERE id='bulk-291'");
  // Midnight in India on 1 March is 18:30Z on 28 February, older than all the bulk receipts.
  counter_.execute("UPDATE orders SET received_at='2026-03-01T00:00:00+05:30' WHERE id='bulk-001'");
  counter_.execute("UPDATE orders SET received_at='later' WHERE id='bulk-002'");
  counter_.execute("UPDATE orders SET received_at='2026-03-05T17:00:00Z' WHERE id='o13'");
  counter_.execute("UPDATE orders SET trashed_at='2026-03-05T11:00:00Z' WHERE id='bulk-003'");
  // Number 5 is divisible by five, so this order started in the trash and now has to appear in the
  // lists.
  counter_.execute("UPDATE orders SET trashed_at=NULL WHERE id='bulk-005'");
  // The receipt time is unchanged: the order enters the collected list at its old instant and
  // keeps its place in "all".
  counter_.execute("UPDATE orders SET status='collected' WHERE id='bulk-004'");
  // A blob is not null, so order 150, already trashed, stays in the trash; what changes is the
  // type of the stored value.
  counter_.execute("UPDATE orders SET trashed_at=x'00' WHERE id='bulk-150'");
  counter_.execute("UPDATE orders SET trashed_at=NULL WHERE id='bulk-200'");
  // Status and receipt change in one statement, so the index has to take in both from a single
  // write.
  counter_.execute("UPDATE orders SET status='ready',received_at='2026-03-05 10:00:00' WHERE id='o06'");
  insert_order(counter_, {.id = "o-new",
                          .order_number = "202603059002",
                          .received_at = "2026-03-05T08:56:00+05:30",
                          .status = "collected"});
  insert_order(counter_, {.id = "o-sub", .order_number = "202603059003", .received_at = "subsec"});
  // The index learnt of the changes as they were written, not from a new build.
  ASSERT_EQ(counter_.state().memory_index()->builds(), builds);
  expect_every_page_alike("after changes");
}

}  // namespace
}  // namespace wexlo::lifecycle
