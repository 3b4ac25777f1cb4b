// The back office's input rules (dates, the shop date, page requests, and the shared text rules of
// core/text_rules.h under their office names) and its two in-transaction checks (the signed-in account is
// still active; the device id stamped on new rows).
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/text_rules.h"
#include "staff/session.h"
#include "storage/pool.h"

namespace wexlo::office {

using core::optional_text;
using core::required_text;
using core::valid_reason;

inline constexpr date::year_month_day kFirstSupportedDate{date::year{2000}, date::January, date::day{1}};
inline constexpr date::year_month_day kLastSupportedDate{date::year{2100}, date::December, date::day{31}};

// A trimmed "YYYY-MM-DD" date from 2000-01-01 to 2100-12-31: "{label} must be a date like 2026-01-31." when
// it is no such date, "{label} is outside the supported range." when it lies outside those years.
Result<date::year_month_day> parse_date(std::string_view text, std::string_view label);

// The date as "YYYY-MM-DD".
std::string date_text(date::year_month_day day);

// Today's shop date: the calendar date of now in India Standard Time (the day turns at 18:30 UTC).
date::year_month_day shop_today();

struct PageRequest {
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
  friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

inline constexpr std::uint32_t kMaxPageOffset = 100000;

// The request unchanged when the offset is at most 100000 and the limit 1 to `max`; otherwise "The requested
// page is out of range.".
Result<PageRequest> page(std::uint32_t offset, std::uint32_t limit, std::uint32_t max);

// The signed-in actor read again from the session, checked inside `transaction` to be an active account with
// the same role and its mirror row in local_users; else "This account is no longer active. Sign in again.".
Result<staff::SessionActor> require_active_in_tx(const storage::PooledTransaction& transaction,
                                                 const staff::CounterSession& session);

// The `device_id` setting as stored, read on `transaction`; "counter" when there is no such row.
Result<std::string> device_id(const storage::PooledTransaction& transaction);

}  // namespace wexlo::office
