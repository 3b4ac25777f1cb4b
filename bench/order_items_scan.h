// The bare reference that the report and customer-list benchmarks state their goals against: one full scan of
// the five-year shop's order_items (every column of every row stepped on a plain read-only connection), timed
// in the same program run, so the ratio holds on a busy or a quiet machine alike.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_steps.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::bench {

// Steps "SELECT * FROM order_items" to its end, touching every column of every row.
inline Result<void> scan_order_items(storage::Connection& connection) {
  storage::Statement statement = TRY(connection.prepare("SELECT * FROM order_items"));
  return drain(statement);
}

inline Result<storage::Connection> scan_connection(const std::filesystem::path& file) {
  return storage::Connection::open(file, storage::OpenOptions{.read_only = true});
}

// Seconds of one scan of `file`: the mean of three after one to warm the cache, measured once per program.
inline double order_items_scan_seconds(const std::filesystem::path& file) {
  static const double seconds = [&] {
    auto connection = scan_connection(file);
    if (!connection || !scan_order_items(*connection)) {
      std::fprintf(stderr, "order_items scan failed\n");
      std::abort();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) (void)scan_order_items(*connection);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 3;
  }();
  return seconds;
}

// The benchmark of the reference itself, so its figure is printed beside the others.
inline void run_order_items_scan(benchmark::State& state, const std::filesystem::path& file) {
  auto connection = scan_connection(file);
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (auto done = scan_order_items(*connection); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
}

// Adds "order_items_scans": the mean time of one iteration of the running benchmark in scans of `file`.
inline void report_in_scans(benchmark::State& state, std::chrono::steady_clock::duration elapsed,
                            const std::filesystem::path& file) {
  if (state.iterations() == 0) return;
  const double per_iteration =
      std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["order_items_scans"] = per_iteration / order_items_scan_seconds(file);
}

}  // namespace wexlo::bench
