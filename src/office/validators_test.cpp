// The office input rules, table by table, and the two checks that run inside the write transaction.
#include "office/validators.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using date::day;
using date::year;
using date::year_month_day;

// Two refusals are kept apart: text that is no real calendar day in the exact shape gets the first
// sentence, a real day outside the years gets the second. So 2026-02-30 is badly formed, while
// 0000-01-01 is well formed and only out of range.
TEST(ParseDate, FormatAndSupportedRange) {
  const std::string bad = "Bill date must be a date like 2026-01-31.";
  const std::string range = "Bill date is outside the supported range.";
  struct Case {
    std::string input;
    // Read only when `message` is empty, which marks a row that must pass; such a row has to fill
    // it in.
    std::optional<year_month_day> expected;
    std::string message;
  };
  const Case cases[] = {
      {"2026-01-31", year{2026} / 1 / 31, ""},
      {" 2026-01-31 ", year{2026} / 1 / 31, ""},
      {"2000-01-01", year{2000} / 1 / 1, ""},
      {"2100-12-31", year{2100} / 12 / 31, ""},
      {"2024-02-29", year{2024} / 2 / 29, ""},
      {"2026-1-31", std::nullopt, bad},
      {"2026-02-30", std::nullopt, bad},
      {"2025-02-29", std::nullopt, bad},
      {"2026-13-01", std::nullopt, bad},
      {"2026/01/31", std::nullopt, bad},
      {"31-01-2026", std::nullopt, bad},
      {"2026-01-31T00:00", std::nullopt, bad},
      {"", std::nullopt, bad},
      {"+026-01-31", std::nullopt, bad},
      {"\u0662\u0660\u0662\u0666-01-31", std::nullopt, bad},  // not ASCII digits
      {"1999-12-31", std::nullopt, range},
      {"2101-01-01", std::nullopt, range},
      {"0000-01-01", std::nullopt, range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = parse_date(c.input, "Bill date");
    if (!c.message.empty()) {
      // ASSERT rather than EXPECT, since reading the error of a result that succeeded would be
      // meaningless. It ends the whole test, and the trace names the input that stopped it.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.message);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.expected);
    }
  }
}

TEST(DateText, WritesFourTwoTwoDigits) {
  EXPECT_EQ(date_text(year{2026} / 1 / 5), "2026-01-05");
  EXPECT_EQ(date_text(year{2100} / 12 / 31), "2100-12-31");
}

// India is 5:30 ahead of UTC: 18:29:59Z is 23:59:59 on the same day, and one second later it is
// 00:00:00 on the next. The December row carries that step into a new year.
TEST(ShopToday, TurnsAtMidnightIndiaTime) {
  struct Case {
    std::string now;
    year_month_day expected;
  };
  const Case cases[] = {
      {"2026-03-10T18:29:59Z", year{2026} / 3 / 10},
      {"2026-03-10T18:30:00Z", year{2026} / 3 / 11},
      {"2026-12-31T18:30:00Z", year{2027} / 1 / 1},
      {"2026-03-10T00:00:00Z", year{2026} / 3 / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    core::set_now_for_testing(*core::parse_timestamp(c.now));
    EXPECT_EQ(shop_today(), c.expected);
  }
  // Takes the pinned time away; the last row's instant would otherwise stay set for tests that run
  // later in this process.
  core::set_now_for_testing(std::nullopt);
}

// `max` belongs to the call, so a limit of 500 passes under 500 while 201 fails under 200. The
// 4294967295 rows guard against wrapping: an offset that large plus a limit of 1 is 0 in 32 bits
// and would look like a small page.
TEST(Page, OffsetAndLimitBounds) {
  struct Case {
    std::uint32_t offset, limit, max;
    bool passes;
  };
  const Case cases[] = {
      {0, 1, 200, true},    {100000, 200, 200, true},     {100001, 1, 200, false},
      {0, 0, 200, false},   {0, 201, 200, false},         {0, 500, 500, true},
      {0, 501, 500, false}, {4294967295u, 1, 200, false}, {0, 4294967295u, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.limit << " " << c.max);
    const auto result = page(c.offset, c.limit, c.max);
    if (c.passes) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, (PageRequest{c.offset, c.limit}));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "The requested page is out of range.");
    }
  }
}

class InTransactionChecks : public ::testing::Test {
 protected:
  // Opens a write transaction for this one check and never commits it. The transaction ends with
  // the call, so a test can change rows between two calls and have the next call see them.
  Result<staff::SessionActor> active_now() {
    auto transaction = counter.state().begin_counter_write();
    if (!transaction) return fail(transaction.error());
    return require_active_in_tx(*transaction, counter.session());
  }

  // The test framework builds a new object for each test, so accounts and settings changed in one
  // test do not reach the next.
  wexlo::testing::CounterFixture counter;
};

TEST_F(InTransactionChecks, ActiveAccountPassesWithItsActor) {
  const Result<staff::SessionActor> actor = active_now();
  ASSERT_TRUE(actor) << actor.error();
  EXPECT_EQ(actor->id, counter.admin_id());
  EXPECT_EQ(actor->role, "admin");
}

// The role case moves the account from staff to admin and is still refused: the check asks for the
// same role as at sign-in, not for a sufficient one.
TEST_F(InTransactionChecks, DeactivatedChangedRoleOrMissingMirrorIsRefused) {
  const std::string staff_id = counter.create_staff("Ravi Staff", "2468")["id"].get<std::string>();
  const std::string refused = "This account is no longer active. Sign in again.";
  struct Case {
    const char* what;
    const char* break_sql;
    const char* repair_sql;
  };
  const Case cases[] = {
      {"deactivated", "UPDATE counter_accounts SET active=0 WHERE id=?",
       "UPDATE counter_accounts SET active=1 WHERE id=?"},
      {"role changed", "UPDATE counter_accounts SET role='admin' WHERE id=?",
       "UPDATE counter_accounts SET role='staff' WHERE id=?"},
  };
  counter.sign_in(staff_id, "2468");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shows that the account passes before it is broken, and from the second row on that the
    // previous repair worked, so the refusal below comes from this row's change.
    ASSERT_TRUE(active_now());
    counter.execute(c.break_sql, staff_id);
    const auto result = active_now();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), refused);
    counter.execute(c.repair_sql, staff_id);
  }
  // The mirror row in local_users is gone.
  counter.execute("PRAGMA foreign_keys=OFF");
  counter.execute("DELETE FROM local_users WHERE id=?", staff_id);
  const auto result = active_now();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), refused);
}

TEST_F(InTransactionChecks, SignedOutCounterGetsTheSignInSentence) {
  // A locked session fails before any account row matters, hence a different sentence from that of
  // a deactivated account.
  counter.session().lock();
  const auto result = active_now();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Log in before using the local counter.");
}

TEST_F(InTransactionChecks, DeviceIdIsTheStoredSettingOrCounter) {
  const std::string stored = counter.text("SELECT value FROM app_settings WHERE key='device_id'").value();
  EXPECT_EQ(stored.size(), 32u);
  {
    // The enclosing block ends this transaction before the DELETE that follows it. SQLite allows
    // one writer at a time, so a write transaction left open could hold that statement up.
    auto transaction = counter.state().begin_counter_write();
    ASSERT_TRUE(transaction);
    const auto id = device_id(*transaction);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, stored);
  }
  counter.execute("DELETE FROM app_settings WHERE key='device_id'");
  auto transaction = counter.state().begin_counter_write();
  ASSERT_TRUE(transaction);
  EXPECT_EQ(device_id(*transaction).value(), "counter");
}

TEST_F(InTransactionChecks, DeviceIdSeesTheTransactionsOwnWrite) {
  auto transaction = counter.state().begin_counter_write();
  ASSERT_TRUE(transaction);
  // Not committed, so a read on another connection would still find the old value. Getting "abc"
  // shows that `device_id` reads on the transaction it is given.
  ASSERT_TRUE(transaction->connection().execute("UPDATE app_settings SET value='abc' WHERE key='device_id'"));
  EXPECT_EQ(device_id(*transaction).value(), "abc");
}

}  // namespace
}  // namespace wexlo::office
