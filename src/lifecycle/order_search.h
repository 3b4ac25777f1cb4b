// Finding orders: the named filters of the order lists, the reading of one query text as tag id, today's
// bill, bill number, phone and name, the paged list of order summaries, and the work-queue counts, which
// count exactly the rows each filter lists.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "orders/order_summary.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/sqlite.h"

namespace wexlo::lifecycle {

struct OrderFilter {
  enum class Kind { kAll, kReady, kBalanceDue, kOverdue, kInProcess, kToday, kOpen, kCollected, kDay };
  Kind kind = Kind::kAll;
  std::optional<date::year_month_day> day;  // only for kDay

  // Absent is all; the text is trimmed, then "", "all", "open", "ready", "today", "overdue", "collected",
  // "in_process", "balance_due" or "day:%Y-%m-%d". Otherwise "Unknown order filter." or, after "day:",
  // "Choose a valid date.".
  static Result<OrderFilter> parse(const std::optional<std::string>& text);

  // The condition over the level-2 order row `m`.
  std::string predicate() const;
  // The filter's order of rows over `m`, tie-breaks included.
  std::string order_by() const;
};

// The eight values one query text binds as ?1 to ?8.
struct ListScope {
  std::string query;                       // ?1, trimmed
  std::string name_pattern;                // ?2
  std::string phone_pattern;               // ?3
  std::optional<std::string> tag_id;       // ?4
  std::optional<std::string> todays_bill;  // ?5
  std::int64_t now = 0;                    // ?6, Unix seconds
  std::int64_t day_start = 0;              // ?7
  std::int64_t day_end = 0;                // ?8, exclusive

  static ListScope make(std::string_view query, core::Instant now);
  ListScope on_day(date::year_month_day day) const;
};

// Today's bill number named by a query of two to four digits (any supported script): the shop-day key of
// `now` followed by the number, zero-padded to at least four digits.
std::optional<std::string> todays_bill(std::string_view trimmed_query, core::Instant now);

Result<void> bind_scope(storage::Statement& statement, const ListScope& scope);

// The list statement for a filter (parameters ?1 to ?10), and the count statement (?1 to ?8).
std::string search_sql(const OrderFilter& filter);
std::string queue_counts_sql();
// The same counts from the status index, the orders not yet collected or cancelled, the orders the memory
// index names as in the trash (?11) and those it names as received in today's shop day (?12), JSON arrays
// of rowids.
std::string queue_counts_indexed_sql();
// The list in two statements for reads with the memory index. The page's order ids (?1 to ?10), over every
// order or, with `candidates`, only over the orders the index names (?11, a JSON array of rowids) and the
// order of the tag id: the same page, since the candidates hold every order the query matches. Then the
// page's rows (?1 to ?8, ?12 the page's ids as a JSON array) with the lines the index names for them (?11).
std::string search_page_sql(const OrderFilter& filter, bool candidates);
std::string search_rows_sql(const OrderFilter& filter);
// The ids and receipt instants of the filter's page (?1 to ?10) over only the orders the index names by
// their receipt instant (?11, a JSON array of rowids).
std::string search_window_sql(const OrderFilter& filter);
// Whether the list is of every order, or those of one shop day, or the collected ones, newest received
// first (an empty query): its page can be found from the index's receipt instants.
bool lists_newest_received(const OrderFilter& filter, const ListScope& scope);
// That page's order ids from the orders the index names as the newest received, read back from the
// database and put in the list's exact order; nothing when the window it would need is too wide to pay
// (the statement over every order then answers).
Result<std::optional<std::vector<std::string>>> newest_received_page(
    storage::Connection& connection, const storage::IndexView& index, const OrderFilter& filter,
    const ListScope& scope, std::uint32_t offset, std::uint32_t limit);
// The rowids of the orders the query may match (`search_page_sql`' ?11), or nothing when the index
// cannot narrow the query (empty, or matching too many orders).
std::optional<std::vector<std::int64_t>> search_candidates(const storage::IndexView& index,
                                                           const ListScope& scope);

inline constexpr std::uint32_t kMaxSearchOffset = 100'000;
inline constexpr std::uint32_t kMaxSearchLimit = 100;

Result<std::vector<orders::OrderSummary>> search_orders(const storage::DatabaseState& state,
                                                        const staff::CounterSession& session,
                                                        std::string_view query, std::uint32_t offset,
                                                        std::uint32_t limit,
                                                        const std::optional<std::string>& filter);

struct QueueCounts {
  std::int64_t ready = 0;
  std::int64_t balance_due = 0;
  std::int64_t overdue = 0;
  std::int64_t in_process = 0;
  std::int64_t today = 0;
  std::int64_t all = 0;
  std::int64_t balance_due_minor = 0;
  std::int64_t open = 0;
  std::int64_t collected = 0;

  bool operator==(const QueueCounts&) const = default;
};

inline json::Record<QueueCounts> json_record(json::Tag<QueueCounts>) {
  using R = QueueCounts;
  return json::Record<R>("QueueCounts")
      .field("ready", &R::ready)
      .field("balanceDue", &R::balance_due)
      .field("overdue", &R::overdue)
      .field("inProcess", &R::in_process)
      .field("today", &R::today)
      .field("all", &R::all)
      .field("balanceDueMinor", &R::balance_due_minor)
      .field("open", &R::open)
      .field("collected", &R::collected);
}

Result<QueueCounts> order_queue_counts(const storage::DatabaseState& state,
                                       const staff::CounterSession& session);

}  // namespace wexlo::lifecycle
