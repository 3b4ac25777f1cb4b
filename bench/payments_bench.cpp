// Recording payments on the five-year shop database: counter_record_payment and
// counter_record_split_payment through the command table (session check, input checks, replay checks before
// and inside the transaction, balance, writes, audit, commit, then the saved-order view), each beside the
// bare SQL statements the command runs, on the same connection, without the pool, JSON or task runtime.
// The store_* figures are the same recording without the view, beside the bare statements of the write alone.
// The commands run on the runtime's threads, so their figures are wall-clock time; each also reports the 95th
// percentile of its iterations as `p95_ms`. `counter_update_order_status` (moving an order one stage on) is
// measured the same way. Every command figure is set beside one bare full scan of order_items
// (BM_OrderItemsScan), the read that has no index; goal: each p95 below 0.25 of it.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/save_dialog.h"
#include "core/time.h"
#include "payments/record_payment.h"
#include "payments/split_payment.h"
#include "payments/totals.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

// One private copy of the data set for the whole program, with the administrator signed in and a few
// thousand orders that still owe at least ten rupees: each iteration pays one paisa (a split two) on the
// next of them, so no payment ever meets the balance limit.
struct Shop {
  testing::TempDir dir;
  core::Runtime runtime;
  std::shared_ptr<storage::DatabaseState> state;
  std::shared_ptr<staff::CounterSession> session = std::make_shared<staff::CounterSession>();
  std::unique_ptr<commands::CommandTable> table;
  std::vector<std::string> orders;
  std::size_t next_order = 0;
  std::uint64_t next_key = 0;
  // Orders still at the counter, each moved one stage on per use until it is ready.
  std::vector<std::string> in_process;
  std::size_t next_in_process = 0;
  std::filesystem::path file;

  Shop() {
    core::set_now_for_testing(bench::kFiveYearNow);
    file = bench::copy_five_year_database(dir.path());
    state = std::make_shared<storage::DatabaseState>(storage::DatabaseState::open(file));
    if (!state->usable()) throw std::runtime_error(std::string(state->unusable_reason()));
    // The memory index as the running program has it (start-up builds it in the background).
    if (!state->start_memory_index(runtime.background()) ||
        !state->memory_index()->wait_until_ready(std::chrono::minutes(30))) {
      throw std::runtime_error("the memory index was not built");
    }
    (void)session->set({std::string(bench::kFiveYearAdminId), "admin"});
    commands::CommandRegistry registry;
    commands::register_all_commands(registry);
    table = commands::make_command_table(
        std::move(registry),
        commands::SharedState{state, session, std::make_shared<core::NoSaveDialog>(), &runtime});
    storage::PooledConnection lease = state->writer_pool().value()->acquire().value();
    storage::Statement statement =
        lease
            ->query(
                "SELECT id FROM orders o WHERE status<>'cancelled' AND trashed_at IS NULL AND "
                "CAST(ROUND(total_amount*100) AS INTEGER)-IFNULL((SELECT SUM(CAST(ROUND(amount*100) AS "
                "INTEGER)) "
                "FROM payments p WHERE p.order_id=o.id AND p.voided_at IS NULL),0)>=1000 "
                "ORDER BY rowid DESC LIMIT 4000")
            .value();
    while (statement.step().value()) orders.push_back(statement.text_at(0));
    if (orders.size() < 1000) throw std::runtime_error("too few orders with a balance in the data set");
    storage::Statement waiting =
        lease
            ->query(
                "SELECT id FROM orders WHERE status='received' AND trashed_at IS NULL ORDER BY rowid DESC")
            .value();
    while (waiting.step().value()) in_process.push_back(waiting.text_at(0));
    if (in_process.empty()) throw std::runtime_error("no order at the counter in the data set");
  }

  const std::string& order() { return orders[next_order++ % orders.size()]; }
  std::string key() { return "bench-payment-" + std::to_string(next_key++); }

  void command(std::string_view name, const json::Json& args) {
    std::promise<commands::Answer> promise;
    auto future = promise.get_future();
    table->dispatch(name, json::write(args),
                    [&promise](commands::Answer answer) { promise.set_value(std::move(answer)); });
    commands::Answer answer = future.get();
    if (!answer) throw std::runtime_error(answer.error());
    benchmark::DoNotOptimize(answer);
  }

  // The next order at the counter and the stage it moves to: washing, drying, ..., ready, then the next one.
  std::pair<std::string, std::string> next_move() {
    static constexpr std::string_view kStages[] = {"washing",       "drying",  "ironing",
                                                   "quality_check", "packing", "ready"};
    const std::size_t n = next_in_process++;
    const std::size_t order = n / std::size(kStages);
    if (order >= in_process.size()) throw std::runtime_error("every order at the counter is ready");
    return {in_process[order], std::string(kStages[n % std::size(kStages)])};
  }
};

// Runs `step` once per iteration and reports the 95th percentile.
template <class Step>
void timed(benchmark::State& state, Step step) {
  bench::run_timed(state, [&]() -> Result<void> {
    step();
    return {};
  });
}

Shop& shop() {
  static Shop instance;
  return instance;
}

// Steps a statement to its end, reading every column of every row as a typed value, as the program does.
void drain(storage::Statement& statement) {
  while (statement.step().value()) {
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
}

template <class... Params>
void run(storage::Connection& connection, std::string_view sql, const Params&... params) {
  storage::Statement statement = connection.query(sql, params...).value();
  drain(statement);
}

// The plain statements of the view the commands answer with (the saved-order view of order entry), as it
// reads without the memory index.
void bare_view(storage::Connection& c, const std::string& order_id) {
  run(c,
      "SELECT "
      "id,order_number,customer_name,customer_phone,received_at,expected_ready_at,total_amount,subtotal,"
      "discount_amount,status,payment_status FROM orders WHERE id=?",
      order_id);
  run(c, "SELECT created_at FROM counter_collection_requests WHERE order_id=? ORDER BY created_at LIMIT 1",
      order_id);
  run(c,
      "SELECT id,recorded_at,method,amount,reference_number,kind,voided_at FROM payments WHERE order_id=? "
      "ORDER BY recorded_at,id",
      order_id);
  run(c,
      "SELECT action,details_json,created_at FROM counter_audit WHERE entity_type='order' AND entity_id=?1 "
      "AND action IN ('order_manual_discount','order_edited','order_cancelled') ORDER BY rowid",
      order_id);
  run(c,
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
      order_id);
  run(c,
      "SELECT p.id,p.short_id,IFNULL(p.garment_id,'') AS garment_id,p.garment_snapshot,p.service_snapshot,"
      "p.position,p.total,p.tagged,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='packing') AS packing_matched,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='collection') AS collection_matched "
      "FROM order_pieces p WHERE p.order_id=? ORDER BY p.position",
      order_id);
  run(c,
      "SELECT j.id,j.kind,CASE WHEN j.skipped=1 THEN 'skipped' ELSE j.state END AS state,j.printer_id,"
      "j.os_job_id,j.last_error,j.order_id,o.order_number FROM print_jobs j JOIN orders o ON o.id=j.order_id "
      "WHERE j.order_id=? ORDER BY j.created_at,j.rowid",
      order_id);
}

// The statements that recording one payment runs, from the first replay check to the commit.
void bare_payment_write(storage::Connection& c, const std::string& order_id, const std::string& key) {
  const std::string time = core::rfc3339(core::now_utc());
  const std::string hash(64, 'a');
  run(c, "SELECT order_id,payload_hash FROM counter_payment_requests WHERE request_id=?", key);
  c.execute("BEGIN").value();
  run(c, "SELECT COUNT(*) FROM counter_split_payment_requests WHERE request_id=?", key);
  run(c, "SELECT order_id,payload_hash FROM counter_payment_requests WHERE request_id=?", key);
  run(c, "SELECT total_amount,status FROM orders WHERE id=?", order_id);
  run(c, "SELECT amount FROM payments WHERE order_id=? AND voided_at IS NULL", order_id);
  const std::string id = core::uuid_v4().value();
  c.execute(
       "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,created_at,"
       "updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
       id, order_id, 0.01, "cash", std::nullopt, time, bench::kFiveYearAdminId, time, time, "counter",
       "settlement")
      .value();
  c.execute(
       "INSERT INTO counter_payment_requests(request_id,order_id,payment_id,payload_hash,created_at) "
       "VALUES(?,?,?,?,?)",
       key, order_id, id, hash, time)
      .value();
  run(c, "SELECT total_amount FROM orders WHERE id=?", order_id);
  run(c, "SELECT amount FROM payments WHERE order_id=? AND voided_at IS NULL", order_id);
  c.execute("UPDATE orders SET payment_status=?,updated_at=? WHERE id=?", "partially_paid", time, order_id)
      .value();
  c.execute(
       "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
       "VALUES(?,?,?,?,?,?,?)",
       core::uuid_v4().value(), bench::kFiveYearAdminId, "payment_recorded", "order", order_id, "{}", time)
      .value();
  c.execute("COMMIT").value();
}

void bare_split_write(storage::Connection& c, const std::string& order_id, const std::string& key) {
  const std::string time = core::rfc3339(core::now_utc());
  const std::string hash(64, 'a');
  run(c, "SELECT order_id,payload_hash FROM counter_split_payment_requests WHERE request_id=?", key);
  run(c, "SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key);
  c.execute("BEGIN").value();
  run(c, "SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key);
  run(c, "SELECT order_id,payload_hash FROM counter_split_payment_requests WHERE request_id=?", key);
  run(c, "SELECT total_amount,status,trashed_at FROM orders WHERE id=?", order_id);
  run(c, "SELECT amount FROM payments WHERE order_id=? AND voided_at IS NULL", order_id);
  std::string ids[2];
  const char* methods[2] = {"cash", "upi"};
  for (int i = 0; i < 2; ++i) {
    ids[i] = core::uuid_v4().value();
    c.execute(
         "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,created_at,"
         "updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
         ids[i], order_id, 0.01, methods[i], std::nullopt, time, bench::kFiveYearAdminId, time, time,
         "counter", "settlement")
        .value();
  }
  c.execute(
       "INSERT INTO counter_split_payment_requests(request_id,order_id,cash_payment_id,upi_payment_id,"
       "payload_hash,created_at) VALUES(?,?,?,?,?,?)",
       key, order_id, ids[0], ids[1], hash, time)
      .value();
  run(c, "SELECT total_amount FROM orders WHERE id=?", order_id);
  run(c, "SELECT amount FROM payments WHERE order_id=? AND voided_at IS NULL", order_id);
  c.execute("UPDATE orders SET payment_status=?,updated_at=? WHERE id=?", "partially_paid", time, order_id)
      .value();
  const std::string details = R"({"cashMinor":1,"cashPaymentId":")" + ids[0] +
                              R"(","upiMinor":1,"upiPaymentId":")" + ids[1] + R"("})";
  c.execute(
       "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
       "VALUES(?,?,?,?,?,?,?)",
       core::uuid_v4().value(), bench::kFiveYearAdminId, "split_payment_recorded", "order", order_id, details,
       time)
      .value();
  c.execute("COMMIT").value();
}

void BM_RecordPayment(benchmark::State& state) {
  Shop& s = shop();
  timed(state, [&] {
    s.command(
        "counter_record_payment",
        {{"orderId", s.order()},
         {"input",
          {{"amountMinor", 1}, {"method", "cash"}, {"reference", nullptr}, {"idempotencyKey", s.key()}}}});
  });
}
BENCHMARK(BM_RecordPayment)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordPayment_BareSql(benchmark::State& state) {
  Shop& s = shop();
  storage::PooledConnection lease = s.state->writer_pool().value()->acquire().value();
  for (auto _ : state) {
    const std::string& order_id = s.order();
    bare_payment_write(*lease, order_id, s.key());
    bare_view(*lease, order_id);
  }
}
BENCHMARK(BM_RecordPayment_BareSql)->Unit(benchmark::kMicrosecond);

void BM_RecordSplitPayment(benchmark::State& state) {
  Shop& s = shop();
  timed(state, [&] {
    s.command("counter_record_split_payment",
              {{"orderId", s.order()},
               {"input", {{"cashMinor", 1}, {"upiMinor", 1}, {"idempotencyKey", s.key()}}}});
  });
}
BENCHMARK(BM_RecordSplitPayment)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordSplitPayment_BareSql(benchmark::State& state) {
  Shop& s = shop();
  storage::PooledConnection lease = s.state->writer_pool().value()->acquire().value();
  for (auto _ : state) {
    const std::string& order_id = s.order();
    bare_split_write(*lease, order_id, s.key());
    bare_view(*lease, order_id);
  }
}
BENCHMARK(BM_RecordSplitPayment_BareSql)->Unit(benchmark::kMicrosecond);

// The recording alone, without the command table and the view.
void BM_StorePayment(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state) {
    auto outcome = payments::store_payment(*s.state, *s.session, s.order(),
                                           payments::RecordPaymentInput{1, "upi", std::nullopt, s.key()});
    if (!outcome) throw std::runtime_error(outcome.error());
  }
}
BENCHMARK(BM_StorePayment)->Unit(benchmark::kMicrosecond);

void BM_StorePayment_BareSql(benchmark::State& state) {
  Shop& s = shop();
  storage::PooledConnection lease = s.state->writer_pool().value()->acquire().value();
  for (auto _ : state) bare_payment_write(*lease, s.order(), s.key());
}
BENCHMARK(BM_StorePayment_BareSql)->Unit(benchmark::kMicrosecond);

void BM_StoreSplitPayment(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state) {
    auto outcome = payments::store_split_payment(
        *s.state, *s.session, s.order(), payments::RecordSplitPaymentInput{1, 1, std::nullopt, s.key()});
    if (!outcome) throw std::runtime_error(outcome.error());
  }
}
BENCHMARK(BM_StoreSplitPayment)->Unit(benchmark::kMicrosecond);

void BM_StoreSplitPayment_BareSql(benchmark::State& state) {
  Shop& s = shop();
  storage::PooledConnection lease = s.state->writer_pool().value()->acquire().value();
  for (auto _ : state) bare_split_write(*lease, s.order(), s.key());
}
BENCHMARK(BM_StoreSplitPayment_BareSql)->Unit(benchmark::kMicrosecond);

// A repeat of a recorded payment: one lookup, no transaction, then the view.
void BM_RecordPaymentReplay(benchmark::State& state) {
  Shop& s = shop();
  const std::string order_id = s.order();
  const json::Json args = {
      {"orderId", order_id},
      {"input",
       {{"amountMinor", 1}, {"method", "card"}, {"reference", nullptr}, {"idempotencyKey", s.key()}}}};
  s.command("counter_record_payment", args);
  timed(state, [&] { s.command("counter_record_payment", args); });
}
BENCHMARK(BM_RecordPaymentReplay)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Moving an order one stage on: the status check, the update and its audit row, then the view.
void BM_UpdateOrderStatus(benchmark::State& state) {
  Shop& s = shop();
  timed(state, [&] {
    const auto [order_id, status] = s.next_move();
    s.command("counter_update_order_status", {{"orderId", order_id}, {"status", status}});
  });
}
BENCHMARK(BM_UpdateOrderStatus)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);

void BM_OrderItemsScan(benchmark::State& state) {
  Shop& s = shop();
  bench::run_order_items_scan(state, s.file, s.orders.front());
}
BENCHMARK(BM_OrderItemsScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
