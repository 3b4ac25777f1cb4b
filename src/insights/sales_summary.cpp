// The sales summary: eight statements at most, all on the connection the caller's transaction holds.
#include "insights/sales_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "insights/report.h"

namespace wexlo::insights {
namespace {

// Builds sales summaries for one or several scopes on a single connection. Account names, payment
// figures and cancellation figures are read first, shared by all scopes, and come back as vectors
// matched to the scopes by position. Each scope then gets its own order, service and expense
// queries, and everything is merged into per-method and per-staff tables and sorted. Scopes that
// differ in more than their range cannot share a pass and are queried one at a time. Amounts are
// integers in hundredths of the stored values.
constexpr std::string_view kPieceCount = "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id = o.id)";

// Loaded once per call and shared by all scopes. An id missing from the map simply leaves that
// staff entry without a name.
Result<std::map<std::string, std::string>> account_names(storage::Connection& connection) {
  storage::Statement rows = TRY(plain_statement(connection, "SELECT id, full_name FROM counter_accounts"));
  std::map<std::string, std::string> names;
  while (TRY(next_row(rows)))
    names.emplace(TRY(text_column(rows, "id")), TRY(text_column(rows, "full_name")));
  return names;
}

}  // namespace

namespace {

// Whether the scopes select the same payments and cancelled orders but for their ranges, so that one pass
// can serve them all: the same condition texts and the same bound values.
bool differ_only_in_range(std::span<const Scope> scopes) {
  // Compares every scope with the first one. With no scopes the body is not entered, so front() is
  // not called on an empty span.
  for (const Scope& scope : scopes) {
    const Scope& first = scopes.front();
    // Either neither scope searches, or both do with equal name and phone. Presence is compared
    // first so that neither search is read when it is absent.
    const bool same_search = scope.search().has_value() == first.search().has_value() &&
                             (!scope.search() || (scope.search()->name == first.search()->name &&
                                                  scope.search()->phone == first.search()->phone));
    // The staff id is compared as a value beside the condition texts because the shared statement
    // is prepared with the first scope only; another scope's staff or search would otherwise be
    // answered with the first one's.
    if (scope.payment_filters() != first.payment_filters() ||
        scope.cancelled_where() != first.cancelled_where() || scope.staff_id() != first.staff_id() ||
        !same_search) {
      return false;
    }
  }
  return true;
}

// Calls back with spans of length one, so a function that uses this on itself does not fall back a
// second time. Results keep the order of the scopes, and the first failure ends the run.
template <class T, class One>
Result<std::vector<T>> one_by_one(std::span<const Scope> scopes, One one) {
  std::vector<T> out;
  for (const Scope& scope : scopes) out.push_back(TRY(one(std::span<const Scope>(&scope, 1))));
  return out;
}

}  // namespace

// Returns one entry per scope in the same order. The position i ties a scope to its SQL columns
// (t0, v0, tn0 and so on) and to its place in the result.
Result<std::vector<PaymentFigures>> payment_figures(storage::Connection& connection,
                                                    std::span<const Scope> scopes) {
  // Must come before the query is built, which needs at least one flag and reads scopes.front().
  if (scopes.empty()) return std::vector<PaymentFigures>();
  if (scopes.size() > 1 && !differ_only_in_range(scopes)) {
    return one_by_one<PaymentFigures>(scopes, [&](std::span<const Scope> one) -> Result<PaymentFigures> {
      return std::move(TRY(payment_figures(connection, one)).front());
    });
  }
  // One pass over the payments for every scope and both sides: each row is tested for its recording and for
  // its voiding in each range. The payments have no index on either time, so the stored texts are first
  // held to the text range around all the ranges (cheap, and never losing a row that the exact tests keep),
  // and only the rows within it take the exact tests.
  std::string flags;
  std::string sums;
  std::string any;
  // A single scope without a range turns the text prefilter off for all, since it may need
  // payments from any time.
  bool every_range = true;
  std::optional<std::pair<std::int64_t, std::int64_t>> hull;  // from the earliest start to the latest end
  // Ranges of 100 to 200 and 300 to 400 give a hull of 100 to 400. Payments in the gap pass the
  // prefilter but set no flag and are dropped by the outer condition.
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const Scope& scope = scopes[i];
    if (!scope.has_range()) {
      every_range = false;
    } else if (!hull) {
      hull.emplace(scope.from_epoch(), scope.to_epoch());
    } else {
      hull->first = std::min(hull->first, scope.from_epoch());
      hull->second = std::max(hull->second, scope.to_epoch());
    }
    // The two flags are independent: a payment recorded and voided within the same range sets both
    // and counts on both sides.
    flags += fmt::format(", CASE WHEN {0} THEN 1 ELSE 0 END AS t{2}, CASE WHEN {1} THEN 1 ELSE 0 END AS v{2}",
                         scope.in_range("p.recorded_at"), scope.in_range("p.voided_at"), i);
    // Multiplying by the flag lets only matching rows add their amount. Amounts 500, 300 and 200
    // with flags 1, 0 and 1 give a count of 2 and a sum of 700.
    sums += fmt::format(
        ", SUM(t{0}) AS tn{0}, SUM(t{0} * a) AS ta{0}, SUM(v{0}) AS vn{0}, SUM(v{0} * a) AS va{0}", i);
    // For two scopes this reads t0 = 1 OR v0 = 1 OR t1 = 1 OR v1 = 1, so each group that comes
    // back matters to at least one scope.
    any += fmt::format("{0}t{1} = 1 OR v{1} = 1", i == 0 ? "" : " OR ", i);
  }
  // A condition that is true for every row, used unless all the scopes have a range.
  std::string near_range = "1";
  if (every_range) {
    const TextWindow window = text_window(hull->first, hull->second);
    auto near = [&](std::string_view column) {
      return fmt::format("({0} >= '{1}' AND {0} < '{2}')", column, window.from, window.to);
    };
    // Either time is enough: a payment recorded long before the range may have been voided inside
    // it.
    near_range = "(" + near("p.recorded_at") + " OR " + near("p.voided_at") + ")";
  }
  // The placeholders are filled by position, with the outer sums before the inner flags, so the
  // arguments must keep this order. The flags are made in the inner query so that the outer one
  // can both filter on them and sum them. The first scope's filters stand for all, which the check
  // above has established.
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT method, staff, kind{} FROM (SELECT p.method AS method, p.recorded_by AS staff, p.kind "
          "AS kind, CAST(ROUND(p.amount * 100) AS INTEGER) AS a{} FROM payments p JOIN orders o ON o.id "
          "= p.order_id WHERE {} AND {}) WHERE {} GROUP BY method, staff, kind",
          sums, flags, near_range, scopes.front().payment_filters(), any),
      scopes.front()));
  using Side = std::map<std::pair<std::string, std::string>, MoneyRow>;
  // Keyed by method and staff without the kind, so advance and balance payments end up in one row
  // here and are kept apart only in the totals.
  std::vector<Side> taken_rows(scopes.size());
  std::vector<Side> voided_rows(scopes.size());
  std::vector<PaymentFigures> figures(scopes.size());
  while (TRY(next_row(rows))) {
    const std::string method = TRY(text_column(rows, "method"));
    const std::string staff = TRY(text_column(rows, "staff"));
    // Every kind other than "advance" is counted as balance.
    const bool advance = TRY(text_column(rows, "kind")) == "advance";
    for (std::size_t i = 0; i < scopes.size(); ++i) {
      const std::int64_t taken_n = TRY(int_column(rows, fmt::format("tn{}", i)));
      const std::int64_t taken_amount = TRY(int_column(rows, fmt::format("ta{}", i)));
      const std::int64_t voided_n = TRY(int_column(rows, fmt::format("vn{}", i)));
      const std::int64_t voided_amount = TRY(int_column(rows, fmt::format("va{}", i)));
      auto add = [&](Side& side, std::int64_t n, std::int64_t amount) {
        // A group may be here on account of another scope or of the other side only. Without this
        // test such a scope would get rows with a count of zero.
        if (n == 0) return;
        MoneyRow& row = side[{method, staff}];
        row.method = method;
        row.staff = staff;
        // Added, not assigned, because the same method and staff return once per kind: two
        // advances of 3000 in total and one balance payment of 500 become a count of 3 and an
        // amount of 3500.
        row.count += n;
        row.amount += amount;
      };
      add(taken_rows[i], taken_n, taken_amount);
      add(voided_rows[i], voided_n, voided_amount);
      PaymentFigures& scope_figures = figures[i];
      (advance ? scope_figures.advance_collected_minor : scope_figures.balance_collected_minor) +=
          taken_amount;
      (advance ? scope_figures.advance_refunded_minor : scope_figures.balance_refunded_minor) +=
          voided_amount;
    }
  }
  // Map order makes the rows come out sorted by method, then staff. The values are moved out, so
  // the maps are spent afterwards.
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    for (auto& [key, row] : taken_rows[i]) figures[i].taken.push_back(std::move(row));
    for (auto& [key, row] : voided_rows[i]) figures[i].voided.push_back(std::move(row));
  }
  return figures;
}

// A span of one scope always yields exactly one entry on success, so front() is valid.
Result<PaymentFigures> payment_figures(storage::Connection& connection, const Scope& scope) {
  return std::move(TRY(payment_figures(connection, std::span<const Scope>(&scope, 1))).front());
}

// Gives the count and the net amount of orders cancelled in each range, by time of cancellation
// and not of receipt. A scope without a range keeps the pair of zeros. An empty span returns
// through the test on counts, before front() is used.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> cancelled_in_windows(
    storage::Connection& connection, std::span<const Scope> scopes) {
  using Figure = std::pair<std::int64_t, std::int64_t>;
  if (scopes.size() > 1 && !differ_only_in_range(scopes)) {
    return one_by_one<Figure>(scopes, [&](std::span<const Scope> one) -> Result<Figure> {
      return TRY(cancelled_in_windows(connection, one)).front();
    });
  }
  std::vector<Figure> out(scopes.size(), Figure{0, 0});
  std::string counts;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const Scope& scope = scopes[i];
    // No columns are made for this scope, so the reading loop at the end has to skip the same
    // scopes.
    if (!scope.has_range()) continue;
    // The start is included and the end is not: for 1000 to 2000, a cancellation at 1000 counts
    // and one at 2000 falls to the next range, so adjoining ranges never count it twice. COALESCE
    // turns the null that SUM gives over no rows into 0.
    counts += fmt::format(
        "{0}COALESCE(SUM(CASE WHEN CAST(strftime('%s', cancelled_at) AS INTEGER) >= {1} AND "
        "CAST(strftime('%s', cancelled_at) AS INTEGER) < {2} THEN 1 ELSE 0 END), 0) AS n{3}, "
        "COALESCE(SUM(CASE WHEN CAST(strftime('%s', cancelled_at) AS INTEGER) >= {1} AND "
        "CAST(strftime('%s', cancelled_at) AS INTEGER) < {2} THEN net ELSE 0 END), 0) AS amount{3}",
        counts.empty() ? "" : ", ", scope.from_epoch(), scope.to_epoch(), i);
  }
  // With no columns the SELECT below would have an empty list.
  if (counts.empty()) return out;
  // A quick look for any cancelled order outside the trash; without one every figure is zero and
  // the audit need not be grouped.
  storage::Statement any = TRY(plain_statement(
      connection, "SELECT EXISTS(SELECT 1 FROM orders WHERE status = 'cancelled' AND trashed_at IS NULL)"));
  if (TRY(single_integer(any)) == 0) return out;
  // Only the audit rows of cancelled orders outside the trash are grouped, the only ones the outer query
  // can match, instead of every cancellation ever recorded; every range is counted in the same pass.
  storage::Statement rows = TRY(
      scoped(connection,
             fmt::format(
                 "SELECT {} FROM (SELECT CAST(ROUND(o.total_amount * 100) AS INTEGER) AS net, COALESCE(c.at, "
                 "o.updated_at) AS cancelled_at FROM orders o LEFT JOIN (SELECT entity_id, MAX(created_at) "
                 "AS at FROM "
                 "counter_audit WHERE action = 'order_cancelled' AND entity_type = 'order' AND entity_id IN "
                 "(SELECT id "
                 "FROM orders WHERE status = 'cancelled' AND trashed_at IS NULL) GROUP BY entity_id) c ON "
                 "c.entity_id = o.id WHERE {})",
                 counts, scopes.front().cancelled_where()),
             scopes.front()));
  // An aggregate without GROUP BY yields one row even when nothing matches, so getting none is
  // treated as a database failure.
  if (!TRY(next_row(rows))) return fail(core::db_err("the query gave no row"));
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (!scopes[i].has_range()) continue;
    out[i] = Figure{TRY(int_column(rows, fmt::format("n{}", i))),
                    TRY(int_column(rows, fmt::format("amount{}", i)))};
  }
  return out;
}

// The single-scope form; one scope in means one pair out, so front() is valid.
Result<std::pair<std::int64_t, std::int64_t>> cancelled_in_window(storage::Connection& connection,
                                                                  const Scope& scope) {
  return TRY(cancelled_in_windows(connection, std::span<const Scope>(&scope, 1))).front();
}

// Only lines of type piece or combined add their quantity to the pieces, while every line adds its
// amount. The stored minor amount is preferred; when it is null the decimal total is converted, so
// 12.5 becomes 1250. The rows come back in no promised order, and assemble sorts them.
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

// The zero padding matters because the dates are compared as text: unpadded, 2024-3-5 would sort
// after 2024-12-01.
std::string date_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Uses nothing of the scope but its days, so a filter by staff or method does not reduce the sum.
// A day touched only in part contributes all its expenses.
Result<std::int64_t> expenses_minor(storage::Connection& connection, const Scope& scope) {
  // The shop days the range touches: the day of its start and the day of its last minute.
  ShopDateTime last = scope.to();
  // The end of the range is exclusive. An end at 00:00 on 10 March steps back to 23:59 on 9 March,
  // keeping the expenses of the 10th out; an end at 00:01 becomes 00:00 on the 10th and brings
  // them in.
  if (last.minute_of_day == 0) {
    last.day -= std::chrono::days(1);
    last.minute_of_day = 1439;
  } else {
    last.minute_of_day -= 1;
  }
  // Only the first ten characters are compared, so a time after the date does not matter, and both
  // end days are included.
  storage::Statement sum = TRY(plain_statement(
      connection,
      fmt::format("SELECT COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) FROM expenses WHERE "
                  "substr(expense_date, 1, 10) >= '{}' AND substr(expense_date, 1, 10) <= '{}'",
                  date_text(scope.from().day), date_text(last.day))));
  return single_integer(sum);
}

}  // namespace

namespace {

// One scope's summary from its own order statements and the figures of the shared passes.
Result<SalesSummary> assemble(storage::Connection& connection, const Scope& scope, bool with_services,
                              const std::map<std::string, std::string>& names, const PaymentFigures& money,
                              std::pair<std::int64_t, std::int64_t> cancelled) {
  SalesSummary summary;
  const std::string order_where = scope.order_where();

  // Each order falls in exactly one status group, so adding up the groups below also gives the
  // totals for the scope without a further query.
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
    // Orders with a null creator still get an entry, so they are not lost from the staff
    // breakdown.
    const std::optional<std::string> staff = TRY(opt_text_column(by_creator, "staff"));
    creators.emplace_back(staff.value_or(""), TRY(int_column(by_creator, "n")),
                          TRY(int_column(by_creator, "t")));
  }

  // These four are copied, while collected_minor and refunded_minor are summed from the money rows
  // below. Both come from the same groups, so advance plus balance equals the total on each side.
  summary.advance_collected_minor = money.advance_collected_minor;
  summary.balance_collected_minor = money.balance_collected_minor;
  summary.advance_refunded_minor = money.advance_refunded_minor;
  summary.balance_refunded_minor = money.balance_refunded_minor;

  std::map<std::string, StaffBreakdown> staff;
  std::map<std::string, MethodBreakdown> methods;
  // Finds or creates the entry, setting id and name only on creation. The returned reference stays
  // valid when more entries are added, as std::map does not move its elements.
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
  // Creators come first, but the money loops can add further entries: someone who took payments
  // without creating an order in the scope appears with zero orders.
  for (const auto& [id, n, t] : creators) {
    StaffBreakdown& entry = staff_entry(id);
    entry.orders = n;
    entry.net_billed_minor = t;
  }
  // Collections are credited to the person who recorded the payment, not to the creator of the
  // order.
  for (const MoneyRow& row : money.taken) {
    MethodBreakdown& method = method_entry(row.method);
    method.collected_minor += row.amount;
    method.payments += row.count;
    staff_entry(row.staff).collected_minor += row.amount;
    summary.collected_minor += row.amount;
  }
  // Refunds also go to the recorder of the payment, not to the person who voided it. A method with
  // refunds alone gets an entry with nothing collected.
  for (const MoneyRow& row : money.voided) {
    method_entry(row.method).refunded_minor += row.amount;
    staff_entry(row.staff).refunded_minor += row.amount;
    summary.refunded_minor += row.amount;
  }
  for (auto& [key, entry] : methods) summary.by_method.push_back(std::move(entry));
  for (auto& [key, entry] : staff) summary.by_staff.push_back(std::move(entry));

  // Without this flag by_service stays empty and the order lines are not read.
  if (with_services) summary.by_service = TRY(service_breakdown(connection, scope));

  std::tie(summary.cancelled_count, summary.cancelled_minor) = cancelled;
  summary.expenses_minor = TRY(expenses_minor(connection, scope));

  // Adding half the divisor rounds to the nearest unit: 1001 over 2 orders gives 1002 / 2 = 501,
  // and 1000 over 3 gives 1001 / 3 = 333. No orders gives 0 and avoids a division by zero.
  summary.average_order_minor =
      summary.orders == 0 ? 0 : (summary.net_billed_minor + summary.orders / 2) / summary.orders;
  // Goes below zero when more was voided in the range than was taken, since a voided payment may
  // have been recorded earlier.
  summary.net_collected_minor = summary.collected_minor - summary.refunded_minor;
  // Profit is left unset for a scope that narrows the money, because the expenses above are not
  // narrowed with it and the difference would mix two bases.
  if (!scope.narrows_money()) summary.profit_minor = summary.net_collected_minor - summary.expenses_minor;

  // Largest first, with the status text settling ties so that equal counts do not change places
  // between calls.
  std::stable_sort(summary.by_status.begin(), summary.by_status.end(), [](const auto& a, const auto& b) {
    return a.orders != b.orders ? a.orders > b.orders : a.status < b.status;
  });
  std::stable_sort(summary.by_method.begin(), summary.by_method.end(), [](const auto& a, const auto& b) {
    return a.collected_minor != b.collected_minor ? a.collected_minor > b.collected_minor
                                                  : a.method < b.method;
  });
  std::stable_sort(summary.by_staff.begin(), summary.by_staff.end(), [](const auto& a, const auto& b) {
    // Ordered by net billed, then name, then id. When just one of two tied entries has a name, the
    // nameless one goes first; the id decides between equal names or two nameless entries.
    if (a.net_billed_minor != b.net_billed_minor) return a.net_billed_minor > b.net_billed_minor;
    if (a.name != b.name) return !a.name || (b.name && *a.name < *b.name);  // no name first
    return a.staff_id < b.staff_id;
  });
  // This sort alone fixes the order of the services, since their query has no ORDER BY.
  std::stable_sort(summary.by_service.begin(), summary.by_service.end(), [](const auto& a, const auto& b) {
    return a.amount_minor != b.amount_minor ? a.amount_minor > b.amount_minor : a.service < b.service;
  });
  return summary;
}

}  // namespace

// Returns one summary per scope in the same order. The shared figures are read before the loop,
// and money[i] and cancelled[i] belong to scopes[i], so all three must keep the same length and
// order.
Result<std::vector<SalesSummary>> summaries_inner(storage::Connection& connection,
                                                  std::span<const Scope> scopes, bool with_services) {
  const std::map<std::string, std::string> names = TRY(account_names(connection));
  const std::vector<PaymentFigures> money = TRY(payment_figures(connection, scopes));
  const std::vector<std::pair<std::int64_t, std::int64_t>> cancelled =
      TRY(cancelled_in_windows(connection, scopes));
  std::vector<SalesSummary> out;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    out.push_back(TRY(assemble(connection, scopes[i], with_services, names, money[i], cancelled[i])));
  }
  return out;
}

// The form for a single scope, giving the same figures as a longer span would give for it.
Result<SalesSummary> summary_inner(storage::Connection& connection, const Scope& scope, bool with_services) {
  return std::move(
      TRY(summaries_inner(connection, std::span<const Scope>(&scope, 1), with_services)).front());
}

// The role check and the filter parse come before the transaction, so a refused request opens
// none. The service breakdown is always included here.
Result<SalesSummary> sales_summary(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   const SalesFilter& filter) {
  TRY(staff::require_admin(session, "view sales"));
  const Scope scope = TRY(Scope::parse(filter));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // The summary is computed in full as an argument, while the transaction is still open, and a
  // failure is handed to end_report just like a success.
  return end_report(transaction, summary_inner(transaction.connection(), scope, true));
}

}  // namespace wexlo::insights
