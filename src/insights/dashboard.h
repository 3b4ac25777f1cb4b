// The administrator's overview: today's and this month's summaries, the work queue, money still owed, the
// orders that need attention, low stock and the latest orders, all read in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "insights/sales_lists.h"
#include "insights/sales_summary.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::insights {

struct QueueCounts {
  std::int64_t received = 0;
  std::int64_t in_process = 0;
  std::int64_t ready = 0;
};

struct Receivable {
  std::int64_t orders = 0;
  std::int64_t minor = 0;
};

struct AttentionOrder {
  std::string id;
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::string status;
  std::int64_t piece_count = 0;
  std::optional<std::string> promised_at;
  std::string since_at;
  std::int64_t days_waiting = 0;
  std::int64_t balance_minor = 0;
  bool overdue = false;
};

struct AttentionList {
  std::int64_t total = 0;
  std::vector<AttentionOrder> orders;
};

struct DashboardOverview {
  std::string generated_at;
  std::string today_date;
  std::string month_start_date;
  SalesSummary today;
  SalesSummary month_to_date;
  QueueCounts queue;
  Receivable receivable;
  AttentionList ready_waiting;
  AttentionList in_process;
  std::int64_t low_stock_count = 0;
  std::vector<SalesOrderRow> recent_orders;
};

inline json::Record<QueueCounts> json_record(json::Tag<QueueCounts>) {
  using R = QueueCounts;
  return json::Record<R>("QueueCounts")
      .field("received", &R::received)
      .field("inProcess", &R::in_process)
      .field("ready", &R::ready);
}

inline json::Record<Receivable> json_record(json::Tag<Receivable>) {
  using R = Receivable;
  return json::Record<R>("Receivable").field("orders", &R::orders).field("minor", &R::minor);
}

inline json::Record<AttentionOrder> json_record(json::Tag<AttentionOrder>) {
  using R = AttentionOrder;
  return json::Record<R>("AttentionOrder")
      .field("id", &R::id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("status", &R::status)
      .field("pieceCount", &R::piece_count)
      .field("promisedAt", &R::promised_at)
      .field("sinceAt", &R::since_at)
      .field("daysWaiting", &R::days_waiting)
      .field("balanceMinor", &R::balance_minor)
      .field("overdue", &R::overdue);
}

inline json::Record<AttentionList> json_record(json::Tag<AttentionList>) {
  using R = AttentionList;
  return json::Record<R>("AttentionList").field("total", &R::total).field("orders", &R::orders);
}

inline json::Record<DashboardOverview> json_record(json::Tag<DashboardOverview>) {
  using R = DashboardOverview;
  return json::Record<R>("DashboardOverview")
      .field("generatedAt", &R::generated_at)
      .field("todayDate", &R::today_date)
      .field("monthStartDate", &R::month_start_date)
      .field("today", &R::today)
      .field("monthToDate", &R::month_to_date)
      .field("queue", &R::queue)
      .field("receivable", &R::receivable)
      .field("readyWaiting", &R::ready_waiting)
      .field("inProcess", &R::in_process)
      .field("lowStockCount", &R::low_stock_count)
      .field("recentOrders", &R::recent_orders);
}

// A stored time as Unix seconds: RFC 3339 with its offset, or SQLite's "YYYY-MM-DD HH:MM:SS" as UTC; the
// fraction of a second dropped.
std::optional<std::int64_t> parse_instant(std::string_view text);

// The dashboard's own figures, each on the connection of the dashboard's read transaction: the money still
// owed on open orders, and one attention list at `now` (Unix seconds): ready for 48 hours or more
// (`ready`), else still in process. `attention_sql` is the list's one statement: its first 20 rows, each with
// the count of all matching orders as `total`.
Result<Receivable> receivable(storage::Connection& connection);
std::string attention_sql(std::int64_t now, bool ready);
Result<AttentionList> attention(storage::Connection& connection, std::int64_t now, bool ready);

// counter_dashboard_overview at `now`.
Result<DashboardOverview> dashboard_overview(const storage::DatabaseState& state,
                                             const staff::CounterSession& session, core::Instant now);

}  // namespace wexlo::insights
