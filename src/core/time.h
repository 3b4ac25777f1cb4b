// Time texts: the RFC 3339 forms the program writes, SQLite's CURRENT_TIMESTAMP form, a reader that accepts
// all of them, and the shop's calendar in India Standard Time (UTC + 5:30, no daylight saving).
//
// Every text is written by our own digit code, never through strftime or a stream, so the process locale
// (which the desktop toolkit sets) cannot change it. Instants before 1970 are handled like any other.
#pragma once

#include <date/date.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace wexlo::core {

inline constexpr std::chrono::seconds kIstOffset{19800};

// "2026-01-05T10:00:00+00:00", with ".123", ".123456" or ".123456789" before the offset only when the
// sub-second part is not zero (the shortest of the three that shows every non-zero digit).
std::string rfc3339(Instant instant);

// "2026-01-05T10:00:00.000Z": milliseconds always (truncated towards the past), letter Z.
std::string rfc3339_millis_z(Instant instant);

// "2026-01-05T10:00:00Z": whole seconds (truncated towards the past), letter Z.
std::string rfc3339_seconds_z(Instant instant);

// "2026-01-05 10:00:00", SQLite's CURRENT_TIMESTAMP form (UTC, whole seconds).
std::string sqlite_timestamp(Instant instant);

// Reads a stored time. Accepts RFC 3339 ("T" or "t" between date and time, any number of fraction digits
// of which nanoseconds are kept, offset "Z", "z" or ±hh:mm) and SQLite's "YYYY-MM-DD HH:MM:SS" with an
// optional fraction, taken as UTC. Everything else gives nullopt: impossible dates (February 30), hour 24,
// second 60, missing or extra characters, and instants outside the nanosecond range (1677 to 2262).
std::optional<Instant> parse_timestamp(std::string_view text);

// A strict "YYYY-MM-DD" calendar date (exactly ten characters, a real day), or nullopt.
std::optional<date::year_month_day> parse_date(std::string_view text);

// "YYYY-MM-DD" of a calendar date (years 0 to 9999).
std::string date_text(date::year_month_day day);

// The shop day of an instant: its calendar date in India Standard Time.
date::year_month_day ist_day(Instant instant);

// The shop day as eight digits, "%Y%m%d" ("20260201").
std::string ist_day_key(Instant instant);

// The shop day as "%Y-%m-%d" ("2026-02-01").
std::string ist_date(Instant instant);

// The time as printed on bills, "%d %b %Y %I:%M %p" in India Standard Time with English month names and
// AM/PM: "05 Jan 2026 03:30 PM"; noon and midnight are hour 12.
std::string ist_time(Instant instant);

// The UTC instants of one shop day: begin at its midnight in India Standard Time, end 24 hours later
// (excluded). Nullopt when the day is not a real date or lies outside the range of Instant.
struct InstantRange {
  Instant begin;
  Instant end;
  friend bool operator==(const InstantRange&, const InstantRange&) = default;
};
std::optional<InstantRange> ist_day_range(date::year_month_day day);

// The range of a shop day written "%Y-%m-%d" (strictly, as parse_date reads it), or nullopt when the text is
// no such date or the day lies outside the range of Instant.
std::optional<InstantRange> ist_day_range(std::string_view text);

}  // namespace wexlo::core
