// The sales summary: eleven statements at most, all on the connection the caller's transaction holds.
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

struct MoneyRow {
  std::string method;
  std::string staff;
  std::int64_t count = 0;
  std::int64_t amount = 0;
};

Result<std::vector<MoneyRow>> money_rows(storage::Connection& connection, const Scope& scope,
                                         std::string_view time_column) {
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT p.method AS method, p.recorded_by AS staff, COUNT(*) AS n, "
          "COALESCE(SUM(CAST(ROUND(p.amount * 100) AS INTEGER)), 0) AS amount "
          "FROM payments p JOIN orders o ON o.id = p.order_id WHERE {} GROUP BY p.method, p.recorded_by",
          scope.payment_where(time_column)),
      scope));
  std::vector<MoneyRow> out;
  while (TRY(next_row(rows))) {
    out.push_back(MoneyRow{TRY(text_column(rows, "method")), TRY(text_column(rows, "staff")),
                           TRY(int_column(rows, "n")), TRY(int_column(rows, "amount"))});
  }
  return out;
}

// The advance sum and the sum of every other kind.
Result<std::pair<std::int64_t, std::int64_t>> kind_totals(storage::Connection& connection, const Scope& scope,
                                                          std::string_view time_column) {
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format("SELECT p.kind AS kind, COALESCE(SUM(CAST(ROUND(p.amount * 100) AS INTEGER)), 0) AS amount "
                  "FROM payments p JOIN orders o ON o.id = p.order_id WHERE {} GROUP BY p.kind",
                  scope.payment_where(time_column)),
      scope));
  std::pair<std::int64_t, std::int64_t> totals{0, 0};
  while (TRY(next_row(rows))) {
    const std::string kind = TRY(text_column(rows, "kind"));
    const std::int64_t amount = TRY(int_column(rows, "amount"));
    (kind == "advance" ? totals.first : totals.second) += amount;
  }
  return totals;
}

Result<std::pair<std::int64_t, std::int64_t>> cancelled_in_window(storage::Connection& connection,
                                                                  const Scope& scope) {
  if (!scope.has_range()) return std::pair<std::int64_t, std::int64_t>{0, 0};
  storage::Statement any = TRY(plain_statement(
      connection, "SELECT EXISTS(SELECT 1 FROM orders WHERE status = 'cancelled' AND trashed_at IS NULL)"));
  if (TRY(single_integer(any)) == 0) return std::pair<std::int64_t, std::int64_t>{0, 0};
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT COUNT(*) AS n, COALESCE(SUM(net), 0) AS amount FROM (SELECT "
          "CAST(ROUND(o.total_amount * 100) AS INTEGER) AS net, COALESCE(c.at, o.updated_at) AS "
          "cancelled_at FROM orders o LEFT JOIN (SELECT entity_id, MAX(created_at) AS at FROM counter_audit "
          "WHERE action = 'order_cancelled' AND entity_type = 'order' GROUP BY entity_id) c ON "
          "c.entity_id = o.id WHERE {}) WHERE CAST(strftime('%s', cancelled_at) AS INTEGER) >= {} AND "
          "CAST(strftime('%s', cancelled_at) AS INTEGER) < {}",
          scope.cancelled_where(), scope.from_epoch(), scope.to_epoch()),
      scope));
  if (!TRY(next_row(rows))) return fail(core::db_err("the query gave no row"));
  return std::pair<std::int64_t, std::int64_t>{TRY(int_column(rows, "n")), TRY(int_column(rows, "amount"))};
}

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

  const std::vector<MoneyRow> taken = TRY(money_rows(connection, scope, "p.recorded_at"));
  const std::vector<MoneyRow> voided = TRY(money_rows(connection, scope, "p.voided_at"));
  std::tie(summary.advance_collected_minor, summary.balance_collected_minor) =
      TRY(kind_totals(connection, scope, "p.recorded_at"));
  std::tie(summary.advance_refunded_minor, summary.balance_refunded_minor) =
      TRY(kind_totals(connection, scope, "p.voided_at"));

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
  for (const MoneyRow& row : taken) {
    MethodBreakdown& method = method_entry(row.method);
    method.collected_minor += row.amount;
    method.payments += row.count;
    staff_entry(row.staff).collected_minor += row.amount;
    summary.collected_minor += row.amount;
  }
  for (const MoneyRow& row : voided) {
    method_entry(row.method).refunded_minor += row.amount;
    staff_entry(row.staff).refunded_minor += row.amount;
    summary.refunded_minor += row.amount;
  }
  for (auto& [key, entry] : methods) summary.by_method.push_back(std::move(entry));
  for (auto& [key, entry] : staff) summary.by_staff.push_back(std::move(entry));

  if (with_services) {
    storage::Statement services = TRY(scoped(
        connection,
        fmt::format(
            "SELECT oi.service_name AS service, COALESCE(SUM(CASE WHEN oi.service_type IN ('piece', "
            "'combined') THEN CAST(oi.quantity AS INTEGER) ELSE 0 END), 0) AS pieces, "
            "COALESCE(SUM(COALESCE(oi.line_total_minor, CAST(ROUND(oi.line_total * 100) AS INTEGER))), 0) "
            "AS amount FROM order_items oi JOIN orders o ON o.id = oi.order_id WHERE {} "
            "GROUP BY oi.service_name",
            order_where),
        scope));
    while (TRY(next_row(services))) {
      summary.by_service.push_back(ServiceBreakdown{TRY(text_column(services, "service")),
                                                    TRY(int_column(services, "pieces")),
                                                    TRY(int_column(services, "amount"))});
    }
  }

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
