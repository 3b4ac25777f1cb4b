// The sales filter that the four sales screens share, its validated form (`Scope`) and the SQL conditions a
// scope writes. Values the program made or checked against a fixed list (instants, dates, whitelisted words)
// go into the condition text; the free texts (staff id, the two search patterns) are always bound as ?1, ?2
// and ?3 by bind_scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::insights {

struct SalesFilter {
  std::string from;
  std::string to;
  std::vector<std::string> payment_methods;
  std::vector<std::string> statuses;
  std::optional<std::string> staff_id;
  std::optional<std::string> search;
  bool discounted_only = false;
  bool include_cancelled = false;
};

inline json::Record<SalesFilter> json_record(json::Tag<SalesFilter>) {
  using R = SalesFilter;
  return json::Record<R>("SalesFilter")
      .field("from", &R::from)
      .field("to", &R::to)
      .field("paymentMethods", &R::payment_methods, json::kDefaulted)
      .field("statuses", &R::statuses, json::kDefaulted)
      .field("staffId", &R::staff_id)
      .field("search", &R::search)
      .field("discountedOnly", &R::discounted_only, json::kDefaulted)
      .field("includeCancelled", &R::include_cancelled, json::kDefaulted);
}

// A shop-time (India) date and time to the minute.
struct ShopDateTime {
  std::chrono::sys_days day;
  int minute_of_day = 0;  // 0 .. 1439

  friend auto operator<=>(const ShopDateTime&, const ShopDateTime&) = default;
};

// "2026-03-05T09:30": exactly 16 ASCII bytes, a real date of the years 2000 to 2100, hours 00-23, minutes
// 00-59; nothing else.
std::optional<ShopDateTime> parse_shop_date_time(std::string_view text);

// The Unix time (seconds) of a shop-time date and time: India is UTC + 5:30 all year.
std::int64_t ist_to_epoch(const ShopDateTime& at);

// The UTC calendar date of a Unix time as "%Y-%m-%d", or "" outside the years 0 to 9999.
std::string utc_date(std::int64_t epoch_seconds);

// The text range that every stored time of an instant in [from_epoch, to_epoch) falls in, as two "%Y-%m-%d"
// bounds: from the UTC date one day before the start, up to (not including) the UTC date two days after the
// end. Both stored forms (RFC 3339, with any offset, and SQLite's "YYYY-MM-DD HH:MM:SS") begin with a date
// within a day of the instant's UTC date, so comparing the stored text with the range narrows the rows
// (through an index, or before the exact strftime test) without losing any that the exact test keeps.
struct TextWindow {
  std::string from;
  std::string to;
};
TextWindow text_window(std::int64_t from_epoch, std::int64_t to_epoch);

// Each word wrapped in single quotes, joined by ","; only ever given whitelisted words.
std::string in_list(std::span<const std::string> words);

// The values, trimmed, checked against `allowed`, without repeats, sorted by bytes; or the refusal.
Result<std::vector<std::string>> whitelist(std::string_view label, std::span<const std::string_view> allowed,
                                           std::span<const std::string> values);

struct SearchPatterns {
  std::string name;
  std::string phone;
};
// No search for an absent or blank text; else the LIKE patterns for names and bill numbers and for phones.
Result<std::optional<SearchPatterns>> search_patterns(const std::optional<std::string>& search);

inline constexpr std::string_view kPaymentMethods[] = {"cash",          "upi",    "card",
                                                       "bank_transfer", "credit", "other"};
inline constexpr std::string_view kOrderStatuses[] = {"received", "washing",       "drying",
                                                      "ironing",  "quality_check", "packing",
                                                      "ready",    "collected",     "cancelled"};

class Scope {
 public:
  static Result<Scope> parse(const SalesFilter& filter);
  // The range from `from` to `to` with no filter at all; cancelled orders left out.
  static Scope plain(const ShopDateTime& from, const ShopDateTime& to);
  // No range and no filter; cancelled orders included.
  static Scope everything();

  // WHERE condition for orders aliased `o`.
  std::string order_where() const;
  // WHERE condition for payments `p` joined to their orders `o`; the range applies to `time_column`.
  std::string payment_where(std::string_view time_column) const;
  // The same without its time condition: what narrows the payments besides their time.
  std::string payment_filters() const;
  // Condition for the cancelled orders `o`, without any time condition.
  std::string cancelled_where() const;
  // The exact test that the stored time in `column` lies in the range ("1" without a range).
  std::string in_range(std::string_view column) const;

  bool has_range() const { return range_.has_value(); }
  std::int64_t from_epoch() const { return range_ ? range_->first : 0; }
  std::int64_t to_epoch() const { return range_ ? range_->second : 0; }
  const ShopDateTime& from() const { return from_; }
  const ShopDateTime& to() const { return to_; }
  // Whether any filter narrows the money in (staff, search, discount, methods or statuses).
  bool narrows_money() const;

  const std::optional<std::string>& staff_id() const { return staff_id_; }
  const std::optional<SearchPatterns>& search() const { return search_; }
  const std::vector<std::string>& payment_methods() const { return payment_methods_; }
  const std::vector<std::string>& statuses() const { return statuses_; }

 private:
  Scope() = default;
  std::vector<std::string> order_traits(bool with_methods) const;

  std::optional<std::pair<std::int64_t, std::int64_t>> range_;
  std::optional<std::pair<std::string, std::string>> day_window_;
  std::vector<std::string> payment_methods_;
  std::vector<std::string> statuses_;
  std::optional<std::string> staff_id_;
  std::optional<SearchPatterns> search_;
  ShopDateTime from_{};
  ShopDateTime to_{};
  bool discounted_only_ = false;
  bool include_cancelled_ = false;
};

// Binds ?1 staff id, ?2 name pattern, ?3 phone pattern (each NULL when absent).
Result<void> bind_scope(storage::Statement& statement, const Scope& scope);

}  // namespace wexlo::insights
