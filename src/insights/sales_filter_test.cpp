// The sales filter's checks and the SQL conditions of scopes, the graph's keys and the CSV cells: pure
// helpers, tested with tables of cases.
#include "insights/sales_filter.h"

#include <gtest/gtest.h>

#include "insights/daily_report.h"
#include "insights/sales_graph.h"

namespace wexlo::insights {
namespace {

// Sets only the two bounds and leaves the other fields at their defaults, so a test that starts
// from here sees the effect of just the filter it adds.
SalesFilter range(std::string from, std::string to) {
  SalesFilter filter;
  filter.from = std::move(from);
  filter.to = std::move(to);
  return filter;
}

// Turns the outcome of Scope::parse into one string that a table can compare: the refusal's
// message, or "" when the filter is accepted.
std::string refusal(const SalesFilter& filter) {
  auto scope = Scope::parse(filter);
  return scope ? "" : scope.error();
}

// The wording of each refusal is compared exactly, and the rows with two faults fix which one is
// reported: a bad start before a bad end, and a bad method before a bad status.
TEST(SalesFilter, RefusesInTheOrderOfItsChecks) {
  const std::string bad_from = "From must be a shop-time date and time like 2026-03-05T09:30.";
  const std::string bad_to = "To must be a shop-time date and time like 2026-03-05T09:30.";
  // Applies one change to a filter that is otherwise valid, so the refusal can only come from that
  // change.
  auto with = [](auto change) {
    SalesFilter filter = range("2026-03-05T09:30", "2026-03-06T09:30");
    change(filter);
    return filter;
  };
  struct Case {
    const char* what;
    SalesFilter filter;
    std::string message;
  };
  // Most limits here have a partner in the accepted list below, on the other side of the boundary:
  // 3,661 days is refused while one minute less passes, and a staff id of 101 characters is
  // refused while 100 pass.
  const Case cases[] = {
      {"a blank for the T", range("2026-03-05 09:30", "2026-03-06T09:30"), bad_from},
      {"seconds", range("2026-03-05T09:30:00", "2026-03-06T09:30"), bad_from},
      {"February 30", range("2026-02-30T10:00", "2026-03-06T09:30"), bad_from},
      {"1999", range("1999-12-31T10:00", "2026-03-06T09:30"), bad_from},
      {"hour 24", range("2026-03-05T24:00", "2026-03-06T09:30"), bad_from},
      {"a bad start before a bad end", range("x", "y"), bad_from},
      {"2101", range("2026-03-05T09:30", "2101-01-01T00:00"), bad_to},
      {"digits of another script", range("2026-03-05T09:30", "२०२६-03-06T09:30"), bad_to},
      {"an empty range", range("2026-03-05T09:30", "2026-03-05T09:30"),
       "The end of the range must be after its start."},
      {"an end before the start", range("2026-03-05T09:30", "2026-03-05T09:29"),
       "The end of the range must be after its start."},
      {"3,661 days", range("2020-01-01T00:00", "2030-01-09T00:00"), "Choose a range of at most 10 years."},
      {"seven methods", with([](SalesFilter& f) {
         // Only six different methods are named, as many as exist, and "cash" comes twice. The
         // refusal shows that the limit counts the values as sent, before repeats are removed.
         f.payment_methods = {"cash", "upi", "card", "other", "credit", "bank_transfer", "cash"};
       }),
       "Too many payment method filters."},
      {"a method in capitals", with([](SalesFilter& f) { f.payment_methods = {"UPI"}; }),
       "Unknown payment method 'UPI'."},
      {"a long unknown method, cut to 30 characters",
       with([](SalesFilter& f) { f.payment_methods = {" paid by a cheque drawn on the bank"}; }),
       "Unknown payment method ' paid by a cheque drawn on the'."},
      {"ten statuses", with([](SalesFilter& f) { f.statuses = std::vector<std::string>(10, "ready"); }),
       "Too many status filters."},
      {"an unknown status after a bad method", with([](SalesFilter& f) {
         // Both lists are wrong here, and the message names only the method because the status
         // list is checked after it.
         f.payment_methods = {"cheque"};
         f.statuses = {"lost"};
       }),
       "Unknown payment method 'cheque'."},
      {"an unknown status", with([](SalesFilter& f) { f.statuses = {"Ready"}; }), "Unknown status 'Ready'."},
      {"a staff id of 101 characters", with([](SalesFilter& f) { f.staff_id = std::string(101, 'a'); }),
       "The staff filter is invalid."},
      {"a search of 101 characters", with([](SalesFilter& f) { f.search = std::string(101, 'x'); }),
       "The search text is too long (100 characters at most)."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.filter), c.message) << c.what;

  // The smallest and largest inputs that must still pass. The padded search is 104 characters long
  // with its blanks, so it is accepted only because the length is measured after trimming.
  const SalesFilter accepted[] = {
      range("2026-03-05T09:30", "2026-03-05T09:31"),
      range("2020-01-01T00:00", "2030-01-08T23:59"),  // one minute under 3,661 days
      range("2000-01-01T00:00", "2000-01-02T00:00"),
      with([](SalesFilter& f) { f.staff_id = std::string(100, 'a'); }),
      with([](SalesFilter& f) { f.search = "  " + std::string(100, 'x') + "  "; }),
  };
  for (const SalesFilter& filter : accepted)
    EXPECT_EQ(refusal(filter), "") << filter.from << " " << filter.to;
}

TEST(SalesFilter, ShopTimeBecomesUtcInstantsAndADayWindow) {
  // Midnight in the shop is 18:30 UTC of the day before. The start is therefore 9 hours 30 minutes
  // (34,200 s) before the 04:00 UTC instant checked below: 1772683200 - 34200 = 1772649000. The
  // end lies 86,400 s later.
  const Scope scope = *Scope::parse(range("2026-03-05T00:00", "2026-03-06T00:00"));
  EXPECT_EQ(scope.from_epoch(), 1772649000);
  EXPECT_EQ(scope.to_epoch(), 1772735400);
  EXPECT_EQ(ist_to_epoch(*parse_shop_date_time("2026-03-05T09:30")), 1772683200);  // 04:00 UTC
  // The staff and search conditions appear although this filter sets neither. With NULL bound, "?1
  // IS NULL" and "?2 IS NULL" make them true, so the statement keeps the same placeholders
  // whatever the filter holds.
  EXPECT_EQ(
      scope.order_where(),
      "CAST(strftime('%s', o.received_at) AS INTEGER) >= 1772649000 AND CAST(strftime('%s', o.received_at) "
      "AS "
      "INTEGER) < 1772735400 AND o.received_at >= '2026-03-03' AND o.received_at < '2026-03-06' AND (?1 IS "
      "NULL OR o.created_by = ?1) AND o.trashed_at IS NULL AND (?2 IS NULL OR o.order_number LIKE ?2 ESCAPE "
      "'\\' OR o.customer_name LIKE ?2 ESCAPE '\\' OR o.customer_phone LIKE ?3 ESCAPE '\\') AND o.status <> "
      "'cancelled'");
  // One second before the epoch belongs to the previous day, so the division into days has to
  // round down, not towards zero.
  EXPECT_EQ(utc_date(-1), "1969-12-31");
  EXPECT_EQ(utc_date(0), "1970-01-01");
}

TEST(SalesFilter, MethodsAndStatusesAreTrimmedDeduplicatedAndSorted) {
  SalesFilter filter = range("2026-03-05T00:00", "2026-03-06T00:00");
  // The padding and the repeat must both disappear, and sorting puts "cash" first, so the same
  // choice of methods gives the same SQL text whatever order it was sent in.
  filter.payment_methods = {"upi", " cash ", "upi"};
  const Scope scope = *Scope::parse(filter);
  EXPECT_EQ(scope.payment_methods(), (std::vector<std::string>{"cash", "upi"}));
  // A payment is tested by its own method, under the alias p, while an order is tested through the
  // alias pm. The last search makes sure that the order form does not slip into the payment
  // condition.
  EXPECT_NE(scope.payment_where("p.recorded_at").find("p.method IN ('cash','upi')"), std::string::npos);
  EXPECT_NE(scope.order_where().find("pm.method IN ('cash','upi')"), std::string::npos);
  EXPECT_EQ(scope.payment_where("p.recorded_at").find("pm.method"), std::string::npos);
  EXPECT_TRUE(scope.narrows_money());
}

// Without a status list, cancelled orders are left out unless the flag lets them in; naming
// "cancelled" in the list does the same without the flag. A list that lacks "cancelled" makes
// cancelled_where match nothing, even with the flag set.
TEST(SalesFilter, StatusListsDecideTheCancelledConditions) {
  struct Case {
    std::vector<std::string> statuses;
    bool include_cancelled;
    bool excludes_cancelled;       // order_where ends with "o.status <> 'cancelled'"
    bool cancelled_never_matches;  // cancelled_where ends with "1 = 0"
  };
  const Case cases[] = {
      {{}, false, true, false},       {{}, true, false, false},       {{"cancelled"}, false, false, false},
      {{"ready"}, false, true, true}, {{"ready"}, true, false, true},
  };
  for (const Case& c : cases) {
    SalesFilter filter = range("2026-03-05T00:00", "2026-03-06T00:00");
    filter.statuses = c.statuses;
    filter.include_cancelled = c.include_cancelled;
    const Scope scope = *Scope::parse(filter);
    // Only the end of the text is compared, so this relies on the cancelled condition being
    // written last. A condition added after it would make these checks fail, or pass for the wrong
    // reason in the rows that expect false.
    EXPECT_EQ(scope.order_where().ends_with("o.status <> 'cancelled'"), c.excludes_cancelled);
    EXPECT_EQ(scope.cancelled_where().ends_with("1 = 0"), c.cancelled_never_matches);
  }
  // Neither a time condition nor the cancelled exclusion remains, but trashed orders are still
  // left out, and the placeholders stay, so such a scope needs its values bound like any other.
  const Scope everything = Scope::everything();
  EXPECT_EQ(
      everything.order_where(),
      "(?1 IS NULL OR o.created_by = ?1) AND o.trashed_at IS NULL AND (?2 IS NULL OR o.order_number LIKE ?2 "
      "ESCAPE '\\' OR o.customer_name LIKE ?2 ESCAPE '\\' OR o.customer_phone LIKE ?3 ESCAPE '\\')");
}

// The name pattern keeps the text as typed, apart from trimming and escaping. For a text that
// reads as a phone number, the phone pattern keeps ASCII digits only and drops the country code or
// leading zero. A backslash goes before %, _ and the backslash itself, matching the ESCAPE clause
// in the order condition, so they are searched for literally.
TEST(SalesFilter, SearchPatternsForNamesAndPhones) {
  struct Case {
    std::string search;
    std::string name;
    std::string phone;
  };
  const Case cases[] = {
      {"98765 43210", "%98765 43210%", "%9876543210%"},
      {"+91 98765-43210", "%+91 98765-43210%", "%9876543210%"},
      {"०९८७६५४३२१०", "%०९८७६५४३२१०%", "%9876543210%"},  // Devanagari digits, leading trunk zero
      {"ab123", "%ab123%", "%ab123%"},
      {"12", "%12%", "%12%"},
      {"123%", "%123\\%%", "%123\\%%"},
      {"  a_b\\c  ", "%a\\_b\\\\c%", "%a\\_b\\\\c%"},
  };
  for (const Case& c : cases) {
    const auto patterns = search_patterns(c.search);
    // Two layers are checked: the call succeeded, and it holds patterns. ASSERT leaves the test
    // here, because the lines below would otherwise dereference an empty value.
    ASSERT_TRUE(patterns && *patterns) << c.search;
    EXPECT_EQ((*patterns)->name, c.name) << c.search;
    EXPECT_EQ((*patterns)->phone, c.phone) << c.search;
  }
  // A blank or absent search is a success holding no patterns, not a refusal, so the result itself
  // can be dereferenced.
  EXPECT_FALSE(*search_patterns(std::string("   ")));
  EXPECT_FALSE(*search_patterns(std::nullopt));
}

// The end is exclusive: a range up to 10:00 has no 10:00 bucket, and one more minute adds it. The
// start is rounded down, so 09:30 falls in the bucket of 09:00, and the first and last buckets may
// be covered only in part.
TEST(SalesGraph, KeysCoverEveryBucketOfTheRange) {
  struct Case {
    const char* from;
    const char* to;
    Bucket bucket;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"2026-03-05T09:30", "2026-03-05T10:00", Bucket::kHour, {"2026-03-05T09:00"}},
      {"2026-03-05T09:30", "2026-03-05T10:01", Bucket::kHour, {"2026-03-05T09:00", "2026-03-05T10:00"}},
      {"2026-03-05T23:10", "2026-03-06T01:00", Bucket::kHour, {"2026-03-05T23:00", "2026-03-06T00:00"}},
      {"2026-03-05T00:00", "2026-03-06T00:00", Bucket::kDay, {"2026-03-05"}},
      {"2026-03-05T00:00", "2026-03-08T00:00", Bucket::kDay, {"2026-03-05", "2026-03-06", "2026-03-07"}},
      {"2025-12-20T00:00", "2026-02-01T00:00", Bucket::kMonth, {"2025-12", "2026-01"}},
      {"2025-12-20T00:00", "2026-02-01T00:01", Bucket::kMonth, {"2025-12", "2026-01", "2026-02"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bucket_keys(*parse_shop_date_time(c.from), *parse_shop_date_time(c.to), c.bucket), c.keys)
        << c.from << " " << c.to;
  }
  // Bucket words must match exactly; case and blanks are not forgiven, unlike the blanks around
  // payment methods.
  for (const char* word : {"Day", " day", "week", ""}) {
    EXPECT_EQ(parse_bucket(word).error(), "Choose a graph bucket of hour, day or month.") << word;
  }
}

// Spreadsheets may run a cell that begins with =, +, -, @, a tab or a carriage return as a
// formula, so an apostrophe goes in front. Quoting comes second and encloses the apostrophe: -1,2
// becomes '-1,2 and then "'-1,2". An = further inside the text is left alone.
TEST(DailyReportCsv, CellsAreGuardedThenQuoted) {
  struct Case {
    std::string text;
    std::string cell;
  };
  const Case cases[] = {
      {"202603050001", "202603050001"},
      {"", ""},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+91", "'+91"},
      {"-5", "'-5"},
      {"@home", "'@home"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"-1,2", "\"'-1,2\""},
      {"a \"b\"", "\"a \"\"b\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"mid=dle", "mid=dle"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;

  struct Amount {
    std::int64_t minor;
    const char* text;
  };
  // Amounts between -99 and -1 need their sign written separately, since -5 / 100 is 0 and would
  // lose it. INT64_MIN has no positive counterpart in 64 signed bits, so plain negation would
  // overflow.
  const Amount amounts[] = {{0, "0.00"},
                            {5, "0.05"},
                            {7, "0.07"},
                            {123456, "1234.56"},
                            {-250, "-2.50"},
                            {-5, "-0.05"},
                            {INT64_MIN, "-92233720368547758.08"},
                            {INT64_MAX, "92233720368547758.07"}};
  for (const Amount& a : amounts) EXPECT_EQ(csv_amount(a.minor), a.text) << a.minor;
}

TEST(DailyReportCsv, AFileOfOneBillByteForByte) {
  DailyReport report;
  report.shop_date = "2026-03-05";
  // The net is 500 received less 750 refunded, -250. It prints as -2.50 without an apostrophe,
  // while the bill number, being free text, gets one.
  report.rows.push_back(DailyReportRow{"=HYPERLINK(1)", 700, 500, 0, 0, 750, -250});
  report.totals = DailyReportTotals{700, 500, 0, 0, 750, -250};
  EXPECT_EQ(
      daily_report_csv(report),
      "\xEF\xBB\xBF"
      "Shop date,Bill number,Billed today,Cash received,UPI received,Other received,Refunds,Net received\r\n"
      "2026-03-05,'=HYPERLINK(1),7.00,5.00,0.00,0.00,7.50,-2.50\r\n"
      "2026-03-05,TOTAL,7.00,5.00,0.00,0.00,7.50,-2.50\r\n");
  // A day without bills still yields the byte order mark, the header and a TOTAL line of zeros, so
  // the file is never empty.
  EXPECT_EQ(
      daily_report_csv(DailyReport{"2026-03-06", {}, {}}),
      "\xEF\xBB\xBF"
      "Shop date,Bill number,Billed today,Cash received,UPI received,Other received,Refunds,Net received\r\n"
      "2026-03-06,TOTAL,0.00,0.00,0.00,0.00,0.00,0.00\r\n");
}

}  // namespace
}  // namespace wexlo::insights
