// Nothing blocks the counter: a short read command (the catalogue, the shop settings) answered through the
// command table of the program started on the five-year shop, alone and while a long report (the dashboard,
// the daily report, the customer list by top customers) runs over and over on another thread. Each figure is
// the short read's own round trip (mean, with "p95_ms" and "max_ms"); "report_runs" counts the reports that
// ran meanwhile. Goal: beside any report, the short read stays at its figure alone, not at the report's
// length: reads run on the read-only pool, so none of them waits for another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/clock.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;
using Clock = std::chrono::steady_clock;

// One private copy of the five-year shop, opened by the program and signed in, for the whole program run.
struct Shop {
  testing::TempDir dir;
  std::unique_ptr<commands::App> app;
  std::string error;

  Shop() {
    core::set_now_for_testing(bench::kFiveYearNow);
    auto started = bench::start_signed_in_on_five_years(bench::copy_five_year_database(dir.path()));
    if (!started) {
      error = started.error();
      return;
    }
    app = std::move(*started);
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

struct Command {
  const char* label;
  const char* name;
  const char* args;
};

constexpr Command kShortReads[] = {
    {"catalogue", "counter_get_catalogue", "{}"},
    {"shop_settings", "counter_get_shop_settings", "{}"},
};

constexpr Command kReports[] = {
    {"alone", nullptr, nullptr},
    {"beside_dashboard", "counter_dashboard_overview", "{}"},
    {"beside_daily_report", "counter_daily_report", "{}"},
    {"beside_customer_list", "counter_list_customers",
     R"({"search":"","offset":0,"limit":101,"filter":{"sort":"top"}})"},
};

// The report sent again and again on a thread of its own until the loop is dropped.
class ReportLoop {
 public:
  ReportLoop(const commands::CommandTable& table, const Command& report) {
    thread_ = std::thread([this, &table, report] {
      while (!stop_) {
        started_ = true;
        auto answer = bench::round_trip(table, report.name, report.args);
        if (!answer) failure_ = answer.error();
        ++runs_;
      }
    });
    while (!started_) std::this_thread::yield();
    // The report is under way before the first short read is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ReportLoop(const ReportLoop&) = delete;
  ReportLoop& operator=(const ReportLoop&) = delete;
  ~ReportLoop() { stop(); }
  // Lets the running report finish and ends the loop.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After stop().
  int runs() const { return runs_; }
  const std::string& failure() const { return failure_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<bool> started_ = false;
  std::atomic<int> runs_ = 0;
  std::string failure_;
  std::thread thread_;
};

void run(benchmark::State& state, const Command& read, const Command& report) {
  Shop& s = shop();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::unique_ptr<ReportLoop> loop;
  if (report.name != nullptr) loop = std::make_unique<ReportLoop>(s.app->commands(), report);
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = bench::round_trip(s.app->commands(), read.name, read.args);
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
  }
  if (loop) {
    loop->stop();
    if (!loop->failure().empty()) state.SkipWithError(loop->failure().c_str());
    state.counters["report_runs"] = loop->runs();
  }
  if (!millis.empty()) {
    std::sort(millis.begin(), millis.end());
    state.counters["p95_ms"] = millis[std::min(millis.size() - 1, millis.size() * 95 / 100)];
    state.counters["max_ms"] = millis.back();
  }
}

const bool registered = [] {
  for (const Command& read : kShortReads) {
    for (const Command& report : kReports) {
      benchmark::RegisterBenchmark((std::string(read.label) + "/" + report.label).c_str(),
                                   [&read, &report](benchmark::State& state) { run(state, read, report); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
