// Steps the benchmarks share: one command sent through the command table and waited for, the program
// opened on a copy of the five-year shop with its owner signed in, and a bare statement stepped to its end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/json.h"
#include "core/result.h"
#include "storage/database_state.h"
#include "storage/sqlite.h"

namespace wexlo::bench {

// Sends one command and waits for its answer.
inline commands::Answer round_trip(const commands::CommandTable& table, std::string_view name,
                                   std::string_view args) {
  std::promise<commands::Answer> promise;
  auto future = promise.get_future();
  table.dispatch(name, args, [&promise](commands::Answer answer) { promise.set_value(std::move(answer)); });
  return future.get();
}

// Starts the program on `file` (a private copy of the five-year shop) and signs its owner in. Start-up work
// on a file this large (its first backup) can hold the one connection for a while; the sign-in waits for
// it rather than measure it. Then waits for the memory index that start-up builds in the background, so the
// figures are those of a program that has been running for a while.
inline Result<std::unique_ptr<commands::App>> start_signed_in_on_five_years(
    const std::filesystem::path& file) {
  std::unique_ptr<commands::App> app = commands::start_up(file, commands::ShellServices{});
  if (const auto& index = app->database().memory_index();
      !index || !index->wait_until_ready(std::chrono::minutes(30))) {
    return fail("the memory index was not built");
  }
  // The first backup, started with the program, holds the writer connection while it copies the file:
  // wait until it has given it back.
  std::shared_ptr<storage::ConnectionPool> writer = TRY(app->database().writer_pool());
  auto lease = writer->acquire();
  for (int attempt = 0; attempt < 60 && !lease; ++attempt) lease = writer->acquire();
  if (!lease) return fail(lease.error());
  lease->release();
  const std::string login = json::write(json::Json{{"userId", kFiveYearAdminId}, {"pin", kFiveYearAdminPin}});
  auto signed_in = round_trip(app->commands(), "counter_login", login);
  for (int attempt = 0;
       attempt < 20 && !signed_in && signed_in.error().find("timed out") != std::string::npos; ++attempt) {
    signed_in = round_trip(app->commands(), "counter_login", login);
  }
  if (!signed_in) return fail(signed_in.error());
  return app;
}

// After rows were written through a connection of the benchmark's own (the bare statements), the program's
// memory index is dropped and built again: lend the writer connection, where such commits are noticed, and
// wait for the new build, so the next figure is again that of a program with its index.
inline Result<void> settle_memory_index(const commands::App& app) {
  std::shared_ptr<storage::ConnectionPool> writer = TRY(app.database().writer_pool());
  TRY(writer->acquire());
  if (!app.database().memory_index()->wait_until_ready(std::chrono::minutes(30))) {
    return fail("the memory index was not built again");
  }
  return {};
}

// Steps a statement to its end, reading every column of every row as a typed value, as a command reading
// the same rows would.
inline Result<void> drain(storage::Statement& statement) {
  while (TRY(statement.step())) {
    for (int i = 0; i < statement.column_count(); ++i) {
      switch (statement.column_type(i)) {
        case storage::ValueType::kInteger:
          benchmark::DoNotOptimize(statement.integer_at(i));
          break;
        case storage::ValueType::kReal:
          benchmark::DoNotOptimize(statement.real_at(i));
          break;
        case storage::ValueType::kText:
          benchmark::DoNotOptimize(statement.text_at(i));
          break;
        default:
          break;
      }
    }
  }
  return {};
}

// Runs one statement to its end, reading every column of every row.
template <class... Params>
Result<void> read_all(storage::Connection& connection, std::string_view sql, const Params&... params) {
  storage::Statement statement = TRY(connection.query(sql, params...));
  return drain(statement);
}

// The plain reads of the saved-order view of one order, as it reads without the memory index.
inline Result<void> bare_saved_order_view(storage::Connection& c, const std::string& id) {
  TRY(read_all(
      c,
      "SELECT "
      "id,order_number,customer_name,customer_phone,received_at,expected_ready_at,total_amount,subtotal,"
      "discount_amount,status,payment_status FROM orders WHERE id=?",
      id));
  TRY(read_all(
      c, "SELECT created_at FROM counter_collection_requests WHERE order_id=? ORDER BY created_at LIMIT 1",
      id));
  TRY(read_all(c,
               "SELECT id,recorded_at,method,amount,reference_number,kind,voided_at FROM payments WHERE "
               "order_id=? ORDER BY recorded_at,id",
               id));
  TRY(read_all(
      c,
      "SELECT action,details_json,created_at FROM counter_audit WHERE entity_type='order' AND entity_id=?1 "
      "AND action IN ('order_manual_discount','order_edited','order_cancelled') ORDER BY rowid",
      id));
  TRY(read_all(
      c,
      "WITH counted AS (SELECT p.order_item_id AS item_id,COUNT(*) AS piece_count,"
      "SUM((SELECT COUNT(*) FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='collection')) AS handed_over FROM order_pieces p WHERE p.order_id=?1 GROUP BY "
      "p.order_item_id) "
      "SELECT i.id,IFNULL(i.garment_id,'') AS garment_id,IFNULL(i.service_method_id,'') AS service_id,"
      "i.item_name,i.service_name,CAST(ROUND(i.quantity) AS INTEGER) AS quantity,"
      "CAST(ROUND(i.rate*100) AS INTEGER) AS unit_minor,CAST(ROUND(i.line_total*100) AS INTEGER) AS "
      "total_minor,IFNULL(c.piece_count,0) AS piece_count,IFNULL(c.handed_over,0) AS handed_over "
      "FROM order_items i LEFT JOIN counted c ON c.item_id=i.id WHERE i.order_id=?1 ORDER BY "
      "i.created_at,i.rowid",
      id));
  TRY(read_all(
      c,
      "SELECT p.id,p.short_id,IFNULL(p.garment_id,'') AS garment_id,p.garment_snapshot,p.service_snapshot,"
      "p.position,p.total,p.tagged,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='packing') AS packing_matched,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='collection') AS collection_matched "
      "FROM order_pieces p WHERE p.order_id=? ORDER BY p.position",
      id));
  TRY(read_all(
      c,
      "SELECT j.id,j.kind,CASE WHEN j.skipped=1 THEN 'skipped' ELSE j.state END AS state,j.printer_id,"
      "j.os_job_id,j.last_error,j.order_id,o.order_number FROM print_jobs j JOIN orders o ON o.id=j.order_id "
      "WHERE j.order_id=? ORDER BY j.created_at,j.rowid",
      id));
  return {};
}

// The 95th percentile of the iterations' times, as the counter `p95_ms`.
inline void report_p95(benchmark::State& state, std::vector<double>& millis) {
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  state.counters["p95_ms"] = millis[std::min(millis.size() - 1, millis.size() * 95 / 100)];
}

// Times each iteration's `step` (wall clock) and reports their 95th percentile; a failing step ends the run
// with its error.
template <class Step>
void run_timed(benchmark::State& state, Step step) {
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Result<void> done = step();
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
  report_p95(state, millis);
}

// The reference every order figure is set beside: one bare full scan of `order_items`, which has no index on
// the order (one order's lines, looked for the plain way), on a plain connection to `file`.
inline void run_order_items_scan(benchmark::State& state, const std::filesystem::path& file,
                                 const std::string& order_id) {
  auto connection = storage::Connection::open(file, storage::OpenOptions{.read_only = true});
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  run_timed(state, [&]() -> Result<void> {
    storage::Statement statement = TRY(connection->query(
        "SELECT i.item_name FROM order_items i WHERE i.order_id=?1 ORDER BY i.created_at,i.rowid", order_id));
    return drain(statement);
  });
}

}  // namespace wexlo::bench
