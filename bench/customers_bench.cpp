// `counter_list_customers` on the five-year shop's customers, one page of 101 rows for each sort, through the
// command table, beside the same list statement prepared, bound and stepped bare on a read-only connection to
// the same file. The goal is the command within 1.5 times its bare statement.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>

#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/clock.h"
#include "core/json.h"
#include "office/customer_list.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

commands::Answer round_trip(const commands::CommandTable& table, std::string_view name,
                            std::string_view args) {
  std::promise<commands::Answer> promise;
  auto future = promise.get_future();
  table.dispatch(name, args, [&promise](commands::Answer answer) { promise.set_value(std::move(answer)); });
  return future.get();
}

// A private copy of the five-year shop with its administrator signed in.
struct Shop {
  testing::TempDir dir;
  std::filesystem::path file = bench::copy_five_year_database(dir.path());
  std::unique_ptr<commands::App> app;
  std::string error;

  Shop() {
    core::set_now_for_testing(bench::kFiveYearNow);
    app = commands::start_up(file, commands::ShellServices{});
    const json::Json login = {{"userId", bench::kFiveYearAdminId}, {"pin", bench::kFiveYearAdminPin}};
    auto signed_in = round_trip(app->commands(), "counter_login", json::write(login));
    if (!signed_in) error = signed_in.error();
  }
  ~Shop() { core::set_now_for_testing(std::nullopt); }
};

constexpr const char* kSortWords[] = {"name", "top", "mostOrders"};

void BM_ListCustomers(benchmark::State& state) {
  Shop shop;
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  const json::Json args = {{"search", ""},
                           {"offset", 0},
                           {"limit", 101},
                           {"filter", {{"sort", kSortWords[state.range(0)]}, {"repeatOnly", false}}}};
  const std::string text = json::write(args);
  for (auto _ : state) {
    auto reply = round_trip(shop.app->commands(), "counter_list_customers", text);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetLabel(kSortWords[state.range(0)]);
}
BENCHMARK(BM_ListCustomers)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ListCustomersBareSql(benchmark::State& state) {
  const auto sort = static_cast<office::CustomerSort>(state.range(0));
  auto connection =
      storage::Connection::open(bench::five_year_database(), storage::OpenOptions{.read_only = true});
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto done = [&]() -> Result<void> {
      storage::Statement rows = TRY(connection->query(office::customer_list_statement(sort), "", "%%", "%%",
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

}  // namespace
