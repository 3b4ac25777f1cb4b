// The sales summary: eight statements at most, all on the connection the caller's transaction holds.
#include "insights/sales_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "insights/report.h"

namespace wexlo::insights {
namespace {

constexpr std::string_view kPieceCount = "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id = o.id)";

Result<std::map<std::string, std::string>> account_names(storage::Connection& connection) {
  storage::Statement rows = TRY(plain_statement(connection, "SELECT id, full_name FROM counter_accounts"));
  std::map<std::string, std::string> names;
  while (TRY(next_row(rows)))
    names.emplace(TRY(text_column(rows, "id")), TRY(text_column(rows, "full_name")));
  return names;
}

}  // namespace

Result<PaymentFigures> payment_figures(storage::Connection& connection, const Scope& scope) {
  // One pass over the payments for both sides: each row is tested once for its recording and once for its
  // voiding. The payments have no index on either time, so the stored texts are first held to the text range
  // around the scope's range (cheap, and never losing a row that the exact test keeps), and only the rows
  // within it take the exact test.
  std::string taken = "1";
  std::string voided = "1";
  std::string near_range = "1";
  if (scope.has_range()) {
    const TextWindow window = text_window(scope.from_epoch(), scope.to_epoch());
    auto near = [&](std::string_view column) {
      return fmt::format("({0} >= '{1}' AND {0} < '{2}')", column, window.from, window.to);
    };
    taken = near("p.recorded_at") + " AND " + scope.in_range("p.recorded_at");
    voided = near("p.voided_at") + " AND " + scope.in_range("p.voided_at");
    near_range = "(" + near("p.recorded_at") + " OR " + near("p.voided_at") + ")";
  }
  storage::Statement rows = TRY(
      scoped(connection,
             fmt::format(
                 "SELECT method, staff, kind, SUM(taken) AS taken_n, SUM(taken * a) AS taken_amount, "
                 "SUM(voided) AS voided_n, SUM(voided * a) AS voided_amount FROM (SELECT p.method AS method, "
                 "p.recorded_by AS staff, p.kind AS kind, CAST(ROUND(p.amount * 100) AS INTEGER) AS a, "
                 "CASE WHEN {} THEN 1 ELSE 0 END AS taken, CASE WHEN {} THEN 1 ELSE 0 END AS voided "
                 "FROM payments p JOIN orders o ON o.id = p.order_id WHERE {} AND {}) "
                 "WHERE taken = 1 OR voided = 1 GROUP BY method, staff, kind",
                 taken, voided, near_range, scope.payment_filters()),
             scope));
  std::map<std::pair<std::string, std::string>, MoneyRow> taken_rows;
  std::map<std::pair<std::string, std::string>, MoneyRow> voided_rows;
  PaymentFigures figures;
  while (TRY(next_row(rows))) {
    const std::string method = TRY(text_column(rows, "method"));
    const std::string staff = TRY(text_column(rows, "staff"));
    const bool advance = TRY(text_column(rows, "kind")) == "advance";
    const std::int64_t taken_n = TRY(int_column(rows, "taken_n"));
    const std::int64_t taken_amount = TRY(int_column(rows, "taken_amount"));
    const std::int64_t voided_n = TRY(int_column(rows, "voided_n"));
    const std::int64_t voided_amount = TRY(int_column(rows, "voided_amount"));
    auto add = [&](auto& side, std::int64_t n, std::int64_t amount) {
      if (n == 0) return;
      MoneyRow& row = side[{method, staff}];
      row.method = method;
      row.staff = staff;
      row.count += n;
      row.amount += amount;
    };
    add(taken_rows, taken_n, taken_amount);
    add(voided_rows, voided_n, voided_amount);
    (advance ? figures.advance_collected_minor : figures.balance_collected_minor) += taken_amount;
    (advance ? figures.advance_refunded_minor : figures.balance_refunded_minor) += voided_amount;
  }
  for (auto& [key, row] : taken_rows) figures.taken.push_back(std::move(row));
  for (auto& [key, row] : voided_rows) figures.voided.push_back(std::move(row));
  return figures;
}

Result<std::pair<std::int64_t, std::int64_t>> cancelled_in_window(storage::Connection& connection,
                                                                  const Scope& scope) {
  if (!scope.has_range()) return std::pair<std::int64_t, std::int64_t>{0, 0};
  storage::Statement any = TRY(plain_statement(
      connection, "SELECT EXISTS(SELECT 1 FROM orders WHERE status = 'cancelled' AND trashed_at IS NULL)"));
  if (TRY(single_integer(any)) == 0) return std::pair<std::int64_t, std::int64_t>{0, 0};
  // Only the audit rows of cancelled orders outside the trash are grouped, the only ones the outer query
  // can match, instead of every cancellation ever recorded.
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT COUNT(*) AS n, COALESCE(SUM(net), 0) AS amount FROM (SELECT "
          "CAST(ROUND(o.total_amount * 100) AS INTEGER) AS net, COALESCE(c.at, o.updated_at) AS "
          "cancelled_at FROM orders o LEFT JOIN (SELECT entity_id, MAX(created_at) AS at FROM counter_audit "
          "WHERE action = 'order_cancelled' AND entity_type = 'order' AND entity_id IN (SELECT id FROM "
          "orders WHERE status = 'cancelled' AND trashed_at IS NULL) GROUP BY entity_id) c ON "
          "c.entity_id = o.id WHERE {}) WHERE CAST(strftime('%s', cancelled_at) AS INTEGER) >= {} AND "
          "CAST(strftime('%s', cancelled_at) AS INTEGER) < {}",
          scope.cancelled_where(), scope.from_epoch(), scope.to_epoch()),
      scope));
  if (!TRY(next_row(rows))) return fail(core::db_err("the query gave no row"));
  return std::pair<std::int64_t, std::int64_t>{TRY(int_column(rows, "n")), TRY(int_column(rows, "amount"))};
}

Result<std::vector<ServiceBreakdown>> service_breakdown(storage::Connection& connection, const Scope& scope) {
  // The scope's orders are chosen first (through the receipt-time index); the lines, which have no index on
  // their order, are then read in one pass that keeps those of the chosen orders.
  storage::Statement services = TRY(scoped(
      connection,
      fmt::format(
          "SELECT oi.service_name AS service, COALESCE(SUM(CASE WHEN oi.service_type IN ('piece', "
          "'combined') THEN CAST(oi.quantity AS INTEGER) ELSE 0 END), 0) AS pieces, "
          "COALESCE(SUM(COALESCE(oi.line_total_minor, CAST(ROUND(oi.line_total * 100) AS INTEGER))), 0) "
          "AS amount FROM order_items oi WHERE oi.order_id IN (SELECT o.id FROM orders o WHERE {}) "
          "GROUP BY oi.service_name",
          scope.order_where()),
      scope));
  std::vector<ServiceBreakdown> out;
  while (TRY(next_row(services))) {
    out.push_back(ServiceBreakdown{TRY(text_column(services, "service")), TRY(int_column(services, "pieces")),
                                   TRY(int_column(services, "amount"))});
  }
  return out;
}

namespace {

std::string date_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

Result<std::int64_t> expenses_minor(storage::Connection& connection, const Scope& scope) {
  // The shop days the range touches: the day of its start and the day of its last minute.
  ShopDateTime last = scope.to();
  if (last.minute_of_day == 0) {
    last.day -= std::chrono::days(1);
    last.minute_of_day = 1439;
  } else {
    last.minute_of_day -= 1;
  }
  storage::Statement sum = TRY(plain_statement(
      connection,
      fmt::format("SELECT COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) FROM expenses WHERE "
                  "substr(expense_date, 1, 10) >= '{}' AND substr(expense_date, 1, 10) <= '{}'",
                  date_text(scope.from().day), date_text(last.day))));
  return single_integer(sum);
}

}  // namespace

Result<SalesSummary> summary_inner(storage::Connection& connection, const Scope& scope, bool with_services) {
  SalesSummary summary;
  const std::map<std::string, std::string> names = TRY(account_names(connection));
  const std::string order_where = scope.order_where();

  storage::Statement by_status =
      TRY(scoped(connection,
                 fmt::format("SELECT o.status AS status, COUNT(*) AS n, "
                             "COALESCE(SUM(CAST(ROUND(o.subtotal * 100) AS INTEGER)), 0) AS g, "
                             "COALESCE(SUM(CAST(ROUND(o.discount_amount * 100) AS INTEGER)), 0) AS d, "
                             "COALESCE(SUM(CAST(ROUND(o.total_amount * 100) AS INTEGER)), 0) AS t, "
                             "COALESCE(SUM({}), 0) AS pc FROM orders o WHERE {} GROUP BY o.status",
                             kPieceCount, order_where),
                 scope));
  while (TRY(next_row(by_status))) {
    const std::int64_t n = TRY(int_column(by_status, "n"));
    const std::int64_t t = TRY(int_column(by_status, "t"));
    summary.orders += n;
    summary.pieces += TRY(int_column(by_status, "pc"));
    summary.gross_minor += TRY(int_column(by_status, "g"));
    summary.discount_minor += TRY(int_column(by_status, "d"));
    summary.net_billed_minor += t;
    summary.by_status.push_back(StatusBreakdown{TRY(text_column(by_status, "status")), n, t});
  }

  storage::Statement by_creator =
      TRY(scoped(connection,
                 fmt::format("SELECT o.created_by AS staff, COUNT(*) AS n, "
                             "COALESCE(SUM(CAST(ROUND(o.total_amount * 100) AS INTEGER)), 0) AS t "
                             "FROM orders o WHERE {} GROUP BY o.created_by",
                             order_where),
                 scope));
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> creators;
  while (TRY(next_row(by_creator))) {
    const std::optional<std::string> staff = TRY(opt_text_column(by_creator, "staff"));
    creators.emplace_back(staff.value_or(""), TRY(int_column(by_creator, "n")),
                          TRY(int_column(by_creator, "t")));
  }

  const PaymentFigures money = TRY(payment_figures(connection, scope));
  summary.advance_collected_minor = money.advance_collected_minor;
  summary.balance_collected_minor = money.balance_collected_minor;
  summary.advance_refunded_minor = money.advance_refunded_minor;
  summary.balance_refunded_minor = money.balance_refunded_minor;

  std::map<std::string, StaffBreakdown> staff;
  std::map<std::string, MethodBreakdown> methods;
  auto staff_entry = [&](const std::string& id) -> StaffBreakdown& {
    auto [entry, created] = staff.try_emplace(id);
    if (created) {
      entry->second.staff_id = id;
      if (auto name = names.find(id); name != names.end()) entry->second.name = name->second;
    }
    return entry->second;
  };
  auto method_entry = [&](const std::string& method) -> MethodBreakdown& {
    auto [entry, created] = methods.try_emplace(method);
    if (created) entry->second.method = method;
    return entry->second;
  };
  for (const auto& [id, n, t] : creators) {
    StaffBreakdown& entry = staff_entry(id);
    entry.orders = n;
    entry.net_billed_minor = t;
  }
  for (const MoneyRow& row : money.taken) {
    MethodBreakdown& method = method_entry(row.method);
    method.collected_minor += row.amount;
    method.payments += row.count;
    staff_entry(row.staff).collected_minor += row.amount;
    summary.collected_minor += row.amount;
  }
  for (const MoneyRow& row : money.voided) {
    method_entry(row.method).refunded_minor += row.amount;
    staff_entry(row.staff).refunded_minor += row.amount;
    summary.refunded_minor += row.amount;
  }
  for (auto& [key, entry] : methods) summary.by_method.push_back(std::move(entry));
  for (auto& [key, entry] : staff) summary.by_staff.push_back(std::move(entry));

  if (with_services) summary.by_service = TRY(service_breakdown(connection, scope));

  std::tie(summary.cancelled_count, summary.cancelled_minor) = TRY(cancelled_in_window(connection, scope));
  summary.expenses_minor = TRY(expenses_minor(connection, scope));

  summary.average_order_minor =
      summary.orders == 0 ? 0 : (summary.net_billed_minor + summary.orders / 2) / summary.orders;
  summary.net_collected_minor = summary.collected_minor - summary.refunded_minor;
  if (!scope.narrows_money()) summary.profit_minor = summary.net_collected_minor - summary.expenses_minor;

  std::stable_sort(summary.by_status.begin(), summary.by_status.end(), [](const auto& a, const auto& b) {
    return a.orders != b.orders ? a.orders > b.orders : a.status < b.status;
  });
  std::stable_sort(summary.by_method.begin(), summary.by_method.end(), [](const auto& a, const auto& b) {
    return a.collected_minor != b.collected_minor ? a.collected_minor > b.collected_minor
                                                  : a.method < b.method;
  });
  std::stable_sort(summary.by_staff.begin(), summary.by_staff.end(), [](const auto& a, const auto& b) {
    if (a.net_billed_minor != b.net_billed_minor) return a.net_billed_minor > b.net_billed_minor;
    if (a.name != b.name) return !a.name || (b.name && *a.name < *b.name);  // no name first
    return a.staff_id < b.staff_id;
  });
  std::stable_sort(summary.by_service.begin(), summary.by_service.end(), [](const auto& a, const auto& b) {
    return a.amount_minor != b.amount_minor ? a.amount_minor > b.amount_minor : a.service < b.service;
  });
  return summary;
}

Result<SalesSummary> sales_summary(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   const SalesFilter& filter) {
  TRY(staff::require_admin(session, "view sales"));
  const Scope scope = TRY(Scope::parse(filter));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  return end_report(transaction, summary_inner(transaction.connection(), scope, true));
}

}  // namespace wexlo::insights
