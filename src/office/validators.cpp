// The back office's input rules and in-transaction checks.
#include "office/validators.h"

#include <fmt/format.h>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"

namespace wexlo::office {

// Holds the rules shared by the office commands: date parsing, the shop's current day, page
// bounds, and two lookups made inside a caller's transaction. Those two gather their query errors
// in a lambda, so that each failure passes once through core::db_err, while refusals meant for the
// user stay as written.
Result<date::year_month_day> parse_date(std::string_view text, std::string_view label) {
  const std::string_view trimmed = core::trim(text);
  const std::optional<date::year_month_day> day =
      trimmed.size() == 10 ? core::parse_date(trimmed) : std::nullopt;
  if (!day) return fail(fmt::format("{} must be a date like 2026-01-31.", label));
  // Both limits are themselves accepted.
  if (*day < kFirstSupportedDate || *day > kLastSupportedDate) {
    return fail(fmt::format("{} is outside the supported range.", label));
  }
  return *day;
}

std::string date_text(date::year_month_day day) {
  return core::date_text(day);
}

// The shop's day turns over at 18:30 UTC, so this can be a day ahead of the UTC date.
date::year_month_day shop_today() {
  return core::ist_day(core::now_utc());
}

Result<PageRequest> page(std::uint32_t offset, std::uint32_t limit, std::uint32_t max) {
  // A limit of 0 is refused; an offset or limit exactly at its maximum passes.
  if (offset > kMaxPageOffset || limit < 1 || limit > max) return fail("The requested page is out of range.");
  return PageRequest{offset, limit};
}

Result<staff::SessionActor> require_active_in_tx(const storage::PooledTransaction& transaction,
                                                 const staff::CounterSession& session) {
  staff::SessionActor actor = TRY(session.actor());
  auto count = [&]() -> Result<std::int64_t> {
    storage::Statement statement =
        TRY(transaction->query("SELECT COUNT(*) FROM counter_accounts a JOIN local_users u ON u.id=a.id "
                               "WHERE a.id=? AND a.role=? AND a.active=1",
                               actor.id, actor.role));
    if (!TRY(statement.step())) return fail("the count returned no row");
    return statement.integer_at(0);
  }();
  if (!count) return fail(core::db_err(count.error()));
  // The count is 0 when the account was switched off, is gone, or no longer has the role the
  // session carries.
  if (*count != 1) return fail("This account is no longer active. Sign in again.");
  return actor;
}

Result<std::string> device_id(const storage::PooledTransaction& transaction) {
  auto value = [&]() -> Result<std::string> {
    storage::Statement statement =
        TRY(transaction->query("SELECT value FROM app_settings WHERE key='device_id'"));
    // A missing setting is not an error: rows are then marked with "counter".
    if (!TRY(statement.step())) return std::string("counter");
    return TRY(statement.text("value"));
  }();
  if (!value) return fail(core::db_err(value.error()));
  return value;
}

}  // namespace wexlo::office
