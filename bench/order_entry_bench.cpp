// Order entry on five busy years of data: `counter_save_order` of a 10-line draft and `counter_get_order`
// of one order, each through the command table, beside the plain SQL statements it runs without the memory
// index (prepared, bound and stepped on a plain connection to the same file, the save's inside one
// transaction), and beside one bare full scan of order_items (BM_OrderItemsScan), the read that the file has
// no index for. The program runs with its memory index built. Each reports
// the 95th percentile of its iterations as `p95_ms`. Goals: opening an order below 0.25 of that scan at the
// 95th percentile, a 10-line save below 0.5 of it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <future>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/json.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

// Ten distinct garment and service pairs, one per order line, shared by the command's draft and
// the bare SQL so that both save the same lines. The bare inserts carry totals written for ten
// lines (a subtotal of 500.0 and a piece total of 10), so a pair added or removed here means
// changing those literals too.
const std::vector<std::pair<std::string, std::string>> kCells = {
    {"g-shirt", "svc-iron"},           {"g-shirt", "svc-wash"},
    {"g-shirt", "svc-dry-clean"},      {"g-saree", "svc-iron"},
    {"g-saree", "svc-dry-clean"},      {"g-saree", "svc-wash-iron"},
    {"g-coat", "svc-dry-clean"},       {"g-bedsheet-single", "svc-wash"},
    {"g-bedsheet-double", "svc-wash"}, {"g-blanket-single", "svc-dry-clean"},
};

// Quantity 1 on each line makes one piece per line, which is what the bare save inserts into
// order_pieces.
json::Json draft() {
  json::Json items = json::Json::array();
  for (const auto& [garment, service] : kCells) {
    items.push_back({{"garmentId", garment}, {"serviceId", service}, {"quantity", 1}});
  }
  return {{"customer", {{"name", "Meera Shah"}, {"phone", "+91 98765 43210"}}}, {"items", items}};
}

using bench::bare_saved_order_view;
using bench::drain;
using bench::read_all;
using bench::round_trip;

// One copy of the five-year shop, opened by the program with the owner signed in, shared by every benchmark
// of this file (the copy is large).
struct Shop {
  // Must stay declared before `file`: members are initialised in declaration order, and `file` is
  // built from dir.path(). Destruction runs in reverse, so `app` is gone before the directory
  // object is.
  testing::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<commands::App> app;
  // Empty means that the constructor reached its end. Otherwise the fields after the failing step
  // stay unset, so each benchmark tests this before using `app`, `quote` or `order_id`.
  std::string error;
  // The program's own price for draft(), taken once here and sent back as `reviewedQuote` with
  // each timed save, so that quoting is not part of the save's figure.
  json::Json quote;
  std::string order_id;

  // Fails by filling `error` and returning, not by throwing, so the shared instance counts as
  // built and a failed start is not tried again for each benchmark. The clock is set before the
  // program starts, so that start-up, sign-in and the quote already run at the data set's time.
  Shop() : file(bench::copy_five_year_database(dir.path())) {
    core::set_now_for_testing(bench::kFiveYearNow);
    auto started = bench::start_signed_in_on_five_years(file);
    if (!started) {
      error = started.error();
      return;
    }
    app = std::move(*started);
    auto priced =
        round_trip(app->commands(), "counter_quote_order", json::write(json::Json{{"input", draft()}}));
    if (!priced) {
      error = priced.error();
      return;
    }
    quote = json::read(*priced, json::RepeatedKeys::kRefuse).value();
    // A failed open is turned into a failed `row`, so the one check below covers a failed open, a
    // failed query, a failed step and a missing row. OFFSET 180000 picks the 180,001st order by
    // rowid; a file with fewer orders ends in "no order to read".
    auto connection = bare();
    auto row = connection ? connection->query("SELECT id FROM orders ORDER BY rowid LIMIT 1 OFFSET 180000")
                          : Result<storage::Statement>(fail(connection.error()));
    if (!row || !row->step().value_or(false)) {
      error = "no order to read";
      return;
    }
    order_id = row->text_at(0);
  }

  // Opens a new connection at each call, and not a read-only one, because the bare save writes
  // through it.
  Result<storage::Connection> bare() const { return storage::Connection::open(file, storage::OpenOptions{}); }

  // Built on the first call. The benchmarks call this ahead of their loops, so the copy and the
  // start-up stay out of the timings.
  static Shop& shared() {
    static Shop shop;
    return shop;
  }
};

void BM_SaveOrder10Lines(benchmark::State& state) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  // Done before run_timed, so that the settling is not counted in any iteration.
  if (auto settled = bench::settle_memory_index(*shop.app); !settled) {
    state.SkipWithError(settled.error().c_str());
    return;
  }
  // Built once and reused: only the idempotency key changes between iterations.
  json::Json input = draft();
  input["reviewedQuote"] = shop.quote;
  int n = 0;
  bench::run_timed(state, [&]() -> Result<void> {
    input["idempotencyKey"] = fmt::format("bench-save-{}", ++n);
    auto reply =
        round_trip(shop.app->commands(), "counter_save_order", json::write(json::Json{{"input", input}}));
    if (!reply) return fail(reply.error());
    benchmark::DoNotOptimize(reply);
    return {};
  });
}
// Wall-clock time decides the iteration count, since time that the benchmark thread spends waiting
// for a reply would not show in its CPU time.
BENCHMARK(BM_SaveOrder10Lines)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Replays a save as fixed statements on one connection. What the reads return is not used:
// amounts, names and the timestamp are constants, so only the cost of the statements is measured.
void BM_SaveOrder10LinesBareSql(benchmark::State& state) {
  Shop& shop = Shop::shared();
  auto connection = shop.bare();
  // The shop's error comes first; connection.error() is read only when the shop is fine, and then
  // the connection is what failed.
  if (!shop.error.empty() || !connection) {
    state.SkipWithError(shop.error.empty() ? connection.error().c_str() : shop.error.c_str());
    return;
  }
  storage::Connection& c = *connection;
  const std::string payload(1200, 'x');
  const std::string now = "2026-12-31T14:00:00.000Z";
  int n = 0;
  for (auto _ : state) {
    // Called on the spot, so that TRY leaves this lambda and not the benchmark, and the check
    // after it can report the error and stop the loop.
    auto done = [&]() -> Result<void> {
      // The other ids derive from this number. With n = 1 the order is "bare-order-1", its first
      // item "bare-order-1-i0", that item's piece "bare-order-1-i0p" and the bill job
      // "bare-order-1bill".
      const std::string key = fmt::format("bare-save-{}", ++n);
      const std::string id = fmt::format("bare-order-{}", n);
      // Before the transaction: the replay checks and the quote's reads.
      TRY(read_all(c, "SELECT order_id,payload_hash FROM counter_order_requests WHERE idempotency_key=?",
                   key));
      TRY(read_all(c, "SELECT id FROM orders WHERE idempotency_key=?", key));
      for (const auto& [garment, service] : kCells) {
        TRY(read_all(
            c,
            "SELECT g.name_en,s.name,r.price_minor,r.configured,r.available,r.version,g.garment_key,"
            "s.service_key FROM garment_service_rates r JOIN garments g ON g.id=r.garment_id JOIN "
            "service_methods s ON s.id=r.service_id WHERE g.id=? AND s.id=? AND g.active=1 AND s.active=1",
            garment, service));
      }
      TRY(read_all(c, "SELECT id,name FROM customers WHERE phone IN (?,?) ORDER BY created_at", "9876543210",
                   "+91 98765 43210"));
      TRY(read_all(c, "SELECT percent_bp FROM counter_discounts WHERE scope='all' AND active=1"));
      // From here to the commit all writes share one transaction, so a save pays for one commit
      // and not one per insert.
      storage::Transaction tx = TRY(storage::Transaction::begin(c));
      // The same check as before the transaction: a request stored by another connection in
      // between would be seen only here.
      TRY(read_all(c, "SELECT order_id,payload_hash FROM counter_order_requests WHERE idempotency_key=?",
                   key));
      // A second read of the ten rates, making twenty per save. It returns the active flags as
      // columns where the first read filtered on them.
      for (const auto& [garment, service] : kCells) {
        TRY(read_all(
            c,
            "SELECT r.price_minor,r.configured,r.available,r.version,g.active AS garment_active,s.active AS "
            "service_active FROM garment_service_rates r JOIN garments g ON g.id=r.garment_id JOIN "
            "service_methods s ON s.id=r.service_id WHERE r.garment_id=? AND r.service_id=?",
            garment, service));
      }
      for (int twice = 0; twice < 2; ++twice) {  // the discount's and the customer's lookups
        TRY(read_all(c, "SELECT id,name FROM customers WHERE phone IN (?,?) ORDER BY created_at",
                     "9876543210", "+91 98765 43210"));
      }
      TRY(read_all(c, "SELECT percent_bp FROM counter_discounts WHERE scope='all' AND active=1"));
      // A day far outside the shop's data keeps its own counter. The first save inserts 2 and
      // reads back 1, the next raises it to 3 and reads 2. The order's own number does not use it;
      // it is "B" followed by the id.
      TRY(c.execute(
          "INSERT INTO order_day_sequences(day,next_number) VALUES('29991231',2) ON CONFLICT(day) DO "
          "UPDATE SET next_number=next_number+1"));
      TRY(read_all(c, "SELECT next_number-1 FROM order_day_sequences WHERE day='29991231'"));
      TRY(read_all(c, "SELECT value FROM app_settings WHERE key='device_id'"));
      // The subtotal matches the lines below: 10 lines at 50.0 make 500.0, and 5000 minor units
      // are the same 50.0.
      TRY(c.execute(
          "INSERT INTO "
          "orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
          "expected_ready_at,status,subtotal,discount_type,discount_value,discount_amount,total_amount,"
          "payment_status,created_by,created_at,updated_at,origin_device_id,idempotency_key) "
          "VALUES(?,?,NULL,'Meera "
          "Shah','9876543210','piece',?,?,'received',500.0,'percentage',0,0,500.0,'unpaid',"
          "?,?,?,'',?)",
          id, "B" + id, now, now, bench::kFiveYearAdminId, now, now, key));
      TRY(
          c.execute("INSERT INTO counter_order_requests(idempotency_key,order_id,payload_hash,created_at) "
                    "VALUES(?,?,?,?)",
                    key, id, std::string(64, 'a'), now));
      // Counts from 0 in the item id but from 1 in the piece, as it is raised between the two
      // inserts: the first line gives "-i0" and piece 1, the last "-i9" and piece 10 of 10.
      int position = 0;
      for (const auto& [garment, service] : kCells) {
        const std::string item = fmt::format("{}-i{}", id, position);
        TRY(c.execute(
            "INSERT INTO order_items(id,order_id,service_id,item_name,service_name,service_type,quantity,"
            "weight_kg,rate,line_total,created_at,garment_id,service_method_id,unit_price_minor,"
            "line_total_minor,rate_version) VALUES(?,?,?,'G','S','piece',1,0,50.0,50.0,?,?,?,5000,5000,1)",
            item, id, service, now, garment, service));
        ++position;
        TRY(c.execute(
            "INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_id,service_id,"
            "garment_snapshot,service_snapshot,position,total,created_at,tagged) "
            "VALUES(?,?,?,?,?,?,'G','S',?,10,?,1)",
            item + "p", fmt::format("{}-{}", id, position), id, item, garment, service, position, now));
      }
      TRY(read_all(c, "SELECT key,value FROM app_settings"));
      for (const char* kind : {"bill", "tags"}) {
        TRY(c.execute(
            "INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at,skipped) "
            "VALUES(?,?,?,'pending',?,?,?,0)",
            id + kind, id, kind, payload, now, now));
      }
      TRY(c.execute(
          "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
          "VALUES(?,?,'order_saved','order',?,'{}',?)",
          id + "a", bench::kFiveYearAdminId, id, now));
      // Must come before the read-back, which then runs outside the transaction. That read is also
      // part of the save's figure, and BM_GetOrderBareSql times it alone.
      TRY(tx.commit());
      return bare_saved_order_view(c, id);
    }();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_SaveOrder10LinesBareSql)->Unit(benchmark::kMicrosecond);

void BM_GetOrder(benchmark::State& state) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  // The bare save before this wrote through a connection of its own.
  if (auto settled = bench::settle_memory_index(*shop.app); !settled) {
    state.SkipWithError(settled.error().c_str());
    return;
  }
  // The same order that BM_GetOrderBareSql reads, so the two figures can be compared.
  const std::string args = json::write(json::Json{{"orderId", shop.order_id}});
  bench::run_timed(state, [&]() -> Result<void> {
    auto reply = round_trip(shop.app->commands(), "counter_get_order", args);
    if (!reply) return fail(reply.error());
    benchmark::DoNotOptimize(reply);
    return {};
  });
}
BENCHMARK(BM_GetOrder)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OrderItemsScan(benchmark::State& state) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  bench::run_order_items_scan(state, shop.file, shop.order_id);
}
BENCHMARK(BM_OrderItemsScan)->Unit(benchmark::kMicrosecond);

void BM_GetOrderBareSql(benchmark::State& state) {
  Shop& shop = Shop::shared();
  // Opened once ahead of the loop, so the figure leaves out the cost of opening the file.
  auto connection = shop.bare();
  if (!shop.error.empty() || !connection) {
    state.SkipWithError(shop.error.empty() ? connection.error().c_str() : shop.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (auto done = bare_saved_order_view(*connection, shop.order_id); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_GetOrderBareSql)->Unit(benchmark::kMicrosecond);

}  // namespace
