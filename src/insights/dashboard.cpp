// The dashboard: the summary computation for today and the month, the queue, receivable and attention
// queries, low stock and the recent orders, in one read transaction.
#include "insights/dashboard.h"

#include <fmt/format.h>

#include "core/time.h"
#include "insights/report.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

// Rupees are stored as floating point, so they are rounded to whole hundredths before any sum or
// comparison: 500.07 becomes 50007. The fragments here expect the orders table under the alias
// `o`.
constexpr std::string_view kTotal = "CAST(ROUND(o.total_amount * 100) AS INTEGER)";
// Rounds each payment before adding, so the sum is exact integer arithmetic. Voided payments are
// left out, and an order without payments gives 0 instead of NULL, which would make its balance
// NULL as well.
constexpr std::string_view kPaid =
    "COALESCE((SELECT SUM(CAST(ROUND(lp.amount * 100) AS INTEGER)) FROM payments lp WHERE lp.order_id = o.id "
    "AND "
    "lp.voided_at IS NULL), 0)";
constexpr std::string_view kPieceCount = "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id = o.id)";
// Orders without pieces are kept out of the queue, the receivable and the attention lists by this
// condition.
constexpr std::string_view kHasPieces = "EXISTS (SELECT 1 FROM order_pieces op WHERE op.order_id = o.id)";
// Every status but "cancelled" and "collected" (the status column allows no other word): named, so that the
// index on the status finds the open orders instead of a pass over all of them.
constexpr std::string_view kOpenStatuses =
    "'received','washing','drying','ironing','quality_check','packing','ready'";

// Zero padding keeps the text in the form 2026-03-05, whose alphabetical order is also its date
// order.
std::string date_text(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The grouping gives one row per status, so "received" and "ready" are assigned, while the five
// stages between them add up: two orders washing and one ironing give 3 in process. The last
// branch takes whatever else `kOpenStatuses` names, so a status added there counts as in process.
// A status without orders has no row and stays 0.
Result<QueueCounts> queue_counts(storage::Connection& connection) {
  storage::Statement rows = TRY(plain_statement(
      connection,
      fmt::format(
          "SELECT status, COUNT(*) AS n FROM orders o WHERE trashed_at IS NULL AND status IN ({}) AND {} "
          "GROUP BY status",
          kOpenStatuses, kHasPieces)));
  QueueCounts queue;
  while (TRY(next_row(rows))) {
    const std::int64_t n = TRY(int_column(rows, "n"));
    const std::string status = TRY(text_column(rows, "status"));
    if (status == "received") {
      queue.received = n;
    } else if (status == "ready") {
      queue.ready = n;
    } else {
      queue.in_process += n;
    }
  }
  return queue;
}

}  // namespace

// Balances are worked out per order before they are added, and `bal > 0` drops the paid and
// overpaid ones. With balances of 9000, 12000 and -2000 the result is 2 orders and 21000: one
// customer's overpayment does not reduce what another owes.
Result<Receivable> receivable(storage::Connection& connection) {
  storage::Statement row = TRY(plain_statement(
      connection,
      fmt::format(
          "SELECT COUNT(*) AS n, COALESCE(SUM(bal), 0) AS minor FROM (SELECT {} - {} AS bal FROM orders o "
          "WHERE o.trashed_at IS NULL AND o.status IN ({}) AND {}) WHERE bal > 0",
          kTotal, kPaid, kOpenStatuses, kHasPieces)));
  // An aggregate without GROUP BY gives one row even over no orders, so a missing row is an error
  // and not an empty shop.
  if (!TRY(next_row(row))) return fail(core::db_err("the query gave no row"));
  return Receivable{TRY(int_column(row, "n")), TRY(int_column(row, "minor"))};
}

std::string attention_sql(std::int64_t now, bool ready) {
  // Only the status-change rows of ready orders outside the trash are grouped: the only orders the list can
  // hold, instead of every status change ever recorded.
  const std::string join =
      ready
          ? "LEFT JOIN (SELECT entity_id, MAX(created_at) AS at FROM counter_audit WHERE action = "
            "'order_status_changed' AND entity_type = 'order' AND entity_id IN (SELECT id FROM orders WHERE "
            "status = 'ready' AND trashed_at IS NULL) GROUP BY entity_id) rs ON rs.entity_id = o.id"
          : "";
  const std::string statuses =
      ready ? "'ready'" : "'received','washing','drying','ironing','quality_check','packing'";
  // An order may be ready without a recorded status change; its last update then stands in for the
  // time it became ready.
  const std::string since = ready ? "COALESCE(rs.at, o.updated_at)" : "o.received_at";
  // Compared as seconds, because stored times come in more than one text form. 172,800 seconds are
  // 48 hours, and exactly 48 hours is enough. A time that strftime cannot read gives NULL, which
  // leaves the order out.
  const std::string extra =
      ready ? fmt::format("AND CAST(strftime('%s', COALESCE(rs.at, o.updated_at)) AS INTEGER) <= {}",
                          now - 172'800)
            : "";
  // SQLite sorts NULL first in ascending order, so the CASE moves orders without a promised time
  // to the end. The id settles ties, which keeps the cut at 20 rows stable.
  const std::string order = ready ? "CAST(strftime('%s', COALESCE(rs.at, o.updated_at)) AS INTEGER) ASC, o.id"
                                  : "CASE WHEN o.expected_ready_at IS NULL THEN 1 ELSE 0 END, "
                                    "CAST(strftime('%s', o.expected_ready_at) AS "
                                    "INTEGER) ASC, o.id";
  // The count of every matching order comes with the first rows (a window over the whole result, taken
  // before the limit), so the audit rows are read once for both.
  return fmt::format(
      "SELECT o.id, o.order_number, o.customer_name, o.customer_phone, o.status, o.expected_ready_at, "
      "{} AS since_at, {} AS t, {} AS paid, {} AS pc, COUNT(*) OVER () AS total FROM orders o {} WHERE "
      "o.trashed_at IS NULL AND o.status IN ({}) AND {} {} ORDER BY {} LIMIT 20",
      since, kTotal, kPaid, kPieceCount, join, statuses, kHasPieces, extra, order);
}

// Without a matching order there is no row to carry the count, so `total` keeps its initial 0.
Result<AttentionList> attention(storage::Connection& connection, std::int64_t now, bool ready) {
  AttentionList list;
  storage::Statement rows = TRY(plain_statement(connection, attention_sql(now, ready)));
  while (TRY(next_row(rows))) {
    AttentionOrder entry;
    entry.since_at = TRY(text_column(rows, "since_at"));
    // An unreadable time counts as `now`, giving 0 days waited instead of failing the dashboard.
    const std::int64_t since_seconds = parse_instant(entry.since_at).value_or(now);
    // Whole days only: 14 days and 1 hour give 14. A time in the future is raised to 0 below.
    const std::int64_t waited = (now - since_seconds) / 86'400;
    entry.days_waiting = waited > 0 ? waited : 0;
    entry.promised_at = TRY(opt_text_column(rows, "expected_ready_at"));
    // Only the in-process list marks orders overdue. A promise equal to `now` is not yet overdue,
    // and one that cannot be parsed leaves the flag false.
    if (!ready && entry.promised_at) {
      const auto promised = parse_instant(*entry.promised_at);
      entry.overdue = promised && *promised < now;
    }
    const std::int64_t balance = TRY(int_column(rows, "t")) - TRY(int_column(rows, "paid"));
    entry.balance_minor = balance > 0 ? balance : 0;
    entry.piece_count = TRY(int_column(rows, "pc"));
    entry.id = TRY(text_column(rows, "id"));
    entry.order_number = TRY(text_column(rows, "order_number"));
    entry.customer_name = TRY(text_column(rows, "customer_name"));
    entry.customer_phone = TRY(text_column(rows, "customer_phone"));
    entry.status = TRY(text_column(rows, "status"));
    list.total = TRY(int_column(rows, "total"));
    list.orders.push_back(std::move(entry));
  }
  return list;
}

std::optional<std::int64_t> parse_instant(std::string_view text) {
  const auto instant = core::parse_timestamp(text);
  if (!instant) return std::nullopt;
  return floor<seconds>(*instant).time_since_epoch().count();
}

Result<DashboardOverview> dashboard_overview(const storage::DatabaseState& state,
                                             const staff::CounterSession& session, core::Instant now) {
  // Checked before a connection is taken, so a refused session never opens the transaction.
  TRY(staff::require_admin(session, "view the dashboard"));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // The body is a lambda so that a failing TRY returns into `overview` and not out of the
  // function; `end_report` then rolls back on failure as well. Its statements are also gone by the
  // time of the rollback.
  auto overview = [&]() -> Result<DashboardOverview> {
    storage::Connection& connection = transaction.connection();
    const std::int64_t now_seconds = floor<seconds>(now).time_since_epoch().count();
    // Shifting by the India offset before cutting to days gives the shop's date: 2026-03-05T18:40Z
    // becomes 00:10 on 2026-03-06. The result names a calendar day and is not the UTC instant of
    // its start.
    const sys_days today = floor<days>(now + core::kIstOffset);
    const year_month_day today_ymd(today);
    const sys_days month_start = sys_days(today_ymd.year() / today_ymd.month() / 1);
    const sys_days tomorrow = today + days(1);

    DashboardOverview out;
    // Both summaries from shared passes over the payments and the cancellations.
    const Scope periods[] = {Scope::plain({today, 0}, {tomorrow, 0}),
                             Scope::plain({month_start, 0}, {tomorrow, 0})};
    // The summaries are taken by position, so their use below depends on the order of `periods`:
    // today, then the month.
    std::vector<SalesSummary> summaries = TRY(summaries_inner(connection, periods, false));
    out.today = std::move(summaries[0]);
    out.month_to_date = std::move(summaries[1]);
    out.queue = TRY(queue_counts(connection));
    out.receivable = TRY(receivable(connection));
    out.ready_waiting = TRY(attention(connection, now_seconds, true));
    out.in_process = TRY(attention(connection, now_seconds, false));
    // Stock exactly at its minimum counts as low; a minimum of 0 takes the item out of the count.
    storage::Statement low =
        TRY(plain_statement(connection,
                            "SELECT COUNT(*) FROM inventory_items WHERE minimum_quantity > 0 AND "
                            "current_quantity <= minimum_quantity"));
    out.low_stock_count = TRY(single_integer(low));
    out.recent_orders = TRY(order_rows(connection, Scope::everything(), 8, 0, false));
    out.generated_at = core::rfc3339_millis_z(now);
    out.today_date = date_text(today);
    out.month_start_date = date_text(month_start);
    return out;
  }();
  return end_report(transaction, std::move(overview));
}

}  // namespace wexlo::insights
