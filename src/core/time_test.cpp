// Tables of cases for the time texts and the shop calendar in India Standard Time.
#include "core/time.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace wexlo::core {
namespace {

using namespace std::chrono_literals;

// Checks that instants become stored texts and come back unchanged, and that shop days and printed
// times fall where India Standard Time puts them. Each test walks a table of literal cases, built
// mostly with utc, which adds a time of day and a nanosecond count to a UTC calendar day. The
// writers come first, then the parser, then both together, and last the text order and the shop
// calendar. The tests share only this helper and the two limits below it, so they can run in any
// order.
Instant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, std::int64_t ns = 0) {
  const date::sys_days day = date::year{y} / date::month{mo} / date::day{d};
  return Instant(day) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s) +
         std::chrono::nanoseconds(ns);
}

// The first instant a signed 64-bit count of nanoseconds around 1970 can hold, about 292 years
// back. Subtracting anything from it overflows, so the tables only step inwards from here, as in
// kMin + 1s.
const Instant kMin = Instant(std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min()));
// The last such instant. Adding even the 5:30 hours of India Standard Time to its count would
// overflow, which makes it the hardest case for the shop calendar.
const Instant kMax = Instant(std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()));

// The fraction has 0, 3, 6 or 9 digits, the fewest groups of three that lose nothing: 120'000'000
// ns gives .120, 1'000 ns gives .000001 and 100 ns gives .000000100.
TEST(TimeTest, Rfc3339WritesTheShortestFractionThatShowsEveryDigit) {
  struct Case {
    Instant instant;
    std::string text;
  };
  // Before 1970 the count is negative, yet the fraction still counts forwards from the whole
  // second below. For -1500 ms that second is -2, which prints as 23:59:58, and the 500 ms left
  // over print as .500.
  const Case cases[] = {
      {utc(2026, 1, 5, 10), "2026-01-05T10:00:00+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 1'000'000), "2026-01-05T10:00:00.001+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 120'000'000), "2026-01-05T10:00:00.120+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 999'000'000), "2026-01-05T10:00:00.999+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 1'000), "2026-01-05T10:00:00.000001+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 123'456'000), "2026-01-05T10:00:00.123456+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 1), "2026-01-05T10:00:00.000000001+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 100), "2026-01-05T10:00:00.000000100+00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 123'456'789), "2026-01-05T10:00:00.123456789+00:00"},
      {utc(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59+00:00"},
      {Instant{}, "1970-01-01T00:00:00+00:00"},
      {Instant{} - 1ns, "1969-12-31T23:59:59.999999999+00:00"},
      {Instant{} - 1500ms, "1969-12-31T23:59:58.500+00:00"},
      {utc(1900, 3, 1, 6, 7, 8), "1900-03-01T06:07:08+00:00"},
      {kMin, "1677-09-21T00:12:43.145224192+00:00"},
      {kMax, "2262-04-11T23:47:16.854775807+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfc3339(c.instant), c.text);
  }
}

// Forms with a fixed width drop what they cannot show and never round up, so 999'999'999 ns stays
// .999 in the same second. One nanosecond before 1970 tells rounding down from cutting towards
// zero: the latter would print 1970-01-01T00:00:00Z.
TEST(TimeTest, FixedFormsTruncateTowardsThePast) {
  struct Case {
    Instant instant;
    std::string millis_z;
    std::string seconds_z;
    // A blank between date and time and no offset, though the value is still UTC, as SQLite's own
    // CURRENT_TIMESTAMP writes it.
    std::string sqlite;
  };
  const Case cases[] = {
      {utc(2026, 1, 5, 10), "2026-01-05T10:00:00.000Z", "2026-01-05T10:00:00Z", "2026-01-05 10:00:00"},
      {utc(2026, 1, 5, 10, 0, 0, 999'999'999), "2026-01-05T10:00:00.999Z", "2026-01-05T10:00:00Z",
       "2026-01-05 10:00:00"},
      {utc(2026, 12, 31, 23, 59, 59, 1'500'000), "2026-12-31T23:59:59.001Z", "2026-12-31T23:59:59Z",
       "2026-12-31 23:59:59"},
      {Instant{} - 1ns, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z", "1969-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfc3339_millis_z(c.instant), c.millis_z);
    EXPECT_EQ(rfc3339_seconds_z(c.instant), c.seconds_z);
    EXPECT_EQ(sqlite_timestamp(c.instant), c.sqlite);
  }
}

// An offset is taken off to reach UTC and may move the date: 00:30 at +05:30 on 1 January is 19:00
// on 31 December, and 23:59:59 at -23:59 on the 5th is 23:58:59 on the 6th.
TEST(TimeTest, ParsesEveryStoredForm) {
  struct Case {
    std::string text;
    Instant instant;
  };
  // T and Z may be in lower case, -00:00 counts as UTC, and a form with a blank is read as UTC. A
  // fraction may have any length from one digit up; digits after the ninth are cut, so
  // .1234567899999 gives 123'456'789 ns.
  const Case cases[] = {
      {"2026-01-05T10:00:00+00:00", utc(2026, 1, 5, 10)},
      {"2026-01-05T10:00:00Z", utc(2026, 1, 5, 10)},
      {"2026-01-05t10:00:00z", utc(2026, 1, 5, 10)},
      {"2026-01-05T10:00:00-00:00", utc(2026, 1, 5, 10)},
      {"2026-01-05T15:30:00+05:30", utc(2026, 1, 5, 10)},
      {"2026-01-05T09:00:00-01:00", utc(2026, 1, 5, 10)},
      {"2026-01-01T00:30:00+05:30", utc(2025, 12, 31, 19)},
      {"2026-01-05T23:59:59-23:59", utc(2026, 1, 6, 23, 58, 59)},
      {"2026-01-05T10:00:00.000Z", utc(2026, 1, 5, 10)},
      {"2026-01-05T10:00:00.5Z", utc(2026, 1, 5, 10, 0, 0, 500'000'000)},
      {"2026-01-05T10:00:00.123456+00:00", utc(2026, 1, 5, 10, 0, 0, 123'456'000)},
      {"2026-01-05T10:00:00.123456789+00:00", utc(2026, 1, 5, 10, 0, 0, 123'456'789)},
      {"2026-01-05T10:00:00.1234567899999Z", utc(2026, 1, 5, 10, 0, 0, 123'456'789)},
      {"2026-01-05 10:00:00", utc(2026, 1, 5, 10)},
      {"2026-01-05 10:00:00.25", utc(2026, 1, 5, 10, 0, 0, 250'000'000)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
      {"2000-02-29 12:00:00", utc(2000, 2, 29, 12)},
      {"1969-12-31T23:59:59.999999999Z", Instant{} - 1ns},
      {"1900-03-01 06:07:08", utc(1900, 3, 1, 6, 7, 8)},
      {"1677-09-21T00:12:43.145224192Z", kMin},
      {"2262-04-11T23:47:16.854775807Z", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty optional never equals an instant, so a text that is wrongly refused shows up as a
    // failed comparison and nothing is dereferenced.
    EXPECT_EQ(parse_timestamp(c.text), c.instant);
  }
}

// Refusal is an empty optional. The form with T must carry an offset and the form with a blank
// must not, the date must exist in the calendar, and nothing may stand before or after the text.
TEST(TimeTest, RefusesAnythingElse) {
  // The years 0001 and 9999 are valid dates that do not fit the nanosecond count, so they must be
  // refused and not wrap round to some other instant.
  const char* const cases[] = {
      "",
      "2026-01-05",
      "2026-01-05T10:00:00",    // no offset
      "2026-01-05T10:00Z",      // no seconds
      "2026-01-05T10:00:00Z ",  // trailing blank
      " 2026-01-05T10:00:00Z",  // leading blank
      "2026-01-05T10:00:00ZZ",
      "2026-01-05T10:00:00+05:30:00",
      "2026-01-05T10:00:00+0530",
      "2026-01-05T10:00:00+05:3",
      "2026-01-05T10:00:00+24:00",
      "2026-01-05T10:00:00+05:60",
      "2026-01-05T10:00:00 +00:00",
      "2026-01-05T10:00:00.Z",  // a point without digits
      "2026-01-05T10:00:00,5Z",
      "2026-01-05 10:00:00Z",  // SQLite's form carries no offset
      "2026-01-05 10:00:00+00:00",
      "2026-01-05_10:00:00",
      "2026-01-05  10:00:00",
      "2026-02-30T00:00:00Z",
      "2025-02-29T00:00:00Z",
      "2026-13-01T00:00:00Z",
      "2026-00-01T00:00:00Z",
      "2026-01-00T00:00:00Z",
      "2026-01-32T00:00:00Z",
      "2026-01-05T24:00:00Z",
      "2026-01-05T10:60:00Z",
      "2026-01-05T23:59:60Z",  // leap seconds are not kept
      "2026-1-05T10:00:00Z",
      "26-01-05T10:00:00Z",
      "+2026-01-05T10:00:00Z",
      "2026-01-05T1:00:00Z",
      "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6-01-05T10:00:00Z",  // Arabic-Indic digits
      "1677-09-21T00:12:43.145224191Z",                    // one nanosecond before the range of Instant
      "2262-04-11T23:47:16.854775808Z",                    // one after it
      "0001-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_timestamp(text), std::nullopt) << text;
  }
}

// The full form gives back the exact instant, the shorter ones the instant rounded down to their
// unit.
TEST(TimeTest, EveryWrittenFormReadsBack) {
  // kMin + 1s stands in for kMin because the shorter forms round down: kMin itself would land on
  // 00:12:43, below the range, while one second later lands on 00:12:44, inside it. kMax needs no
  // such step, since rounding down moves it inwards.
  const Instant cases[] = {
      utc(2026, 1, 5, 10),
      utc(2026, 1, 5, 10, 0, 0, 1),
      utc(2026, 1, 5, 10, 0, 0, 7'000),
      utc(2026, 6, 30, 23, 59, 59, 999'999'999),
      Instant{} - 1ns,
      utc(1901, 1, 1, 0, 0, 1, 123'000'000),
      kMin + 1s,
      kMax,
  };
  for (const Instant instant : cases) {
    SCOPED_TRACE(rfc3339(instant));
    EXPECT_EQ(parse_timestamp(rfc3339(instant)), instant);
    // Flooring matters before 1970: one nanosecond before the epoch reads back as one whole
    // millisecond before it here, and as one whole second before it from the two forms below.
    EXPECT_EQ(parse_timestamp(rfc3339_millis_z(instant)), date::floor<std::chrono::milliseconds>(instant));
    EXPECT_EQ(parse_timestamp(rfc3339_seconds_z(instant)), date::floor<std::chrono::seconds>(instant));
    EXPECT_EQ(parse_timestamp(sqlite_timestamp(instant)), date::floor<std::chrono::seconds>(instant));
  }
  // The earliest instant itself reads back from its full form; its whole second lies outside the range.
  EXPECT_EQ(parse_timestamp(rfc3339(kMin)), kMin);
  EXPECT_EQ(parse_timestamp(rfc3339_seconds_z(kMin)), std::nullopt);
}

// Lock-out and "latest row" checks compare stored texts as plain text, so the text order of rfc3339 must be
// the time order, also between texts with different fraction lengths.
TEST(TimeTest, Rfc3339TextOrderIsTimeOrder) {
  // The order holds because "+" sorts before "." and "." before the digits, so 10:00:00+00:00
  // comes before 10:00:00.000000001+00:00, and .100+00:00 before .100000001+00:00. Ending the text
  // in Z would break this, as Z sorts after both.
  const std::vector<Instant> ascending = {
      utc(1969, 12, 31, 23, 59, 59),
      Instant{} - 1ns,
      Instant{},
      Instant{} + 1ns,
      utc(2026, 1, 5, 10),
      utc(2026, 1, 5, 10, 0, 0, 1),
      utc(2026, 1, 5, 10, 0, 0, 1'000),
      utc(2026, 1, 5, 10, 0, 0, 1'001),
      utc(2026, 1, 5, 10, 0, 0, 1'000'000),
      utc(2026, 1, 5, 10, 0, 0, 100'000'000),
      utc(2026, 1, 5, 10, 0, 0, 100'000'001),
      utc(2026, 1, 5, 10, 0, 0, 999'999'999),
      utc(2026, 1, 5, 10, 0, 1),
      utc(2026, 1, 5, 10, 1),
  };
  // Comparing neighbours is enough, since text order is transitive. Each pair must be strictly
  // less, so two instants with the same text would fail too.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(rfc3339(ascending[i]), rfc3339(ascending[i + 1])) << rfc3339(ascending[i]);
  }
}

// The shop day starts at 18:30 UTC of the day before, 5:30 hours ahead of the UTC date.
TEST(TimeTest, ShopDayFollowsIndiaStandardTime) {
  struct Case {
    Instant instant;
    std::string day_key;
    std::string date;
  };
  // Pairs on both sides of 18:30 UTC show that the last nanosecond before it still belongs to the
  // old day. Others cross a year end, enter a leap day and step over 1970, where the count changes
  // sign.
  const Case cases[] = {
      {utc(2026, 1, 31, 18, 30), "20260201", "2026-02-01"},
      {utc(2026, 1, 31, 18, 29, 59), "20260131", "2026-01-31"},
      {utc(2026, 1, 31, 18, 29, 59, 999'999'999), "20260131", "2026-01-31"},
      {utc(2025, 12, 31, 18, 30), "20260101", "2026-01-01"},
      {utc(2024, 2, 28, 18, 30), "20240229", "2024-02-29"},
      {utc(2026, 1, 5, 10), "20260105", "2026-01-05"},
      {utc(1969, 12, 31, 18, 29, 59, 999'999'999), "19691231", "1969-12-31"},
      {utc(1969, 12, 31, 18, 30), "19700101", "1970-01-01"},
      {kMin, "16770921", "1677-09-21"},
      {kMax, "22620412", "2262-04-12"},  // shifting must not overflow the nanosecond count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rfc3339(c.instant));
    EXPECT_EQ(ist_day_key(c.instant), c.day_key);
    EXPECT_EQ(ist_date(c.instant), c.date);
    // The same day by way of the calendar date must give the same text as the direct route.
    EXPECT_EQ(date_text(ist_day(c.instant)), c.date);
  }
}

// Hour 0 prints as 12 AM and hour 12 as 12 PM. Seconds are dropped, not rounded, so a nanosecond
// before noon still prints 11:59 AM.
TEST(TimeTest, PrintedTimeIsTwelveHourIndiaStandardTime) {
  struct Case {
    Instant instant;
    std::string printed;
  };
  const Case cases[] = {
      {utc(2026, 1, 5, 10), "05 Jan 2026 03:30 PM"},
      {utc(2026, 1, 5, 18, 30), "06 Jan 2026 12:00 AM"},
      {utc(2026, 1, 5, 19, 29, 59), "06 Jan 2026 12:59 AM"},
      {utc(2026, 1, 5, 19, 30), "06 Jan 2026 01:00 AM"},
      {utc(2026, 1, 6, 6, 29, 59, 999'999'999), "06 Jan 2026 11:59 AM"},
      {utc(2026, 1, 6, 6, 30), "06 Jan 2026 12:00 PM"},
      {utc(2026, 1, 6, 7, 30), "06 Jan 2026 01:00 PM"},
      {utc(2026, 1, 6, 18, 29), "06 Jan 2026 11:59 PM"},
      {utc(2025, 12, 31, 18, 30), "01 Jan 2026 12:00 AM"},
      {Instant{} - 1ns, "01 Jan 1970 05:29 AM"},
      {kMin, "21 Sep 1677 05:42 AM"},
      {kMax, "12 Apr 2262 05:17 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ist_time(c.instant), c.printed);
  }
}

TEST(TimeTest, PrintedMonthsAreEnglishAbbreviations) {
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 03:30 UTC on the 15th is 09:00 on the same day in India, far from any month end. The month
  // name sits at offset 3, after two digits of the day and a blank.
  for (unsigned month = 1; month <= 12; ++month) {
    EXPECT_EQ(ist_time(utc(2026, month, 15, 3, 30)).substr(3, 3), months[month - 1]);
  }
}

// Only four, two and two ASCII digits with hyphens between them pass, and only for a day that
// exists.
TEST(TimeTest, ParsesShopDatesStrictly) {
  struct Case {
    std::string text;
    // Empty where the text must be refused.
    std::optional<date::year_month_day> day;
  };
  const Case cases[] = {
      {"2026-01-05", date::year{2026} / 1 / 5},
      {"2024-02-29", date::year{2024} / 2 / 29},
      {"1999-12-31", date::year{1999} / 12 / 31},
      {"2025-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-32", std::nullopt},
      {"2026-1-5", std::nullopt},
      {"20260105", std::nullopt},
      {"2026/01/05", std::nullopt},
      {"2026-01-05 ", std::nullopt},
      {" 2026-01-05", std::nullopt},
      {"2026-01-05T00:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"\xe0\xa5\xa8\xe0\xa5\xa6\xe0\xa5\xa8\xe0\xa5\xac-01-05", std::nullopt},  // Devanagari digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date(c.text), c.day);
    if (c.day) {
      // An accepted text is already in the written form, so writing the date again must give back
      // the same characters.
      EXPECT_EQ(date_text(*c.day), c.text);
    }
  }
}

// The range is half open: begin belongs to the day, end is the first instant of the next.
TEST(TimeTest, ShopDayRangeCoversExactlyThatDay) {
  struct Case {
    std::string date;
    Instant begin;
  };
  // 2262-04-11 is the last day that fits whole: it ends at 18:30 UTC, a few hours before kMax at
  // 23:47:16.
  const Case cases[] = {
      {"2026-01-05", utc(2026, 1, 4, 18, 30)},
      {"2026-03-01", utc(2026, 2, 28, 18, 30)},
      {"1970-01-01", utc(1969, 12, 31, 18, 30)},
      {"2262-04-11", utc(2262, 4, 10, 18, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const std::optional<InstantRange> range = ist_day_range(c.date);
    // ASSERT leaves the test here, because the lines below dereference the optional.
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->begin, c.begin);
    // India Standard Time has no summer time, so each shop day lasts exactly 24 hours.
    EXPECT_EQ(range->end, c.begin + 24h);
    // The first and last nanosecond of the range carry the date; the ones just outside do not.
    EXPECT_EQ(ist_date(range->begin), c.date);
    EXPECT_EQ(ist_date(range->end - 1ns), c.date);
    EXPECT_NE(ist_date(range->end), c.date);
    EXPECT_NE(ist_date(range->begin - 1ns), c.date);
  }
}

// Both ends must fit. The shop day 1677-09-21 starts on the 20th at 18:30 UTC, before kMin, and
// 2262-04-12 starts in range but ends after kMax. ist_date can still return these two dates, so
// its text is not accepted here in every case.
TEST(TimeTest, ShopDayRangeRefusesBadOrUnrepresentableDays) {
  const char* const cases[] = {"",           "2026-02-30", "2026-1-5", "2026-01-05T00:00:00Z",
                               "1677-09-21", "2262-04-12"};
  for (const char* text : cases) {
    EXPECT_EQ(ist_day_range(text), std::nullopt) << text;
  }
  // A year_month_day can hold 30 February without complaint, so the overload that takes a calendar
  // date has to check it as well.
  EXPECT_EQ(ist_day_range(date::year{2026} / 2 / 30), std::nullopt);
}

}  // namespace
}  // namespace wexlo::core
