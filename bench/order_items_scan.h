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

// Seconds of one scan of `file`.
inline double timed_order_items_scan(const std::filesystem::path& file) {
  auto connection = scan_connection(file);
  if (!connection || !scan_order_items(*connection)) {  // the first scan brings the table into the cache
    std::fprintf(stderr, "order_items scan failed\n");
    std::abort();
  }
  const auto start = std::chrono::steady_clock::now();
  (void)scan_order_items(*connection);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// A benchmark's time stated in scans: one scan is timed just before the benchmark's iterations and one just
// after, and their mean is the reference, so a change in the machine's load between benchmarks does not move
// the ratio. Adds "scan_ms" (the reference) and "order_items_scans" (the mean iteration in scans).
class InScans {
 public:
  explicit InScans(std::filesystem::path file)
      : file_(std::move(file)),
        before_(timed_order_items_scan(file_)),
        start_(std::chrono::steady_clock::now()) {}

  void report(benchmark::State& state) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double scan = (before_ + timed_order_items_scan(file_)) / 2;
    state.counters["scan_ms"] = scan * 1000;
    if (state.iterations() > 0) {
      state.counters["order_items_scans"] = elapsed / static_cast<double>(state.iterations()) / scan;
    }
  }

 private:
  std::filesystem::path file_;
  double before_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace wexlo::bench
