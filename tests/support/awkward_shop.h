// A small shop of the rows that trip report and list statements up, written straight into a fixture's
// database: every stored time form (RFC 3339 with "Z", with milliseconds, with "+00:00", "+05:30" and
// "+14:00", SQLite's "YYYY-MM-DD HH:MM:SS", and a text that is no time at all) at the edges of the shop day
// of 2026-03-05 (India time: 2026-03-04 18:30 UTC to 2026-03-05 18:30 UTC); orders migrated without pieces
// and a piece whose order differs from its line's; trashed, cancelled (with two cancellation audit rows, with
// none, with only an older one), ready (waiting 48 hours to the second, and a second less) and collected
// orders; payments voided on the day they were taken, a day later or on the next day, by staff and by an id
// that is no counter account; overpaid and untouched balances; orders without a customer id found by phone,
// two customers sharing a phone, names and bill numbers that differ only in letter case, and ties in every
// ordering. kAwkwardNow is late on that shop day.
#pragma once

#include <string_view>

#include "core/clock.h"
#include "support/counter_fixture.h"

namespace wexlo::testing {

// 2026-03-05 12:00 UTC (17:30 in India).
inline const core::Instant kAwkwardNow =
    core::Instant(std::chrono::sys_days(std::chrono::year_month_day(
                      std::chrono::year(2026), std::chrono::March, std::chrono::day(5))) +
                  std::chrono::hours(12));

// The staff account of the shop and the creator id that no counter account has.
inline constexpr std::string_view kAwkwardStaffId = "acct-ravi";
inline constexpr std::string_view kAwkwardLegacyId = "legacy-user";

// Fills the fixture's database (its administrator signed in) with the shop above.
void fill_awkward_shop(CounterFixture& counter);

}  // namespace wexlo::testing
