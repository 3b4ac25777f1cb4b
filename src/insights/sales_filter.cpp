// The sales filter's checks, in the order the screens report them, and the SQL conditions of a scope.
#include "insights/sales_filter.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/counter_helpers.h"
#include "core/text.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

// India runs at UTC+05:30, which is 5.5 * 3,600 seconds, with no daylight saving, so one constant
// serves for the whole year.
constexpr std::int64_t kIstOffsetSeconds = 19'800;
constexpr std::int64_t kDaySeconds = 86'400;
// One second short of 3,661 * 86,400. Ten calendar years hold at most 3,653 days, so a full
// ten-year range passes with about a week to spare.
constexpr std::int64_t kLongestSpan = 316'310'399;  // just under 3,661 days

int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Does no bounds check: the caller must know that `at + count` lies within the text.
// parse_shop_date_time tests the length first for this reason.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The first `count` characters (Unicode scalar values) of a text; invalid bytes end it.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  std::size_t taken = 0;
  while (taken < count && offset < text.size()) {
    const std::size_t before = offset;
    // next_scalar moves `offset` forward, so the cut is made at `before`, which keeps a broken
    // sequence out of the result.
    if (!core::next_scalar(text, offset)) return std::string(text.substr(0, before));
    ++taken;
  }
  return std::string(text.substr(0, offset));
}

bool is_phone_character(char32_t c) {
  return core::digit_value(c).has_value() || c == U' ' || c == U'(' || c == U')' || c == U'+' || c == U'-' ||
         c == U'.';
}

// Parts are glued with a bare AND, so a part that contains OR must bring its own parentheses. No
// parts give an empty string.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += " AND ";
    out += part;
  }
  return out;
}

// Half-open range: a row at exactly `from` is in, one at exactly `to` is out, so adjoining ranges
// never count a row twice. Both sides are compared as whole epoch seconds.
std::string instant_between(std::string_view column, std::int64_t from, std::int64_t to) {
  return fmt::format(
      "CAST(strftime('%s', {0}) AS INTEGER) >= {1} AND CAST(strftime('%s', {0}) AS INTEGER) < {2}", column,
      from, to);
}

}  // namespace

// Accepts exactly YYYY-MM-DDTHH:MM. Length and digits are checked before any number is read, since
// two_digits trusts its input.
std::optional<ShopDateTime> parse_shop_date_time(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  if (!digits_at(text, 0, 4) || text[4] != '-' || !digits_at(text, 5, 2) || text[7] != '-' ||
      !digits_at(text, 8, 2) || text[10] != 'T' || !digits_at(text, 11, 2) || text[13] != ':' ||
      !digits_at(text, 14, 2)) {
    return std::nullopt;
  }
  const int year_number = two_digits(text, 0) * 100 + two_digits(text, 2);
  const year_month_day day{year(year_number), month(static_cast<unsigned>(two_digits(text, 5))),
                           std::chrono::day(static_cast<unsigned>(two_digits(text, 8)))};
  const int hour = two_digits(text, 11);
  const int minute = two_digits(text, 14);
  // day.ok() turns down dates missing from the calendar, such as 2026-02-30. Hour 24 is refused
  // too, so midnight must be written as 00:00 of the next day.
  if (year_number < 2000 || year_number > 2100 || !day.ok() || hour > 23 || minute > 59) return std::nullopt;
  return ShopDateTime{sys_days(day), hour * 60 + minute};
}

// Counts the shop time as if it were UTC, then takes off the offset: 09:30 is minute 570, or
// 34,200 seconds, less 19,800 leaves 14,400, which is 04:00 UTC on the same day.
std::int64_t ist_to_epoch(const ShopDateTime& at) {
  return static_cast<std::int64_t>(at.day.time_since_epoch().count()) * kDaySeconds + at.minute_of_day * 60 -
         kIstOffsetSeconds;
}

std::string utc_date(std::int64_t epoch_seconds) {
  // Division truncates towards zero, so negative instants are rounded down by hand: -1 gives
  // -(86,400 / 86,400) = -1, which is 1969-12-31 and not 1970-01-01.
  const std::int64_t days =
      epoch_seconds >= 0 ? epoch_seconds / kDaySeconds : -((-epoch_seconds + kDaySeconds - 1) / kDaySeconds);
  const year_month_day ymd{sys_days(std::chrono::days(days))};
  const int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return "";
  // Zero padding makes text order equal date order, which the comparisons in order_where rely on.
  return fmt::format("{:04}-{:02}-{:02}", y, static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

TextWindow text_window(std::int64_t from_epoch, std::int64_t to_epoch) {
  return TextWindow{utc_date(from_epoch - kDaySeconds), utc_date(to_epoch + 2 * kDaySeconds)};
}

// Words go between the quotes unescaped, so pass only fixed words such as whitelist returns. An
// empty list gives an empty string, and the callers here test for that before writing IN (...).
std::string in_list(std::span<const std::string> words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ',';
    out += fmt::format("'{}'", word);
  }
  return out;
}

Result<std::vector<std::string>> whitelist(std::string_view label, std::span<const std::string_view> allowed,
                                           std::span<const std::string> values) {
  // Counted before duplicates are dropped, so repeated values also use up the limit.
  if (values.size() > allowed.size()) return fail(fmt::format("Too many {} filters.", label));
  std::vector<std::string> words;
  for (const std::string& value : values) {
    const std::string_view trimmed = core::trim(value);
    const auto match = std::find(allowed.begin(), allowed.end(), trimmed);
    if (match == allowed.end())
      return fail(fmt::format("Unknown {} '{}'.", label, first_characters(value, 30)));
    // Stores the allowed word itself, not the caller's text, so nothing the user typed reaches the
    // SQL built by in_list.
    if (std::find(words.begin(), words.end(), *match) == words.end()) words.emplace_back(*match);
  }
  // Sorting makes the same choice of words yield the same SQL text, whatever order they were
  // ticked in.
  std::sort(words.begin(), words.end());
  return words;
}

// A missing or blank search yields an empty optional, which bind_scope turns into NULLs that
// switch the search condition off.
Result<std::optional<SearchPatterns>> search_patterns(const std::optional<std::string>& search) {
  if (!search) return std::optional<SearchPatterns>();
  const std::string_view trimmed = core::trim(*search);
  if (trimmed.empty()) return std::optional<SearchPatterns>();
  if (core::char_count(trimmed) > 100) return fail("The search text is too long (100 characters at most).");
  SearchPatterns patterns;
  patterns.name = core::like_contains(trimmed);
  const std::string digits = core::strip_country_prefix(core::ascii_digits(trimmed));
  bool phone_like = true;
  std::size_t offset = 0;
  while (offset < trimmed.size()) {
    const auto c = core::next_scalar(trimmed, offset);
    if (!c || !is_phone_character(*c)) {
      phone_like = false;
      break;
    }
  }
  // The digits-only pattern needs three digits and nothing but phone characters: "987-65" searches
  // phones for %98765%, while "12" or "Ravi 98765" falls back to the name pattern.
  patterns.phone = digits.size() >= 3 && phone_like ? fmt::format("%{}%", digits) : patterns.name;
  return std::optional<SearchPatterns>(std::move(patterns));
}

// Checks run in a fixed order and the first failure is the one returned, so moving a check changes
// which message the user sees.
Result<Scope> Scope::parse(const SalesFilter& filter) {
  const auto from = parse_shop_date_time(filter.from);
  if (!from) return fail("From must be a shop-time date and time like 2026-03-05T09:30.");
  const auto to = parse_shop_date_time(filter.to);
  if (!to) return fail("To must be a shop-time date and time like 2026-03-05T09:30.");
  if (!(*to > *from)) return fail("The end of the range must be after its start.");
  if (ist_to_epoch(*to) - ist_to_epoch(*from) > kLongestSpan)
    return fail("Choose a range of at most 10 years.");
  // plain() sets the times and both windows; the filters are then laid on top, so they must come
  // after it.
  Scope scope = plain(*from, *to);
  scope.payment_methods_ = TRY(whitelist("payment method", kPaymentMethods, filter.payment_methods));
  scope.statuses_ = TRY(whitelist("status", kOrderStatuses, filter.statuses));
  if (filter.staff_id) {
    const std::string_view staff = core::trim(*filter.staff_id);
    // A blank staff id means no staff filter, not a search for an empty id.
    if (!staff.empty()) {
      if (core::char_count(staff) > 100) return fail("The staff filter is invalid.");
      scope.staff_id_ = std::string(staff);
    }
  }
  scope.search_ = TRY(search_patterns(filter.search));
  scope.discounted_only_ = filter.discounted_only;
  scope.include_cancelled_ = filter.include_cancelled;
  return scope;
}

Scope Scope::plain(const ShopDateTime& from, const ShopDateTime& to) {
  Scope scope;
  scope.from_ = from;
  scope.to_ = to;
  const std::int64_t from_epoch = ist_to_epoch(from);
  const std::int64_t to_epoch = ist_to_epoch(to);
  scope.range_ = std::pair(from_epoch, to_epoch);
  // Padded by a day on both sides so that the coarse date bounds stay wider than the exact range.
  // For 5 March 00:00 to 6 March 00:00 shop time, the UTC instants fall on 4 and 5 March, giving 3
  // March up to, but not including, 6 March.
  scope.day_window_ = std::pair(utc_date(from_epoch - kDaySeconds), utc_date(to_epoch + kDaySeconds));
  return scope;
}

// The 1970 dates only fill from_ and to_. Clearing range_ and day_window_ is what removes the time
// conditions, so code that needs the limits must test those optionals.
Scope Scope::everything() {
  const ShopDateTime start{sys_days(year(1970) / January / 1), 0};
  const ShopDateTime next{sys_days(year(1970) / January / 2), 0};
  Scope scope = plain(start, next);
  scope.range_.reset();
  scope.day_window_.reset();
  scope.include_cancelled_ = true;
  return scope;
}

// The time range and include_cancelled_ do not count as narrowing here.
bool Scope::narrows_money() const {
  return staff_id_ || search_ || discounted_only_ || !payment_methods_.empty() || !statuses_.empty();
}

// Conditions on the order `o` shared by the order, payment and cancelled queries. The numbers ?2
// and ?3 must match bind_scope; a NULL ?2 makes the whole search condition true.
std::vector<std::string> Scope::order_traits(bool with_methods) const {
  std::vector<std::string> traits = {
      "o.trashed_at IS NULL",
      "(?2 IS NULL OR o.order_number LIKE ?2 ESCAPE '\\' OR o.customer_name LIKE ?2 ESCAPE '\\' OR "
      "o.customer_phone LIKE ?3 ESCAPE '\\')"};
  // Rounds to whole hundredths before comparing, so a floating-point trace such as 0.001 does not
  // count as a discount while 0.01 does.
  if (discounted_only_) traits.emplace_back("CAST(ROUND(o.discount_amount * 100) AS INTEGER) > 0");
  // Keeps an order if at least one of its payments used a chosen method. EXISTS, unlike a join,
  // does not repeat an order that has several such payments.
  if (with_methods && !payment_methods_.empty()) {
    traits.push_back(
        fmt::format("EXISTS (SELECT 1 FROM payments pm WHERE pm.order_id = o.id AND pm.method IN ({}))",
                    in_list(payment_methods_)));
  }
  return traits;
}

std::string Scope::order_where() const {
  std::vector<std::string> parts;
  if (range_) parts.push_back(instant_between("o.received_at", range_->first, range_->second));
  // Compares the raw column as text, which can use an index where the strftime condition cannot.
  // The exact range above still decides which rows stay.
  if (day_window_) {
    parts.push_back(fmt::format("o.received_at >= '{}' AND o.received_at < '{}'", day_window_->first,
                                day_window_->second));
  }
  parts.emplace_back("(?1 IS NULL OR o.created_by = ?1)");
  for (std::string& trait : order_traits(true)) parts.push_back(std::move(trait));
  if (!statuses_.empty()) parts.push_back(fmt::format("o.status IN ({})", in_list(statuses_)));
  const bool cancelled_listed = std::find(statuses_.begin(), statuses_.end(), "cancelled") != statuses_.end();
  // Picking "cancelled" as a status overrides the exclusion; otherwise the two conditions would
  // contradict each other and match nothing.
  if (!include_cancelled_ && !cancelled_listed) parts.emplace_back("o.status <> 'cancelled'");
  return join(parts);
}

std::string Scope::payment_where(std::string_view time_column) const {
  if (!range_) return payment_filters();
  return instant_between(time_column, range_->first, range_->second) + " AND " + payment_filters();
}

// Needs both `p` and `o` in the query. Here ?1 tests who recorded the payment, not who created the
// order, and cancelled orders stay in unless the chosen statuses leave them out.
std::string Scope::payment_filters() const {
  std::vector<std::string> parts;
  parts.emplace_back("(?1 IS NULL OR p.recorded_by = ?1)");
  // Passes false because the method is tested on the payment row itself: for an order paid partly
  // by two methods, only the payment with the chosen method counts.
  for (std::string& trait : order_traits(false)) parts.push_back(std::move(trait));
  if (!payment_methods_.empty()) parts.push_back(fmt::format("p.method IN ({})", in_list(payment_methods_)));
  if (!statuses_.empty()) parts.push_back(fmt::format("o.status IN ({})", in_list(statuses_)));
  return join(parts);
}

std::string Scope::in_range(std::string_view column) const {
  // A condition that is always true, so the caller can place it after an AND without a special
  // case.
  if (!range_) return "1";
  return instant_between(column, range_->first, range_->second);
}

// Sets no time limit and ignores include_cancelled_; a caller that wants a period must add its own
// condition, for example from in_range.
std::string Scope::cancelled_where() const {
  std::vector<std::string> parts = {"o.status = 'cancelled'", "(?1 IS NULL OR o.created_by = ?1)"};
  for (std::string& trait : order_traits(true)) parts.push_back(std::move(trait));
  const bool cancelled_listed = std::find(statuses_.begin(), statuses_.end(), "cancelled") != statuses_.end();
  // If statuses were chosen and "cancelled" is not among them, no row may match, yet the SQL
  // remains valid.
  if (!statuses_.empty() && !cancelled_listed) parts.emplace_back("1 = 0");
  return join(parts);
}

// Fills the numbered parameters that the Scope conditions share: ?1 staff, ?2 name and order
// number, ?3 phone. The first bind that fails ends the function with its error.
Result<void> bind_scope(storage::Statement& statement, const Scope& scope) {
  TRY(statement.bind(1, scope.staff_id()));
  if (scope.search()) {
    TRY(statement.bind(2, scope.search()->name));
    TRY(statement.bind(3, scope.search()->phone));
  } else {
    TRY(statement.bind_null(2));
    TRY(statement.bind_null(3));
  }
  return {};
}

}  // namespace wexlo::insights
