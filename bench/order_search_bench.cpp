// Order search and the work-queue counts on the five-year database: `counter_search_orders` for a tag id, a
// bill number, a phone fragment and a name fragment, and `counter_order_queue_counts`, each through the
// command table beside the same plain statement prepared, bound and stepped bare on a plain connection to the
// same file, and the list that the orders screen opens with (empty query, every order; also its 201st page,
// the collected orders and today's orders). Each benchmark also
// reports the 95th percentile of its iterations as `p95_ms`. The program runs with its memory index built
// (BM_MemoryIndex reports its size, `index_mb`, and how long its build took, `build_s`, beside the program's
// own start-up work on the file).
//
// Two references beside them: one bare scan of the orders' three searched texts (BM_FloorOrdersScan), which
// any exact search without the index must make, and one bare full scan of order_items (BM_FloorOrderLines),
// which reading an order's lines makes without the index. Goals: a tag id and a bill number below 0.25 of
// the order_items scan at the 95th percentile; the other searches no slower than the orders scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/clock.h"
#include "core/json.h"
#include "lifecycle/order_search.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

using bench::drain;
using bench::report_p95;
using bench::round_trip;

// One private copy of the five-year shop, opened by the program and signed in, for the whole program run.
struct Shop {
  testing::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<commands::App> app;
  std::string error;
  // A real tag id and bill number of the data set, chosen from its last shop day.
  std::string tag_id;
  std::string bill_number;
  std::string order_id;

  Shop() {
    file = bench::copy_five_year_database(dir.path());
    core::set_now_for_testing(bench::kFiveYearNow);
    auto started = bench::start_signed_in_on_five_years(file);
    if (!started) {
      error = started.error();
      return;
    }
    app = std::move(*started);
    auto connection = bare_connection();
    if (!connection) {
      error = connection.error();
      return;
    }
    auto row = connection->query(
        "SELECT p.short_id,o.order_number,o.id FROM orders o JOIN order_pieces p ON p.order_id=o.id WHERE "
        "o.trashed_at IS NULL ORDER BY o.received_at DESC LIMIT 1 OFFSET 5000");
    if (!row || !row->step().value_or(false)) {
      error = "no order to look for";
      return;
    }
    tag_id = row->text_at(0);
    bill_number = row->text_at(1);
    order_id = row->text_at(2);
  }

  Result<storage::Connection> bare_connection() const {
    return storage::Connection::open(file, storage::OpenOptions{.read_only = true});
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

using Clock = std::chrono::steady_clock;

void run_search(benchmark::State& state, const std::string& query, int offset = 0,
                const std::optional<std::string>& filter = std::nullopt) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  json::Json request{{"query", query}, {"offset", offset}, {"limit", 50}};
  if (filter) request["filter"] = *filter;
  const std::string args = json::write(request);
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto reply = round_trip(s.app->commands(), "counter_search_orders", args);
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  report_p95(state, millis);
}

// A statement prepared, bound by `bind` and stepped to its end on a plain connection.
template <class Bind>
void run_statement(benchmark::State& state, const std::string& sql, Bind bind) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  auto connection = s.bare_connection();
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto done = [&]() -> Result<void> {
      storage::Statement statement = TRY(connection->prepare(sql));
      TRY(bind(statement));
      return drain(statement);
    }();
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
  report_p95(state, millis);
}

// The same statement the command runs, bare.
void run_bare(benchmark::State& state, const std::string& sql, const std::string& query, bool paged) {
  run_statement(state, sql, [&](storage::Statement& statement) -> Result<void> {
    TRY(lifecycle::bind_scope(statement, lifecycle::ListScope::make(query, core::now_utc())));
    if (paged) {
      TRY(statement.bind(9, std::int64_t{50}));
      TRY(statement.bind(10, std::int64_t{0}));
    }
    return {};
  });
}

const std::string& search_sql() {
  static const std::string sql = lifecycle::search_sql(lifecycle::OrderFilter{});
  return sql;
}

void BM_SearchTagId(benchmark::State& state) {
  run_search(state, shop().tag_id);
}
void BM_SearchTagIdBare(benchmark::State& state) {
  run_bare(state, search_sql(), shop().tag_id, true);
}
void BM_SearchBillNumber(benchmark::State& state) {
  run_search(state, shop().bill_number);
}
void BM_SearchBillNumberBare(benchmark::State& state) {
  run_bare(state, search_sql(), shop().bill_number, true);
}
void BM_SearchPhoneFragment(benchmark::State& state) {
  run_search(state, "98765");
}
void BM_SearchPhoneFragmentBare(benchmark::State& state) {
  run_bare(state, search_sql(), "98765", true);
}
void BM_SearchNameFragment(benchmark::State& state) {
  run_search(state, "meer");
}
void BM_SearchNameFragmentBare(benchmark::State& state) {
  run_bare(state, search_sql(), "meer", true);
}

void BM_ListAllOrders(benchmark::State& state) {
  run_search(state, "");
}
void BM_ListAllOrdersBare(benchmark::State& state) {
  run_bare(state, search_sql(), "", true);
}
// Further pages of the same list, the collected orders and the last shop day's orders, each newest first.
void BM_ListAllOrdersPage200(benchmark::State& state) {
  run_search(state, "", 200 * 50);
}
void BM_ListCollectedOrders(benchmark::State& state) {
  run_search(state, "", 0, "collected");
}
void BM_ListTodaysOrders(benchmark::State& state) {
  run_search(state, "", 0, "today");
}

// The orders a tag id can match besides its own: the three patterns over every order outside the trash.
void BM_FloorOrdersScan(benchmark::State& state) {
  run_statement(
      state,
      "SELECT o.id FROM orders o WHERE (o.order_number LIKE ?1 ESCAPE '\\' OR o.customer_phone LIKE ?2 "
      "ESCAPE '\\' OR o.customer_name LIKE ?1 ESCAPE '\\') AND o.trashed_at IS NULL",
      [](storage::Statement& statement) -> Result<void> {
        const auto scope = lifecycle::ListScope::make(shop().tag_id, core::now_utc());
        TRY(statement.bind(1, scope.name_pattern));
        return statement.bind(2, scope.phone_pattern);
      });
}
// One order's bill lines: the bare full scan of order_items that every order figure is set beside.
void BM_FloorOrderLines(benchmark::State& state) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  bench::run_order_items_scan(state, s.file, s.order_id);
}

// The memory index of the running program: its bytes, and how long its build in the background took.
void BM_MemoryIndex(benchmark::State& state) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.app->database().memory_index()->memory_bytes());
  state.counters["index_mb"] =
      static_cast<double>(s.app->database().memory_index()->memory_bytes()) / (1024.0 * 1024.0);
  state.counters["build_s"] =
      std::chrono::duration<double>(s.app->database().memory_index()->last_build_time()).count();
}

void BM_QueueCounts(benchmark::State& state) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto reply = round_trip(s.app->commands(), "counter_order_queue_counts", "{}");
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
  }
  report_p95(state, millis);
}
void BM_QueueCountsBare(benchmark::State& state) {
  run_bare(state, lifecycle::queue_counts_sql(), "", false);
}

BENCHMARK(BM_SearchTagId)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchTagIdBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchBillNumber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchBillNumberBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPhoneFragment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPhoneFragmentBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNameFragment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNameFragmentBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAllOrders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAllOrdersBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAllOrdersPage200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListCollectedOrders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListTodaysOrders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOrdersScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOrderLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryIndex)->Iterations(1);
BENCHMARK(BM_QueueCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueueCountsBare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
