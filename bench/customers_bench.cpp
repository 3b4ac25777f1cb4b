// `list_customers` on the five-year shop's customers, one page of 101 rows for each sort with its answer
// written as JSON, beside the same list statement prepared, bound and stepped bare on the same pool, and in
// bare full scans of order_items timed in the same run ("order_items_scans", beside the OrderItemsFullScan
// figure). Goals: the command within 1.5 times its bare statement, and below 1 scan for every sort.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/five_year_db.h"
#include "bench/order_items_scan.h"
#include "core/clock.h"
#include "core/json.h"
#include "office/customer_list.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

constexpr const char* kSortWords[] = {"name", "top", "mostOrders"};

// A private copy of the five-year shop, opened as the program opens it, with its administrator signed in.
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
    if (!session.set(staff::SessionActor{std::string(bench::kFiveYearAdminId), "admin"})) std::abort();
    core::set_now_for_testing(bench::kFiveYearNow);
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

void BM_ListCustomers(benchmark::State& state) {
  const auto sort = static_cast<office::CustomerSort>(state.range(0));
  const office::CustomerListFilter filter{.sort = sort, .repeat_only = false};
  shop();  // the copy and its opening are not part of the list
  bench::InScans scans(shop().file);
  for (auto _ : state) {
    auto rows = office::list_customers(*shop().state, shop().session, "", 0, 101, filter);
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(json::write(json::encode(*rows)));
  }
  scans.report(state);
  state.SetLabel(kSortWords[state.range(0)]);
}
BENCHMARK(BM_ListCustomers)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ListCustomersBareSql(benchmark::State& state) {
  const auto sort = static_cast<office::CustomerSort>(state.range(0));
  auto pool = shop().state->reader_pool();
  if (!pool) {
    state.SkipWithError(pool.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto done = [&]() -> Result<void> {
      storage::PooledConnection lease = TRY((*pool)->acquire());
      storage::Statement rows = TRY(lease->query(office::customer_list_statement(sort, false), "", "%%", "%%",
                                                 std::int64_t{101}, std::int64_t{0}, std::int64_t{0}));
      while (TRY(rows.step())) {
        for (int i = 0; i < rows.column_count(); ++i) {
          if (rows.column_type(i) == storage::ValueType::kText) {
            benchmark::DoNotOptimize(rows.text_at(i));
          } else {
            benchmark::DoNotOptimize(rows.integer_at(i));
          }
        }
      }
      return {};
    }();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
  state.SetLabel(kSortWords[state.range(0)]);
}
BENCHMARK(BM_ListCustomersBareSql)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OrderItemsFullScan(benchmark::State& state) {
  bench::run_order_items_scan(state, shop().file);
}
BENCHMARK(BM_OrderItemsFullScan)->Unit(benchmark::kMillisecond);

}  // namespace
