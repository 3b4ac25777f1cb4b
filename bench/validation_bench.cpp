// What validating the database costs on every start and every backup, and what opening it at start-up costs:
// a file at the latest version holding 100,000 orders with their lines, pieces and payments, built once per
// run in a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "storage/database_pools.h"
#include "storage/database_state.h"
#include "storage/migrations.h"
#include "storage/schema_contract.h"
#include "storage/validation.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

// A database file is filled once with generated rows and then read by benchmarks that time
// validation, its separate checks and opening at start-up. large_file builds the file on first
// use: LargeFile applies the schema steps and fill inserts the rows in one transaction. Every
// later caller gets the same path, so a benchmark that changed those rows would alter the input of
// the next. The check overloads abort the program on any failed step. BM_NormalizeSchemaSql stands
// apart and uses a database in memory.
constexpr int kOrders = 100'000;
// Orders are dealt out by i % kCustomers, so each customer has 10 of them.
constexpr int kCustomers = 10'000;
// The order total of 120.0 in the SQL below is two lines of 60.0, so changing this count means
// changing those literals and the payment amount too.
constexpr int kLinesPerOrder = 2;

void check(const Result<void>& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::abort();
  }
}

// Takes the result by value so that move-only values such as a Connection or Statement can be
// moved out to the caller. A Result<void> goes to the overload above, since a plain function wins
// over an equally good template.
template <class T>
T check(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::abort();
  }
  return std::move(*result);
}

// The reset readies the statement for its next row: SQLite refuses new bindings on a statement
// that has been stepped and not reset.
void insert(Statement& statement, const char* what) {
  check(statement.run(), what);
  check(statement.reset(), what);
}

// Rows go in parents first (user, customers, then each order with its lines, pieces and payment),
// so every id a row refers to already exists. The single transaction spares a commit per row,
// which would make filling 610,000 rows very slow, and nothing is kept unless the commit at the
// end is reached.
void fill(Connection& db) {
  Transaction transaction = check(Transaction::begin(db, "BEGIN IMMEDIATE"), "begin");
  check(
      db.execute("INSERT INTO local_users (id, full_name, pin_hash, pin_salt, role, created_at, updated_at) "
                 "VALUES ('staff-1', 'Asha', 'h', 's', 'admin', '2026-01-01T00:00:00+00:00', "
                 "'2026-01-01T00:00:00+00:00')"),
      "user");
  Statement customer = check(
      db.prepare(
          "INSERT INTO customers (id, customer_code, name, phone, created_at, updated_at, origin_device_id) "
          "VALUES (?1, ?1, ?2, ?3, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', 'bench')"),
      "customer");
  for (int i = 0; i < kCustomers; ++i) {
    check(customer.bind(1, fmt::format("c-{}", i)), "bind");
    check(customer.bind(2, fmt::format("Customer {}", i)), "bind");
    // Padding to eight digits gives distinct ten-digit numbers: i = 42 becomes 9800000042.
    check(customer.bind(3, fmt::format("98{:08}", i)), "bind");
    insert(customer, "customer");
  }
  Statement order = check(
      db.prepare(
          "INSERT INTO orders (id, order_number, customer_id, customer_name, customer_phone, order_type, "
          "received_at, subtotal, total_amount, payment_status, created_by, created_at, updated_at, "
          "origin_device_id) VALUES (?1, ?2, ?3, 'Customer', '9800000000', 'piece', ?4, 120.0, 120.0, "
          "'paid', 'staff-1', ?4, ?4, 'bench')"),
      "order");
  Statement line =
      check(db.prepare("INSERT INTO order_items (id, order_id, item_name, service_name, service_type, "
                       "quantity, rate, line_total, created_at, garment_id, service_method_id, "
                       "unit_price_minor, line_total_minor, rate_version) VALUES (?1, ?2, 'Shirt', "
                       "'Wash', 'piece', 1, 60.0, 60.0, ?3, 'g-shirt', 'svc-wash', 6000, 6000, 1)"),
            "line");
  Statement piece =
      check(db.prepare("INSERT INTO order_pieces (id, short_id, order_id, order_item_id, garment_id, "
                       "service_id, garment_snapshot, service_snapshot, position, total, created_at) "
                       "VALUES (?1, ?1, ?2, ?3, 'g-shirt', 'svc-wash', 'Shirt', 'Wash', ?4, ?5, ?6)"),
            "piece");
  Statement payment = check(
      db.prepare("INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, "
                 "updated_at, origin_device_id, kind) VALUES (?1, ?2, 120.0, 'cash', ?3, 'staff-1', ?3, ?3, "
                 "'bench', 'advance')"),
      "payment");
  for (int i = 0; i < kOrders; ++i) {
    const std::string id = fmt::format("o-{}", i);
    // Days stop at 28 so that the date exists in every month. For i = 100 the result is
    // 2026-05-17T04:00:00+00:00.
    const std::string at = fmt::format("2026-{:02}-{:02}T{:02}:00:00+00:00", 1 + i % 12, 1 + i % 28, i % 24);
    check(order.bind(1, id), "bind");
    // Uniqueness comes from the six-digit counter alone, which has room for a million orders. The
    // date prefix is fixed and does not follow the order's own timestamp.
    check(order.bind(2, fmt::format("20260101{:06}", i)), "bind");
    check(order.bind(3, fmt::format("c-{}", i % kCustomers)), "bind");
    check(order.bind(4, at), "bind");
    insert(order, "order");
    for (int l = 0; l < kLinesPerOrder; ++l) {
      const std::string line_id = fmt::format("{}-l{}", id, l);
      check(line.bind(1, line_id), "bind");
      check(line.bind(2, id), "bind");
      check(line.bind(3, at), "bind");
      insert(line, "line");
      // Lines are numbered from 0 in their ids but pieces from 1, matching their position: order
      // o-7 has lines o-7-l0 and o-7-l1 and pieces 7-1 and 7-2.
      check(piece.bind(1, fmt::format("{}-{}", i, l + 1)), "bind");
      check(piece.bind(2, id), "bind");
      check(piece.bind(3, line_id), "bind");
      check(piece.bind(4, l + 1), "bind");
      check(piece.bind(5, kLinesPerOrder), "bind");
      check(piece.bind(6, at), "bind");
      insert(piece, "piece");
    }
    // The one payment of 120.0 equals the order total, which agrees with the 'paid' status written
    // on the order.
    check(payment.bind(1, fmt::format("{}-p", id)), "bind");
    check(payment.bind(2, id), "bind");
    check(payment.bind(3, at), "bind");
    insert(payment, "payment");
  }
  check(transaction.commit(), "commit");
}

// The large file, built by the steps on first use and removed when the program ends.
struct LargeFile {
  // Must stay declared before path, whose initialiser uses it.
  testing::TempDir dir;
  std::filesystem::path path = dir / "laundry.db";

  LargeFile() {
    Connection db = check(Connection::open(path, OpenOptions{}), "open");
    for (const MigrationStep& step : migration_steps()) check(db.execute_script(step.sql), "step");
    check(db.execute_script(fmt::format("PRAGMA user_version = {}", kLatestSchemaVersion)), "version");
    fill(db);
  }
};

// The static is built by whichever benchmark asks first. Callers fetch the path before their timed
// loop, which keeps the long build out of the results.
const std::filesystem::path& large_file() {
  static LargeFile file;
  return file.path;
}

// The full validation through a pool of its own each time, as `validate_database` opens one: that call
// itself answers a file that passed and has not changed since from the process's memory, so after its first
// run it would time nothing.
void BM_ValidateDatabase(benchmark::State& state) {
  const auto& path = large_file();
  for (auto _ : state) {
    // Opening and closing the one-connection pool are both part of the measured time.
    std::shared_ptr<ConnectionPool> pool = check(connect_reader_pool(path, 1), "pool");
    check(validate_database_pool(*pool), "validate");
    pool->close();
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ValidateDatabase)->Unit(benchmark::kMillisecond);

void BM_SchemaContract(benchmark::State& state) {
  // The connection is opened once, outside the loop, and read-only, so the check is timed alone
  // and cannot change the shared file.
  Connection db =
      check(Connection::open(large_file(), OpenOptions{.read_only = true, .create = false}), "open");
  for (auto _ : state) check(validate_schema_contract_version(db, kLatestSchemaVersion), "contract");
}
BENCHMARK(BM_SchemaContract)->Unit(benchmark::kMillisecond);

void BM_IntegrityAndForeignKeys(benchmark::State& state) {
  Connection db =
      check(Connection::open(large_file(), OpenOptions{.read_only = true, .create = false}), "open");
  for (auto _ : state) check(validate_integrity_and_foreign_keys(db), "integrity");
}
BENCHMARK(BM_IntegrityAndForeignKeys)->Unit(benchmark::kMillisecond);

// Opening the database at start-up on the large, current file (lock, schema set-up with its checks,
// validation, pools), beside the one PRAGMA integrity_check it rests on: opening an unchanged file runs the
// integrity check once, so the ratio of the two stays near one.
void BM_StartUpOpen(benchmark::State& state) {
  const auto& path = large_file();
  { DatabaseState first = DatabaseState::open(path); }  // writes the device identifier once
  for (auto _ : state) {
    // The state is destroyed at the end of each pass, so closing is timed as well and the previous
    // state is gone before the file is opened again.
    DatabaseState opened = DatabaseState::open(path);
    // Opening returns a state even when it fails, so failure has to be read from usable().
    if (!opened.usable()) {
      std::fprintf(stderr, "open: %s\n", std::string(opened.unusable_reason()).c_str());
      std::abort();
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_StartUpOpen)->Unit(benchmark::kMillisecond);

void BM_BareIntegrityCheck(benchmark::State& state) {
  Connection db =
      check(Connection::open(large_file(), OpenOptions{.read_only = true, .create = false}), "open");
  for (auto _ : state) {
    Statement statement = check(db.prepare("PRAGMA integrity_check"), "integrity");
    // SQLite does the checking while the statement is stepped, so the rows are read to the end.
    // Their text is not examined here.
    while (check(statement.step(), "integrity")) {
    }
  }
}
BENCHMARK(BM_BareIntegrityCheck)->Unit(benchmark::kMillisecond);

void BM_NormalizeSchemaSql(benchmark::State& state) {
  Connection db = check(Connection::open_memory(), "open");
  for (const MigrationStep& step : migration_steps()) check(db.execute_script(step.sql), "step");
  // Indexes that SQLite creates by itself have a NULL sql column and so no text to normalise.
  auto statement = check(db.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL"), "query");
  std::vector<std::string> definitions;
  while (check(statement.step(), "step")) definitions.push_back(statement.text_at(0));
  for (auto _ : state) {
    // One iteration covers every definition, so the figure is for the whole schema. The texts were
    // copied out beforehand, which keeps SQLite out of the timing.
    for (const std::string& definition : definitions)
      benchmark::DoNotOptimize(normalize_schema_sql(definition));
  }
}
BENCHMARK(BM_NormalizeSchemaSql)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wexlo::storage
