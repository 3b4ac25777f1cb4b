// What the reports cost on five busy years: the dashboard, a year's sales summary and daily graph, a page of
// each sales list and the daily report. Each runs beside the very statements it ran, captured from SQLite
// with their bound values and replayed bare on the same connection, so the ratio is the reports' own
// overhead; and each reports its time in bare full scans of order_items timed in the same run
// ("order_items_scans", beside the OrderItemsFullScan figure). Goals: the dashboard below 2 scans, the daily
// report below 1. Reports read on the read-only pool, so none of them holds up the counter's writes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/five_year_db.h"
#include "bench/order_items_scan.h"
#include "core/clock.h"
#include "insights/daily_report.h"
#include "insights/dashboard.h"
#include "insights/sales_graph.h"
#include "insights/sales_lists.h"
#include "insights/sales_summary.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

template <class T>
T check(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::abort();
  }
  return std::move(*result);
}

void check(const Result<void>& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::abort();
  }
}

struct Shop {
  testing::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<storage::DatabaseState> state;
  staff::CounterSession session;

  Shop() {
    file = bench::copy_five_year_database(dir.path());
    state = std::make_unique<storage::DatabaseState>(storage::DatabaseState::open(file));
    if (!state->usable()) {
      std::fprintf(stderr, "five-year database: %s\n", std::string(state->unusable_reason()).c_str());
      std::abort();
    }
    check(session.set(staff::SessionActor{std::string(bench::kFiveYearAdminId), "admin"}), "sign in");
    core::set_now_for_testing(bench::kFiveYearNow);
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

insights::SalesFilter last_year() {
  insights::SalesFilter filter;
  filter.from = "2026-01-01T00:00";
  filter.to = "2027-01-01T00:00";
  return filter;
}

// Traces the statements run on one connection into `captured`, with their bound values written in.
void trace_into(sqlite3* db, std::vector<std::string>* captured) {
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) -> int {
        if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(sql);
          sqlite3_free(sql);
        }
        return 0;
      },
      captured);
}

// The statements a report runs, with their bound values written in: every connection it could take (the
// writer and each one of the read-only pool) is traced while it runs.
std::vector<std::string> statements_of(const std::function<void()>& report) {
  std::vector<std::string> captured;
  std::vector<storage::PooledConnection> leases;
  leases.push_back(check(check(shop().state->writer_pool(), "pool")->acquire(), "acquire"));
  auto readers = check(shop().state->reader_pool(), "pool");
  for (int i = 0; i < 4; ++i) leases.push_back(check(readers->acquire(), "acquire"));
  std::vector<sqlite3*> handles;
  for (storage::PooledConnection& lease : leases) {
    handles.push_back(lease->handle());
    trace_into(handles.back(), &captured);
  }
  leases.clear();  // back to their pools, still traced
  report();
  for (sqlite3* db : handles) sqlite3_trace_v2(db, 0, nullptr, nullptr);
  return captured;
}

void run_bare(const std::vector<std::string>& statements) {
  auto pool = check(shop().state->writer_pool(), "pool");
  auto lease = check(pool->acquire(), "acquire");
  for (const std::string& sql : statements) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(lease->handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        benchmark::DoNotOptimize(sqlite3_column_value(statement, i));
    }
    sqlite3_finalize(statement);
  }
}

// Registers the report and its bare statements as a pair of benchmarks.
void pair(const char* name, std::function<void()> report) {
  benchmark::RegisterBenchmark(name,
                               [report](benchmark::State& state) {
                                 shop();  // the copy and its opening are not part of any report
                                 bench::InScans scans(shop().file);
                                 for (auto _ : state) report();
                                 scans.report(state);
                               })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3);
  benchmark::RegisterBenchmark((std::string(name) + "/bare_sql").c_str(), [report](benchmark::State& state) {
    const std::vector<std::string> statements = statements_of(report);
    state.counters["statements"] = static_cast<double>(statements.size());
    for (auto _ : state) run_bare(statements);
  })->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("OrderItemsFullScan", [](benchmark::State& state) {
    bench::run_order_items_scan(state, shop().file);
  })->Unit(benchmark::kMillisecond);
  pair("Dashboard", [] {
    check(insights::dashboard_overview(*shop().state, shop().session, core::now_utc()), "dashboard");
  });
  pair("SalesSummaryOneYear",
       [] { check(insights::sales_summary(*shop().state, shop().session, last_year()), "summary"); });
  pair("SalesSeriesOneYearDaily",
       [] { check(insights::sales_series(*shop().state, shop().session, last_year(), "day"), "series"); });
  pair("SalesOrdersPageOneYear",
       [] { check(insights::sales_orders(*shop().state, shop().session, last_year(), 0, 25), "orders"); });
  pair("SalesTransactionsPageOneYear", [] {
    check(insights::sales_transactions(*shop().state, shop().session, last_year(), 0, 25), "transactions");
  });
  pair("DailyReport", [] {
    check(insights::daily_report_at(*shop().state, shop().session, core::now_utc()), "daily report");
  });
  return true;
}();

}  // namespace
