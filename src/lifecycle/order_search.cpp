// Order search, the filters and scope it shares with the work-queue counts, and the counts.
#include "lifecycle/order_search.h"

#include <fmt/format.h>

#include <chrono>

#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"
#include "lifecycle/db_result.h"
#include "lifecycle/search_text.h"
#include "storage/pool.h"

namespace wexlo::lifecycle {
namespace {

using Kind = OrderFilter::Kind;

constexpr std::int64_t kIstSeconds = 19'800;
constexpr std::int64_t kDaySeconds = 86'400;

// The six statuses before ready, shared by the in-process filter and the overdue column.
constexpr std::string_view kBeforeReady =
    "('received','washing','drying','ironing','quality_check','packing')";

// Level 1: one row per order, with its money and counts in plain columns; `extra_columns` adds what the
// caller reads besides (the items text, the trash column) and `where` keeps the orders that it wants
// (outside the trash, and perhaps only one page of them).
//
// The two times are whole Unix seconds. unixepoch() gives exactly what CAST(strftime('%s',…) AS INTEGER)
// gives (seconds rounded down, offsets applied, NULL for a text that is no time) without writing the number
// as text and reading it back, which matters when every order is sorted or counted by its time.
std::string level1(std::string_view extra_columns, std::string_view where) {
  return fmt::format(
      "SELECT o.id,o.order_number,o.customer_name,o.customer_phone,o.status,o.payment_status,o.received_at,"
      "o.expected_ready_at,o.created_at,"
      "unixepoch(o.received_at) AS received_epoch,unixepoch(o.expected_ready_at) AS promised_epoch,"
      "CAST(ROUND(o.total_amount*100) AS INTEGER) AS total_minor,"
      "COALESCE((SELECT SUM(CAST(ROUND(p.amount*100) AS INTEGER)) FROM payments p WHERE p.order_id=o.id AND "
      "p.voided_at IS NULL),0) AS paid_minor,"
      "(SELECT COUNT(*) FROM order_pieces c WHERE c.order_id=o.id) AS piece_count,"
      "(SELECT COUNT(*) FROM order_pieces c WHERE c.order_id=o.id AND c.tagged=0) AS untagged_count,"
      "(SELECT COUNT(*) FROM piece_matches x WHERE x.order_id=o.id AND x.stage='collection') AS "
      "handed_over_count{} "
      "FROM orders o{}",
      extra_columns, where);
}

// The order's lines in the order of their `created_at`, then of their rows, each as quantity, item and
// service, joined with commas; the empty text without lines. It reads `lines`, the lines of the page's
// orders (kPageLines).
constexpr std::string_view kItemsText =
    ",COALESCE((SELECT group_concat(t,', ') FROM (SELECT n.t AS t FROM lines n WHERE n.order_id=o.id ORDER "
    "BY n.created_at,n.r)),'') AS items_text";

// `order_items` has no index on the order, so finding an order's lines means reading the whole table. The
// lines of the page's orders are therefore gathered in one pass, only once the page has a row, and looked up
// from there; reaching them through the pieces instead would miss a line that has none.
constexpr std::string_view kPageLines =
    "lines AS MATERIALIZED (SELECT i.order_id,i.created_at,i.rowid AS r,CAST(ROUND(i.quantity) AS "
    "INTEGER)||' '||i.item_name||' \u00b7 '||i.service_name AS t FROM order_items i WHERE i.order_id IN "
    "(SELECT id FROM page))";

// Level 2: the balance, whether the order is overdue and why it matched the query. A tag id names at most
// one piece (`short_id` is unique), so its order is looked up once per statement and compared with each row.
std::string level2(std::string_view level1_rows) {
  return fmt::format(
      "SELECT l.*,l.total_minor-l.paid_minor AS balance_minor,"
      "CASE WHEN l.status IN {0} AND l.promised_epoch<?6 THEN 1 ELSE 0 END AS overdue,"
      "CASE WHEN ?1='' THEN NULL "
      "WHEN l.id=(SELECT s.order_id FROM order_pieces s WHERE s.short_id=?4) THEN 'Tag ID' "
      "WHEN l.order_number=?5 THEN 'Today''s bill' "
      "WHEN l.order_number LIKE ?2 ESCAPE '\\' THEN 'Bill number' "
      "WHEN l.customer_phone LIKE ?3 ESCAPE '\\' THEN 'Phone' "
      "WHEN l.customer_name LIKE ?2 ESCAPE '\\' THEN 'Name' "
      "ELSE NULL END AS match_reason "
      "FROM ({1}) l",
      kBeforeReady, level1_rows);
}

constexpr std::string_view kOutsideTrash = " WHERE o.trashed_at IS NULL";

constexpr std::string_view kRank =
    "CASE m.match_reason WHEN 'Tag ID' THEN 0 WHEN 'Today''s bill' THEN 1 ELSE 2 END";

bool all_digits_of_any_script(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::optional<char32_t> c = core::next_scalar(text, offset);
    if (!c || !core::digit_value(*c)) return false;
  }
  return true;
}

bool reads_as_phone(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::optional<char32_t> c = core::next_scalar(text, offset);
    if (!c) return false;
    if (core::digit_value(*c)) continue;
    if (*c == U' ' || *c == U'(' || *c == U')' || *c == U'+' || *c == U'-' || *c == U'.') continue;
    return false;
  }
  return true;
}

bool is_tag_id(std::string_view text) {
  const std::size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return false;
  const std::string_view head = text.substr(0, hyphen);
  const std::string_view tail = text.substr(hyphen + 1);
  auto ascii_digits_only = [](std::string_view part) {
    for (char c : part)
      if (c < '0' || c > '9') return false;
    return true;
  };
  return head.size() >= 7 && head.size() <= 10 && tail.size() >= 1 && tail.size() <= 3 &&
         ascii_digits_only(head) && ascii_digits_only(tail);
}

std::int64_t unix_seconds(core::Instant instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

Result<OrderFilter> OrderFilter::parse(const std::optional<std::string>& text) {
  if (!text) return OrderFilter{};
  const std::string_view trimmed = core::trim(*text);
  if (trimmed.size() >= 4 && trimmed.starts_with("day:")) {
    std::optional<date::year_month_day> day = core::parse_date(trimmed.substr(4));
    if (!day) return fail("Choose a valid date.");
    return OrderFilter{Kind::kDay, day};
  }
  static constexpr std::pair<std::string_view, Kind> kNames[] = {
      {"", Kind::kAll},
      {"all", Kind::kAll},
      {"open", Kind::kOpen},
      {"ready", Kind::kReady},
      {"today", Kind::kToday},
      {"overdue", Kind::kOverdue},
      {"collected", Kind::kCollected},
      {"in_process", Kind::kInProcess},
      {"balance_due", Kind::kBalanceDue},
  };
  for (const auto& [name, kind] : kNames) {
    if (trimmed == name) return OrderFilter{kind, std::nullopt};
  }
  return fail("Unknown order filter.");
}

std::string OrderFilter::predicate() const {
  switch (kind) {
    case Kind::kAll:
      return "1=1";
    case Kind::kReady:
      return "m.status='ready'";
    case Kind::kBalanceDue:
      return "m.status NOT IN ('collected','cancelled') AND m.balance_minor>0";
    case Kind::kOverdue:
      return "m.overdue=1";
    case Kind::kInProcess:
      return fmt::format("m.status IN {}", kBeforeReady);
    case Kind::kToday:
    case Kind::kDay:
      return "m.received_epoch>=?7 AND m.received_epoch<?8";
    case Kind::kOpen:
      return "m.status NOT IN ('collected','cancelled')";
    case Kind::kCollected:
      return "m.status='collected'";
  }
  return "1=0";
}

std::string OrderFilter::order_by() const {
  switch (kind) {
    case Kind::kReady:
    case Kind::kOverdue:
    case Kind::kInProcess:
      return "m.promised_epoch IS NULL,m.promised_epoch,m.created_at DESC,m.id";
    case Kind::kBalanceDue:
      return "m.balance_minor DESC,m.created_at DESC,m.id";
    default:
      return "m.received_epoch DESC,m.created_at DESC,m.id";
  }
}

std::optional<std::string> todays_bill(std::string_view text, core::Instant now) {
  const std::size_t length = core::char_count(text);
  if (length < 2 || length > 4 || !all_digits_of_any_script(text)) return std::nullopt;
  const std::string digits = core::ascii_digits(text);
  const int number = std::stoi(digits);
  return core::ist_day_key(now) + fmt::format("{:04d}", number);
}

ListScope ListScope::make(std::string_view query, core::Instant now) {
  ListScope scope;
  const std::string_view trimmed = core::trim(query);
  scope.query = std::string(trimmed);
  scope.name_pattern = core::like_contains(trimmed);
  const std::string digits = core::strip_country_prefix(core::ascii_digits(trimmed));
  scope.phone_pattern =
      digits.size() >= 3 && reads_as_phone(trimmed) ? "%" + digits + "%" : scope.name_pattern;
  if (is_tag_id(trimmed)) scope.tag_id = scope.query;
  scope.todays_bill = lifecycle::todays_bill(trimmed, now);
  scope.now = unix_seconds(now);
  scope.day_start = floor_div(scope.now + kIstSeconds, kDaySeconds) * kDaySeconds - kIstSeconds;
  scope.day_end = scope.day_start + kDaySeconds;
  return scope;
}

ListScope ListScope::on_day(date::year_month_day day) const {
  ListScope scope = *this;
  const std::int64_t midnight = date::sys_days(day).time_since_epoch().count() * kDaySeconds;
  scope.day_start = midnight - kIstSeconds;
  scope.day_end = scope.day_start + kDaySeconds;
  return scope;
}

Result<void> bind_scope(storage::Statement& statement, const ListScope& scope) {
  TRY(statement.bind(1, scope.query));
  TRY(statement.bind(2, scope.name_pattern));
  TRY(statement.bind(3, scope.phone_pattern));
  TRY(statement.bind(4, scope.tag_id));
  TRY(statement.bind(5, scope.todays_bill));
  TRY(statement.bind(6, scope.now));
  TRY(statement.bind(7, scope.day_start));
  TRY(statement.bind(8, scope.day_end));
  return {};
}

// Two stages in one statement. The page's order ids are chosen first: SQLite folds the row source into this
// stage and evaluates only what the condition and the order read, and the trash column is tested after the
// query's patterns, so a row that matches nothing is left after reading the fewest of its columns. Then the
// full rows, items text included, are built for the page alone and put in the same order.
namespace {

std::string page_where(const OrderFilter& filter) {
  return fmt::format("WHERE (?1='' OR m.match_reason IS NOT NULL) AND {} AND m.trashed_at IS NULL",
                     filter.predicate());
}

std::string page_order(const OrderFilter& filter) {
  return fmt::format("ORDER BY {},{}", kRank, filter.order_by());
}

// Only the candidate orders that the memory index names (?11, a JSON array of rowids) and the order of the
// tag id are looked at. Every order whose match reason is not null is among them, so the page is the same as
// over all orders.
constexpr std::string_view kCandidateOrders =
    " WHERE o.rowid IN (SELECT value FROM json_each(?11) UNION ALL SELECT t.rowid FROM orders t WHERE "
    "t.id=(SELECT s.order_id FROM order_pieces s WHERE s.short_id=?4))";

// Only the orders that the memory index names by their receipt instant (?11, a JSON array of rowids).
constexpr std::string_view kReceivedOrders = " WHERE o.rowid IN (SELECT value FROM json_each(?11))";

}  // namespace

std::string search_sql(const OrderFilter& filter) {
  return fmt::format(
      "WITH page AS (SELECT m.id FROM ({0}) m {1} {2} LIMIT ?9 OFFSET ?10),{3} "
      "SELECT m.* FROM ({4}) m {2}",
      level2(level1(",o.trashed_at", "")), page_where(filter), page_order(filter), kPageLines,
      level2(level1(kItemsText, fmt::format("{} AND o.id IN (SELECT id FROM page)", kOutsideTrash))));
}

std::string search_page_sql(const OrderFilter& filter, bool candidates) {
  return fmt::format("SELECT m.id FROM ({}) m {} {} LIMIT ?9 OFFSET ?10",
                     level2(level1(",o.trashed_at", candidates ? kCandidateOrders : "")), page_where(filter),
                     page_order(filter));
}

std::string search_window_sql(const OrderFilter& filter) {
  return fmt::format("SELECT m.id,m.received_epoch FROM ({}) m {} {} LIMIT ?9 OFFSET ?10",
                     level2(level1(",o.trashed_at", kReceivedOrders)), page_where(filter),
                     page_order(filter));
}

bool lists_newest_received(const OrderFilter& filter, const ListScope& scope) {
  if (!scope.query.empty()) return false;
  switch (filter.kind) {
    case Kind::kAll:
    case Kind::kCollected:
    case Kind::kToday:
    case Kind::kDay:
      return true;
    default:
      // The open orders are few and may be old: looking for them from the newest would read most orders.
      return false;
  }
}

std::string search_rows_sql(const OrderFilter& filter) {
  return fmt::format(
      "WITH page AS (SELECT value AS id FROM json_each(?12)),"
      "lines AS MATERIALIZED (SELECT i.order_id,i.created_at,i.rowid AS r,CAST(ROUND(i.quantity) AS "
      "INTEGER)||' '||i.item_name||' \u00b7 '||i.service_name AS t FROM order_items i WHERE i.rowid IN "
      "(SELECT "
      "value FROM json_each(?11)) AND i.order_id IN (SELECT id FROM page)) "
      "SELECT m.* FROM ({}) m {}",
      level2(level1(kItemsText, fmt::format("{} AND o.id IN (SELECT id FROM page)", kOutsideTrash))),
      page_order(filter));
}

std::optional<std::vector<std::int64_t>> search_candidates(const storage::IndexView& index,
                                                           const ListScope& scope) {
  if (scope.query.empty()) return std::nullopt;  // every order is listed
  std::vector<std::string> contains;
  for (const std::string* pattern : {&scope.name_pattern, &scope.phone_pattern}) {
    std::optional<std::string> literal = storage::like_contains_literal(*pattern);
    if (!literal) return std::nullopt;
    contains.push_back(std::move(*literal));
  }
  return index.orders_matching(contains, scope.todays_bill);
}

std::string queue_counts_sql() {
  auto count = [](const OrderFilter& filter) {
    return fmt::format("COALESCE(SUM(CASE WHEN {} THEN 1 ELSE 0 END),0)", filter.predicate());
  };
  const OrderFilter balance{Kind::kBalanceDue, std::nullopt};
  return fmt::format(
      "SELECT {} AS c_ready,{} AS c_balance_due,{} AS c_overdue,{} AS c_in_process,{} AS c_today,{} AS c_all,"
      "{} AS c_open,{} AS c_collected,COALESCE(SUM(CASE WHEN {} THEN m.balance_minor ELSE 0 END),0) AS "
      "c_balance_minor FROM ({}) m",
      count({Kind::kReady, std::nullopt}), count(balance), count({Kind::kOverdue, std::nullopt}),
      count({Kind::kInProcess, std::nullopt}), count({Kind::kToday, std::nullopt}),
      count({Kind::kAll, std::nullopt}), count({Kind::kOpen, std::nullopt}),
      count({Kind::kCollected, std::nullopt}), balance.predicate(), level2(level1("", kOutsideTrash)));
}

namespace {

// Windows wider than this share of the orders are left to the statement over every order.
constexpr std::size_t kWidestWindowShare = 8;
constexpr std::size_t kWidestWindowFloor = 4'096;
constexpr std::size_t kWindowGrowth = 4;

struct WindowRow {
  std::string id;
  std::optional<std::int64_t> received_epoch;
};

Result<std::vector<WindowRow>> window_rows(storage::Connection& connection, const OrderFilter& filter,
                                           const ListScope& scope, const std::vector<std::int64_t>& rowids,
                                           std::int64_t limit, std::int64_t offset) {
  storage::Statement page = TRY(db_result(connection.prepare(search_window_sql(filter))));
  TRY(db_result(bind_scope(page, scope)));
  TRY(db_result(page.bind(9, limit)));
  TRY(db_result(page.bind(10, offset)));
  TRY(db_result(page.bind(11, storage::rowid_list(rowids))));
  std::vector<WindowRow> rows;
  while (TRY(db_result(page.step()))) {
    WindowRow row{TRY(db_result(page.text("id"))), std::nullopt};
    if (page.column_type(1) == storage::ValueType::kInteger) row.received_epoch = page.integer_at(1);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> newest_received_page(
    storage::Connection& connection, const storage::IndexView& index, const OrderFilter& filter,
    const ListScope& scope, std::uint32_t offset, std::uint32_t limit) {
  const std::size_t widest = std::max(kWidestWindowFloor, index.order_count() / kWidestWindowShare);
  if (index.received_unsorted() > widest) return std::nullopt;
  const auto ids_of = [](std::vector<WindowRow>& rows, std::size_t from) {
    std::vector<std::string> ids;
    for (std::size_t i = from; i < rows.size(); ++i) ids.push_back(std::move(rows[i].id));
    return ids;
  };
  // A shop day: the index names every order received in it, so the page over those is the page.
  if (filter.kind == Kind::kToday || filter.kind == Kind::kDay) {
    const std::vector<std::int64_t> rowids = index.received_between(scope.day_start, scope.day_end);
    if (rowids.size() > widest) return std::nullopt;
    std::vector<WindowRow> rows = TRY(window_rows(connection, filter, scope, rowids, limit, offset));
    return ids_of(rows, 0);
  }
  // The newest orders by the index, widened until the page's last row is no older than the oldest instant
  // taken: every order at least that new is then among them, and any other comes after the page.
  const std::size_t through = std::size_t{offset} + limit;
  for (std::size_t count = 2 * through + 64;; count *= kWindowGrowth) {
    const storage::IndexView::Received window = index.received_newest(count);
    if (window.rowids.size() > widest) return std::nullopt;
    std::vector<WindowRow> rows =
        TRY(window_rows(connection, filter, scope, window.rowids, static_cast<std::int64_t>(through), 0));
    // Every order taken: the page is the page.
    if (!window.lowest) return ids_of(rows, offset);
    if (rows.size() >= through) {
      const std::optional<std::int64_t> last = rows[through - 1].received_epoch;
      if (last && *last >= *window.lowest) return ids_of(rows, offset);
    }
  }
}

Result<std::vector<orders::OrderSummary>> search_orders(const storage::DatabaseState& state,
                                                        const staff::CounterSession& session,
                                                        std::string_view query, std::uint32_t offset,
                                                        std::uint32_t limit,
                                                        const std::optional<std::string>& filter_text) {
  TRY(session.actor());
  TRY(check_search_text(query));
  if (offset > kMaxSearchOffset || limit < 1 || limit > kMaxSearchLimit)
    return fail("Order search page is out of range.");
  const OrderFilter filter = TRY(OrderFilter::parse(filter_text));
  if (core::char_count(core::trim(query)) == 1) return std::vector<orders::OrderSummary>();
  ListScope scope = ListScope::make(query, core::now_utc());
  if (filter.kind == Kind::kDay) scope = scope.on_day(*filter.day);

  TRY(state.reader_pool());
  storage::IndexedRead read = TRY(db_result(state.begin_indexed_read()));
  storage::Connection& connection = read.connection();
  const auto summaries = [&](storage::Statement& rows) -> Result<std::vector<orders::OrderSummary>> {
    std::vector<orders::OrderSummary> out;
    while (TRY(db_result(rows.step()))) out.push_back(TRY(orders::order_summary(rows)));
    return out;
  };
  const auto plain = [&]() -> Result<std::vector<orders::OrderSummary>> {
    storage::Statement rows = TRY(db_result(connection.prepare(search_sql(filter))));
    TRY(db_result(bind_scope(rows, scope)));
    TRY(db_result(rows.bind(9, std::int64_t{limit})));
    TRY(db_result(rows.bind(10, std::int64_t{offset})));
    return summaries(rows);
  };
  // Through the index: the page's order ids first (over the candidates when the index can name them), then
  // the page's rows with the lines the index names for those orders, all in the one read transaction.
  const std::optional<std::vector<std::int64_t>> candidates =
      read.view() ? search_candidates(*read.view(), scope) : std::nullopt;
  const auto indexed = [&](const storage::IndexView& index) -> Result<std::vector<orders::OrderSummary>> {
    std::vector<std::string> ids;
    std::optional<std::vector<std::string>> newest;
    if (lists_newest_received(filter, scope))
      newest = TRY(newest_received_page(connection, index, filter, scope, offset, limit));
    if (newest) {
      ids = std::move(*newest);
    } else {
      storage::Statement page =
          TRY(db_result(connection.prepare(search_page_sql(filter, candidates.has_value()))));
      TRY(db_result(bind_scope(page, scope)));
      TRY(db_result(page.bind(9, std::int64_t{limit})));
      TRY(db_result(page.bind(10, std::int64_t{offset})));
      if (candidates) TRY(db_result(page.bind(11, storage::rowid_list(*candidates))));
      while (TRY(db_result(page.step()))) ids.push_back(TRY(db_result(page.text("id"))));
    }
    if (ids.empty()) return std::vector<orders::OrderSummary>();
    std::vector<std::int64_t> lines;
    json::Json page_ids = json::Json::array();
    for (const std::string& id : ids) {
      const std::vector<std::int64_t> rows = index.rows(storage::IndexedKey::kOrderItems, id);
      lines.insert(lines.end(), rows.begin(), rows.end());
      page_ids.push_back(id);
    }
    storage::Statement rows = TRY(db_result(connection.prepare(search_rows_sql(filter))));
    TRY(db_result(bind_scope(rows, scope)));
    TRY(db_result(rows.bind(11, storage::rowid_list(lines))));
    TRY(db_result(rows.bind(12, json::write(page_ids))));
    return summaries(rows);
  };
  return storage::indexed_or_plain(read.view(), fmt::format("the search for \"{}\"", scope.query), plain,
                                   indexed);
}

std::string queue_counts_indexed_sql() {
  auto count = [](Kind kind) {
    return fmt::format("COALESCE(SUM(CASE WHEN {} THEN 1 ELSE 0 END),0)", OrderFilter{kind, {}}.predicate());
  };
  // Every status but the two closing ones, as ranges of the status index (a NULL status is in none, as it
  // is in no NOT IN list either).
  constexpr std::string_view kOpenStatuses =
      " WHERE (o.status<'cancelled' OR (o.status>'cancelled' AND o.status<'collected') OR "
      "o.status>'collected') AND o.trashed_at IS NULL";
  constexpr std::string_view kNamed = "SELECT value FROM json_each(?{})";
  return fmt::format(
      "SELECT a.*,t.c_today,k.c_total-k.c_trashed AS c_all,k.c_collected_all-k.c_collected_trashed AS "
      "c_collected FROM "
      "(SELECT {} AS c_ready,{} AS c_balance_due,{} AS c_overdue,{} AS c_in_process,{} AS c_open,"
      "COALESCE(SUM(CASE WHEN {} THEN m.balance_minor ELSE 0 END),0) AS c_balance_minor FROM ({}) m) a,"
      "(SELECT {} AS c_today FROM ({}) m) t,"
      "(SELECT (SELECT COUNT(*) FROM orders) AS c_total,"
      "(SELECT COUNT(*) FROM orders WHERE status='collected') AS c_collected_all,"
      "(SELECT COUNT(*) FROM orders WHERE rowid IN ({}) AND trashed_at IS NOT NULL) AS c_trashed,"
      "(SELECT COUNT(*) FROM orders WHERE rowid IN ({}) AND trashed_at IS NOT NULL AND "
      "status='collected') AS c_collected_trashed) k",
      count(Kind::kReady), count(Kind::kBalanceDue), count(Kind::kOverdue), count(Kind::kInProcess),
      count(Kind::kOpen), OrderFilter{Kind::kBalanceDue, {}}.predicate(), level2(level1("", kOpenStatuses)),
      count(Kind::kToday),
      level2(level1("",
                    fmt::format(" WHERE o.rowid IN ({}) AND o.trashed_at IS NULL", fmt::format(kNamed, 12)))),
      fmt::format(kNamed, 11), fmt::format(kNamed, 11));
}

Result<QueueCounts> order_queue_counts(const storage::DatabaseState& state,
                                       const staff::CounterSession& session) {
  TRY(session.actor());
  const ListScope scope = ListScope::make("", core::now_utc());
  TRY(state.reader_pool());
  storage::IndexedRead read = TRY(db_result(state.begin_indexed_read()));
  storage::Connection& connection = read.connection();
  const auto counted = [&](const std::string& sql, const auto& bind) -> Result<QueueCounts> {
    return db_result([&]() -> Result<QueueCounts> {
      storage::Statement row = TRY(connection.prepare(sql));
      TRY(bind_scope(row, scope));
      TRY(bind(row));
      if (!TRY(row.step())) return fail(std::string("the counts gave no row"));
      return QueueCounts{TRY(row.integer("c_ready")),         TRY(row.integer("c_balance_due")),
                         TRY(row.integer("c_overdue")),       TRY(row.integer("c_in_process")),
                         TRY(row.integer("c_today")),         TRY(row.integer("c_all")),
                         TRY(row.integer("c_balance_minor")), TRY(row.integer("c_open")),
                         TRY(row.integer("c_collected"))};
    }());
  };
  const auto plain = [&]() {
    return counted(queue_counts_sql(), [](storage::Statement&) -> Result<void> { return {}; });
  };
  // Through the index: the few orders not yet collected or cancelled through the status index, the day's
  // orders and the trash from the index's rows read back, and the rest as counts of the status index less
  // what of it is in the trash.
  const auto indexed = [&](const storage::IndexView& index) {
    return counted(queue_counts_indexed_sql(), [&](storage::Statement& row) -> Result<void> {
      TRY(row.bind(11, storage::rowid_list(index.trashed_orders())));
      return row.bind(12, storage::rowid_list(index.received_between(scope.day_start, scope.day_end)));
    });
  };
  return storage::indexed_or_plain(read.view(), "the work-queue counts", plain, indexed);
}

}  // namespace wexlo::lifecycle
