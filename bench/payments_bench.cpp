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

template <class... Params>
void run(storage::Connection& connection, std::string_view sql, const Params&... params) {
  bench::read_all(connection, sql, params...).value();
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
    bench::bare_saved_order_view(*lease, order_id).value();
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
    bench::bare_saved_order_view(*lease, order_id).value();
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
