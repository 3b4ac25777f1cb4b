// The report statements as they were first written, run beside the statements that replaced them on a shop
// of awkward rows: every rewrite must give exactly the same figures, row for row. The earlier statements live
// only here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/time.h"
#include "insights/daily_report.h"
#include "insights/dashboard.h"
#include "insights/report.h"
#include "insights/sales_summary.h"
#include "storage/database_state.h"
#include "support/awkward_shop.h"
#include "support/counter_fixture.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

// Runs old and new report queries against the same SQLite rows and requires equal results. The
// earlier_ helpers hold the old SQL and give back the production result types or SQL text, so the
// tests can compare them directly with functions such as payment_figures and attention. The
// fixture sets the clock and fills the shop before each test, and scopes() supplies the filters,
// whose order one test relies on. A day test compares epoch seconds, start included and end
// excluded; a NULL time makes it NULL, so an unvoided payment does not count as refunded.
std::string in_day(std::string_view column) {
  return fmt::format(
      "(CAST(strftime('%s', {0}) AS INTEGER) >= ?1 AND CAST(strftime('%s', {0}) AS INTEGER) < ?2)", column);
}

// The daily report's first statement: every order, each with the exact day test of its payments.
DailyReport earlier_daily_report(storage::Connection& connection, core::Instant at) {
  // The offset is added before flooring so that the date is the shop's own, then 19,800 seconds (5
  // h 30 min) are taken off again to get that midnight in UTC. For 2026-03-04T18:30:00Z the
  // shifted time is 00:00 on 5 March, so midnight comes out as 18:30 UTC on 4 March; one second
  // earlier gives the day before.
  const sys_days day = floor<days>(at + core::kIstOffset);
  const std::int64_t midnight = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86'400 - 19'800;
  const std::string paise = "CAST(ROUND(p.amount * 100) AS INTEGER)";
  // An order gets a row if it was billed in the day or had a payment recorded or voided in it. The
  // LEFT JOIN keeps billed orders without payments, whose sums become 0. The billed test is
  // repeated in the CASE because an order received earlier may be here only for its payments, and
  // must then show 0 billed.
  const std::string sql = fmt::format(
      "SELECT o.order_number AS bill_number, "
      "CASE WHEN {0} AND o.status <> 'cancelled' THEN CAST(ROUND(o.total_amount * 100) AS INTEGER) ELSE 0 "
      "END AS billed_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method = 'cash' THEN {2} ELSE 0 END), 0) AS cash_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method = 'upi' THEN {2} ELSE 0 END), 0) AS upi_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method NOT IN ('cash', 'upi') THEN {2} ELSE 0 END), 0) AS "
      "other_minor, "
      "COALESCE(SUM(CASE WHEN {3} THEN {2} ELSE 0 END), 0) AS refunded_minor "
      "FROM orders o LEFT JOIN payments p ON p.order_id = o.id "
      "WHERE o.trashed_at IS NULL AND (({0} AND o.status <> 'cancelled') OR EXISTS (SELECT 1 FROM payments q "
      "WHERE q.order_id = o.id AND ({4} OR {5}))) "
      "GROUP BY o.id, o.order_number, o.received_at, o.status, o.subtotal, o.discount_amount, o.total_amount "
      "ORDER BY o.order_number COLLATE NOCASE, o.id",
      in_day("o.received_at"), in_day("p.recorded_at"), paise, in_day("p.voided_at"), in_day("q.recorded_at"),
      in_day("q.voided_at"));
  DailyReport report;
  auto rows = connection.query(sql, midnight, midnight + 86'400);
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
  // not compile in a function that returns one.
  EXPECT_TRUE(rows) << rows.error();
  while (rows && rows->step().value_or(false)) {
    DailyReportRow row;
    row.bill_number = *rows->text("bill_number");
    row.billed_minor = *rows->integer("billed_minor");
    row.cash_minor = *rows->integer("cash_minor");
    row.upi_minor = *rows->integer("upi_minor");
    row.other_minor = *rows->integer("other_minor");
    row.refunded_minor = *rows->integer("refunded_minor");
    // A payment taken and voided on the same day is in both sums: 500.00 in cash gives 50,000 -
    // 50,000 = 0 net.
    row.net_minor = row.cash_minor + row.upi_minor + row.other_minor - row.refunded_minor;
    report.rows.push_back(row);
  }
  return report;
}

// The summary's four payment statements as first written: the payments recorded in the range and those
// voided in it, each by method and staff and each by kind.
PaymentFigures earlier_payment_figures(storage::Connection& connection, const Scope& scope) {
  PaymentFigures figures;
  for (bool voiding : {false, true}) {
    const std::string where = scope.payment_where(voiding ? "p.voided_at" : "p.recorded_at");
    // The statement has no ORDER BY, yet the tests compare the vectors element by element, so the
    // order in which SQLite returns the groups is part of what must match.
    auto rows = scoped(connection,
                       "SELECT p.method AS method, p.recorded_by AS staff, COUNT(*) AS n, "
                       "COALESCE(SUM(CAST(ROUND(p.amount * 100) AS INTEGER)), 0) AS amount "
                       "FROM payments p JOIN orders o ON o.id = p.order_id WHERE " +
                           where + " GROUP BY p.method, p.recorded_by",
                       scope);
    EXPECT_TRUE(rows) << rows.error();
    while (rows && rows->step().value_or(false)) {
      (voiding ? figures.voided : figures.taken)
          .push_back(MoneyRow{*rows->text("method"), *rows->text("staff"), *rows->integer("n"),
                              *rows->integer("amount")});
    }
    auto kinds = scoped(connection,
                        "SELECT p.kind AS kind, COALESCE(SUM(CAST(ROUND(p.amount * 100) AS INTEGER)), 0) AS "
                        "amount FROM payments p JOIN orders o ON o.id = p.order_id WHERE " +
                            where + " GROUP BY p.kind",
                        scope);
    EXPECT_TRUE(kinds) << kinds.error();
    while (kinds && kinds->step().value_or(false)) {
      // Every kind other than advance goes to the balance side, which is why the sums are added to
      // and not assigned: several groups may land in the same one.
      const bool advance = *kinds->text("kind") == "advance";
      std::int64_t& sum = voiding
                              ? (advance ? figures.advance_refunded_minor : figures.balance_refunded_minor)
                              : (advance ? figures.advance_collected_minor : figures.balance_collected_minor);
      sum += *kinds->integer("amount");
    }
  }
  return figures;
}

// The cancellations of the range as first counted: the latest cancellation row of every order.
std::pair<std::int64_t, std::int64_t> earlier_cancelled_in_window(storage::Connection& connection,
                                                                  const Scope& scope) {
  // The inner query gives each order one cancellation time: its latest audit row, or updated_at
  // when the left join finds none. The range is applied outside, on that time, so an order with
  // audit rows on 4 and 6 March counts on the 6th and not on the 4th. Grouping the audit rows
  // first keeps an order with several of them from being counted more than once.
  auto row =
      scoped(connection,
             fmt::format("SELECT COUNT(*) AS n, COALESCE(SUM(net), 0) AS amount FROM (SELECT "
                         "CAST(ROUND(o.total_amount * 100) AS INTEGER) AS net, COALESCE(c.at, "
                         "o.updated_at) AS cancelled_at FROM orders o LEFT JOIN (SELECT entity_id, "
                         "MAX(created_at) AS at FROM counter_audit WHERE action = 'order_cancelled' AND "
                         "entity_type = 'order' GROUP BY entity_id) c ON c.entity_id = o.id WHERE {}) "
                         "WHERE CAST(strftime('%s', cancelled_at) AS INTEGER) >= {} AND "
                         "CAST(strftime('%s', cancelled_at) AS INTEGER) < {}",
                         scope.cancelled_where(), scope.from_epoch(), scope.to_epoch()),
             scope);
  EXPECT_TRUE(row) << row.error();
  // An aggregate without GROUP BY gives one row even when nothing matches, so no row means a
  // failure. A count of -1 cannot come from COUNT(*), so this pair is not mistaken for an empty
  // range, which is {0, 0}.
  if (!row || !row->step().value_or(false)) return {-1, -1};
  return {*row->integer("n"), *row->integer("amount")};
}

// The services of the range as first read: every line joined to its order.
std::vector<ServiceBreakdown> earlier_services(storage::Connection& connection, const Scope& scope) {
  // Lines of other service types add to the amount but give 0 pieces, and the cast drops any
  // fraction of a quantity. The amount is line_total_minor where it is set and otherwise
  // line_total rounded to paise: a NULL with 45.50 gives 4,550.
  auto rows = scoped(
      connection,
      "SELECT oi.service_name AS service, COALESCE(SUM(CASE WHEN oi.service_type IN ('piece', 'combined') "
      "THEN CAST(oi.quantity AS INTEGER) ELSE 0 END), 0) AS pieces, "
      "COALESCE(SUM(COALESCE(oi.line_total_minor, "
      "CAST(ROUND(oi.line_total * 100) AS INTEGER))), 0) AS amount FROM order_items oi JOIN orders o ON o.id "
      "= "
      "oi.order_id WHERE " +
          scope.order_where() + " GROUP BY oi.service_name",
      scope);
  EXPECT_TRUE(rows) << rows.error();
  std::vector<ServiceBreakdown> out;
  while (rows && rows->step().value_or(false)) {
    out.push_back(
        ServiceBreakdown{*rows->text("service"), *rows->integer("pieces"), *rows->integer("amount")});
  }
  return out;
}

// Sorts by name, then pieces, then amount, because service_breakdown gives its rows in no fixed
// order.
std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> by_name(
    const std::vector<ServiceBreakdown>& rows) {
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> out;
  for (const ServiceBreakdown& row : rows) out.emplace_back(row.service, row.pieces, row.amount_minor);
  std::sort(out.begin(), out.end());
  return out;
}

// The scopes the side-by-side checks run over: whole shop days, a month to date, ranges that end inside a
// day, the minute after the day, and every filter; and the scope without a range.
std::vector<std::pair<std::string, Scope>> scopes() {
  struct Case {
    std::string name;
    SalesFilter filter;
  };
  auto day = [](std::string from, std::string to) {
    SalesFilter filter;
    filter.from = std::move(from);
    filter.to = std::move(to);
    return filter;
  };
  // The order matters: the first entry is used as the shop day, and the first seven, which differ
  // only in their ranges, are picked by position for the shared pass. A new range belongs among
  // them, together with a change of that 7; a case with another filter goes after them.
  std::vector<Case> cases = {
      {"the shop day", day("2026-03-05T00:00", "2026-03-06T00:00")},
      {"the day before", day("2026-03-04T00:00", "2026-03-05T00:00")},
      {"the month to date", day("2026-03-01T00:00", "2026-03-06T00:00")},
      {"the last months", day("2026-01-01T00:00", "2026-04-01T00:00")},
      {"inside the day", day("2026-03-05T09:30", "2026-03-05T17:31")},
      {"the minute after the day", day("2026-03-06T00:00", "2026-03-06T00:01")},
      {"the last minute of the day", day("2026-03-05T23:59", "2026-03-06T00:00")},
  };
  const SalesFilter base = day("2026-02-01T00:00", "2026-03-06T00:00");
  auto with = [&](std::string name, auto change) {
    SalesFilter filter = base;
    change(filter);
    cases.push_back({std::move(name), std::move(filter)});
  };
  with("staff", [](SalesFilter& f) { f.staff_id = std::string(testing::kAwkwardStaffId); });
  with("methods", [](SalesFilter& f) { f.payment_methods = {"cash", "upi"}; });
  with("cancelled status", [](SalesFilter& f) { f.statuses = {"cancelled"}; });
  with("other statuses", [](SalesFilter& f) { f.statuses = {"ready", "collected"}; });
  with("bill number search", [](SalesFilter& f) { f.search = "b-000"; });
  with("phone search", [](SalesFilter& f) { f.search = "91234 56780"; });
  with("discounted", [](SalesFilter& f) { f.discounted_only = true; });
  with("cancelled included", [](SalesFilter& f) { f.include_cancelled = true; });
  std::vector<std::pair<std::string, Scope>> out;
  for (const Case& c : cases) out.emplace_back(c.name, *Scope::parse(c.filter));
  out.emplace_back("no range", Scope::everything());
  return out;
}

// Every row of a statement without parameters, each value with its storage class; `skip` names a column
// left out.
std::vector<std::vector<std::string>> rows_of(storage::Connection& connection, const std::string& sql,
                                              std::string_view skip = "") {
  std::vector<std::vector<std::string>> rows;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error();
  while (statement && statement->step().value_or(false)) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < statement->column_count(); ++i) {
      const std::string name = statement->column_name(i);
      if (name == skip) continue;
      // The storage class is part of the text so that an integer 0, a real 0 and a NULL stay
      // different: "n integer 0", "n real 0.000000" and "n null". The column name is there too, so
      // a renamed or moved column also shows. Reals are compared to six decimals, as
      // std::to_string writes them.
      switch (statement->column_type(i)) {
        case storage::ValueType::kNull:
          row.push_back(name + " null");
          break;
        case storage::ValueType::kInteger:
          row.push_back(name + " integer " + std::to_string(statement->integer_at(i)));
          break;
        case storage::ValueType::kReal:
          row.push_back(name + " real " + std::to_string(statement->real_at(i)));
          break;
        default:
          row.push_back(name + " text " + statement->text_at(i));
      }
    }
  }
  return rows;
}

constexpr std::string_view kTotal = "CAST(ROUND(o.total_amount * 100) AS INTEGER)";
// Voided payments are left out. SUM over no rows is NULL, and without the COALESCE an unpaid
// order's balance would be NULL and drop out of the bal > 0 test.
constexpr std::string_view kPaid =
    "COALESCE((SELECT SUM(CAST(ROUND(lp.amount * 100) AS INTEGER)) FROM payments lp WHERE lp.order_id = o.id "
    "AND lp.voided_at IS NULL), 0)";
constexpr std::string_view kPieceCount = "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id = o.id)";
constexpr std::string_view kHasPieces = "EXISTS (SELECT 1 FROM order_pieces op WHERE op.order_id = o.id)";

// The dashboard's money owed as first read: every order that is neither cancelled nor collected.
std::string earlier_receivable_sql() {
  // The balance is taken per order before summing, so an overpaid order does not reduce what the
  // others owe: totals of 100.00 and 50.00 with 30.00 and 70.00 paid give 7,000 and -2,000, and
  // only the first counts, so n = 1 and minor = 7,000. An order without pieces is left out.
  return fmt::format(
      "SELECT COUNT(*) AS n, COALESCE(SUM(bal), 0) AS minor FROM (SELECT {} - {} AS bal FROM orders o WHERE "
      "o.trashed_at IS NULL AND o.status NOT IN ('cancelled', 'collected') AND {}) WHERE bal > 0",
      kTotal, kPaid, kHasPieces);
}

// An attention list as first read: a count and the rows, each over every status change ever recorded.
std::pair<std::string, std::string> earlier_attention_sql(std::int64_t now, bool ready) {
  const std::string join =
      ready ? "LEFT JOIN (SELECT entity_id, MAX(created_at) AS at FROM counter_audit WHERE action = "
              "'order_status_changed' AND entity_type = 'order' GROUP BY entity_id) rs ON rs.entity_id = o.id"
            : "";
  const std::string statuses =
      ready ? "'ready'" : "'received','washing','drying','ironing','quality_check','packing'";
  const std::string since = ready ? "COALESCE(rs.at, o.updated_at)" : "o.received_at";
  // 172,800 seconds are 48 hours; with <= an order whose last status change is exactly that old is
  // already listed.
  const std::string extra =
      ready ? fmt::format("AND CAST(strftime('%s', COALESCE(rs.at, o.updated_at)) AS INTEGER) <= {}",
                          now - 172'800)
            : "";
  // The in-process list puts orders without an expected time last, where SQLite would otherwise
  // sort NULL first. The id settles equal times; without it the LIMIT could cut a different set of
  // orders when the query plan changes.
  const std::string order = ready ? "CAST(strftime('%s', COALESCE(rs.at, o.updated_at)) AS INTEGER) ASC, o.id"
                                  : "CASE WHEN o.expected_ready_at IS NULL THEN 1 ELSE 0 END, "
                                    "CAST(strftime('%s', o.expected_ready_at) AS INTEGER) ASC, o.id";
  const std::string from =
      fmt::format("FROM orders o {} WHERE o.trashed_at IS NULL AND o.status IN ({}) AND {} {}", join,
                  statuses, kHasPieces, extra);
  // Both statements are built on the same FROM and WHERE, so the count covers all matching orders
  // while the rows stop at 20.
  return {"SELECT COUNT(*) " + from,
          fmt::format(
              "SELECT o.id, o.order_number, o.customer_name, o.customer_phone, o.status, "
              "o.expected_ready_at, {} AS since_at, {} AS t, {} AS paid, {} AS pc {} ORDER BY {} LIMIT 20",
              since, kTotal, kPaid, kPieceCount, from, order)};
}

struct SideBySideTest : ::testing::Test {
  SideBySideTest() {
    // The counter member is built before this body runs, so the clock is set after it and before
    // the awkward rows are filled in.
    core::set_now_for_testing(testing::kAwkwardNow);
    testing::fill_awkward_shop(counter);
  }
  storage::PooledConnection connection() {
    auto lease = (*counter.state().reader_pool())->acquire();
    EXPECT_TRUE(lease) << lease.error();
    return std::move(*lease);
  }

  testing::CounterFixture counter;
};

core::Instant at(std::string_view text) {
  return *core::parse_timestamp(text);
}

TEST_F(SideBySideTest, DailyReportKeepsItsRowsOnEveryDay) {
  storage::PooledConnection lease = connection();
  // The shop day of the awkward rows at its first and last second, the days around it, and quiet days.
  for (std::string_view instant :
       {"2026-03-05T12:00:00Z", "2026-03-04T18:30:00Z", "2026-03-05T18:29:59Z", "2026-03-04T18:29:59Z",
        "2026-03-05T18:30:00Z", "2026-03-03T06:00:00Z", "2026-03-01T06:00:00Z", "2026-02-28T06:00:00Z",
        "2026-02-20T06:00:00Z", "2025-06-01T06:00:00Z"}) {
    SCOPED_TRACE(instant);
    const DailyReport earlier = earlier_daily_report(*lease, at(instant));
    auto now = daily_report_inner(*lease, at(instant));
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(now->rows, earlier.rows);
  }
  // The comparison means something only if the day has rows of every kind.
  const DailyReport day = earlier_daily_report(*lease, testing::kAwkwardNow);
  // This counts rows of the earlier statement, so it guards the shop's data: two empty reports
  // would also be equal.
  EXPECT_GE(day.rows.size(), 8u);
}

TEST_F(SideBySideTest, SummaryPaymentsCancellationsAndServicesKeepTheirFigures) {
  storage::PooledConnection lease = connection();
  for (const auto& [name, scope] : scopes()) {
    SCOPED_TRACE(name);
    const PaymentFigures earlier = earlier_payment_figures(*lease, scope);
    auto figures = payment_figures(*lease, scope);
    ASSERT_TRUE(figures) << figures.error();
    EXPECT_EQ(figures->taken, earlier.taken);
    EXPECT_EQ(figures->voided, earlier.voided);
    EXPECT_EQ(figures->advance_collected_minor, earlier.advance_collected_minor);
    EXPECT_EQ(figures->balance_collected_minor, earlier.balance_collected_minor);
    EXPECT_EQ(figures->advance_refunded_minor, earlier.advance_refunded_minor);
    EXPECT_EQ(figures->balance_refunded_minor, earlier.balance_refunded_minor);

    if (scope.has_range()) {
      auto cancelled = cancelled_in_window(*lease, scope);
      ASSERT_TRUE(cancelled) << cancelled.error();
      EXPECT_EQ(*cancelled, earlier_cancelled_in_window(*lease, scope));
    }

    auto services = service_breakdown(*lease, scope);
    ASSERT_TRUE(services) << services.error();
    EXPECT_EQ(by_name(*services), by_name(earlier_services(*lease, scope)));
  }
  // Several scopes at once: those that differ only in their ranges share one pass, the others are read one
  // by one; each must give its own figures.
  const std::vector<std::pair<std::string, Scope>> all = scopes();
  std::vector<Scope> ranges;
  std::vector<Scope> mixed;
  for (const auto& [name, scope] : all) {
    mixed.push_back(scope);
    // Takes the first seven scopes by position, from the shop day to the last minute of the day.
    // mixed gets all 16: seven ranges, eight filters and the one without a range.
    if (ranges.size() < 7) ranges.push_back(scope);
  }
  for (const std::vector<Scope>* set : {&ranges, &mixed}) {
    auto figures = payment_figures(*lease, std::span<const Scope>(*set));
    auto cancelled = cancelled_in_windows(*lease, std::span<const Scope>(*set));
    ASSERT_TRUE(figures && cancelled);
    for (std::size_t i = 0; i < set->size(); ++i) {
      SCOPED_TRACE(i);
      const Scope& scope = (*set)[i];
      const PaymentFigures earlier = earlier_payment_figures(*lease, scope);
      EXPECT_EQ((*figures)[i].taken, earlier.taken);
      EXPECT_EQ((*figures)[i].voided, earlier.voided);
      EXPECT_EQ((*figures)[i].advance_collected_minor, earlier.advance_collected_minor);
      EXPECT_EQ((*figures)[i].balance_refunded_minor, earlier.balance_refunded_minor);
      if (scope.has_range()) {
        EXPECT_EQ((*cancelled)[i], earlier_cancelled_in_window(*lease, scope));
      }
    }
  }

  // The shop day holds money taken and voided, of both kinds, and a cancellation by each of its rules.
  const Scope day = scopes().front().second;
  const PaymentFigures figures = earlier_payment_figures(*lease, day);
  EXPECT_GE(figures.taken.size(), 5u);
  EXPECT_GE(figures.voided.size(), 2u);
  EXPECT_GT(figures.advance_collected_minor, 0);
  EXPECT_GT(figures.balance_refunded_minor, 0);
  EXPECT_EQ(earlier_cancelled_in_window(*lease, day).first, 2);
}

TEST_F(SideBySideTest, DashboardListsAndMoneyOwedKeepTheirRows) {
  // More orders in process and ready than a list shows, so its count is more than its rows.
  for (int i = 1; i <= 44; ++i) {
    const std::string id = fmt::format("x{:02}", i);
    // Even numbers are ready and odd ones washing, 22 of each, so both lists pass their limit of
    // 20.
    const bool ready = i % 2 == 0;
    // Every third order has no expected time, to reach the ordering that puts NULL last. The
    // others share one expected time, and the ready orders are updated on 1 or 3 March, 11 on
    // each, so many ties are left to the id. No payments are added, so the 44 totals, 10.00 to
    // 440.00, add 990,000 paise to the money owed.
    counter.execute(
        "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
        "expected_ready_at,status,total_amount,created_by,created_at,updated_at,origin_device_id) VALUES(?,?,"
        "'Extra','9000000009','piece',?,?,?,?,?,?,?,'test')",
        id, "X-" + id, fmt::format("2026-02-{:02}T05:00:00Z", 1 + i % 28),
        i % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>("2026-03-05T12:00:00Z"),
        ready ? "ready" : "washing", 10.0 * i, counter.admin_id(), "2026-02-01T00:00:00Z",
        fmt::format("2026-03-0{}T12:00:00Z", 1 + i % 4));
    counter.execute(
        "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
        "created_at) VALUES(?,?,'Shirt','Wash','piece',1,0,0,'2026-02-01T00:00:00Z')",
        "l-" + id, id);
    // Without a piece the order would fail kHasPieces and appear neither in a list nor in the
    // money owed.
    counter.execute(
        "INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,"
        "position,total,created_at) VALUES(?,?,?,?,'Shirt','Wash',1,1,'2026-02-01T00:00:00Z')",
        "p-" + id, "t-" + id, id, "l-" + id);
  }
  storage::PooledConnection lease = connection();
  {
    auto owed = receivable(*lease);
    ASSERT_TRUE(owed) << owed.error();
    const auto earlier = rows_of(*lease, earlier_receivable_sql());
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0], (std::vector<std::string>{"n integer " + std::to_string(owed->orders),
                                                    "minor integer " + std::to_string(owed->minor)}));
  }
  const std::int64_t now = floor<seconds>(testing::kAwkwardNow).time_since_epoch().count();
  // Now, a second either side of the 48 hours of two ready orders, and long before and after.
  for (std::int64_t at : {now, now - 1, now + 1, now - 7 * 86'400, now + 30 * 86'400}) {
    for (bool ready : {true, false}) {
      SCOPED_TRACE(fmt::format("at {} ready {}", at, ready));
      const auto [count_sql, rows_sql] = earlier_attention_sql(at, ready);
      const auto earlier_rows = rows_of(*lease, rows_sql);
      // The rewritten statement carries a total column that the earlier rows lack, so it is
      // skipped by name; the total is checked below against the earlier count.
      const auto rows = rows_of(*lease, attention_sql(at, ready), "total");
      EXPECT_EQ(rows, earlier_rows);
      auto count = lease->prepare(count_sql);
      ASSERT_TRUE(count && *count->step());
      auto list = attention(*lease, at, ready);
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(list->total, count->integer_at(0));
      EXPECT_EQ(list->orders.size(), earlier_rows.size());
    }
  }
  // Thirty days on, all 22 added ready orders are past the 48 hours. No audit row is inserted for
  // them, so their age is read from updated_at.
  auto ready = attention(*lease, now + 30 * 86'400, true);
  auto in_process = attention(*lease, now, false);
  ASSERT_TRUE(ready && in_process);
  // These keep the limit of 20 in play: if fewer orders matched, a total taken from the listed
  // rows would pass as well.
  EXPECT_GT(ready->total, 20);
  EXPECT_GT(in_process->total, 20);
}

}  // namespace
}  // namespace wexlo::insights
