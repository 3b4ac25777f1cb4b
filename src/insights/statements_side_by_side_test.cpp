// The report statements as they were first written, run beside the statements that replaced them on a shop
// of awkward rows: every rewrite must give exactly the same figures, row for row. The earlier statements live
// only here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/time.h"
#include "insights/daily_report.h"
#include "storage/database_state.h"
#include "support/awkward_shop.h"
#include "support/counter_fixture.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

std::string in_day(std::string_view column) {
  return fmt::format(
      "(CAST(strftime('%s', {0}) AS INTEGER) >= ?1 AND CAST(strftime('%s', {0}) AS INTEGER) < ?2)", column);
}

// The daily report's first statement: every order, each with the exact day test of its payments.
DailyReport earlier_daily_report(storage::Connection& connection, core::Instant at) {
  const sys_days day = floor<days>(at + core::kIstOffset);
  const std::int64_t midnight = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86'400 - 19'800;
  const std::string paise = "CAST(ROUND(p.amount * 100) AS INTEGER)";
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
  EXPECT_TRUE(rows) << rows.error();
  while (rows && rows->step().value_or(false)) {
    DailyReportRow row;
    row.bill_number = *rows->text("bill_number");
    row.billed_minor = *rows->integer("billed_minor");
    row.cash_minor = *rows->integer("cash_minor");
    row.upi_minor = *rows->integer("upi_minor");
    row.other_minor = *rows->integer("other_minor");
    row.refunded_minor = *rows->integer("refunded_minor");
    row.net_minor = row.cash_minor + row.upi_minor + row.other_minor - row.refunded_minor;
    report.rows.push_back(row);
  }
  return report;
}

struct SideBySideTest : ::testing::Test {
  SideBySideTest() {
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
  EXPECT_GE(day.rows.size(), 8u);
}

}  // namespace
}  // namespace wexlo::insights
