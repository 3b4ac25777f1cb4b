// Pricing and the catalogue read: `counter_quote_order` of a 20-line draft on the seeded rate card and
// `counter_get_catalogue`, each through the command table, beside the bare SQL reads they rest on (the same
// statements prepared, bound and stepped on a plain connection to the same file). The goal is each command
// within twice its bare reads.
#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/json.h"
#include "storage/row_value.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

// Both sides of the quote comparison walk this list: draft_args turns each pair into a draft line,
// and the bare reads look each pair up once. A pair added or removed here changes both alike, but
// the 20 in the benchmark names holds only while the list has 20 entries.
const std::vector<std::pair<std::string, std::string>> kCells = {
    {"g-shirt", "svc-iron"},
    {"g-shirt", "svc-wash"},
    {"g-shirt", "svc-dry-clean"},
    {"g-shirt", "svc-wash-iron"},
    {"g-saree", "svc-iron"},
    {"g-saree", "svc-dry-clean"},
    {"g-saree", "svc-wash-iron"},
    {"g-heavy-saree", "svc-iron"},
    {"g-heavy-saree", "svc-dry-clean"},
    {"g-coat", "svc-iron"},
    {"g-coat", "svc-dry-clean"},
    {"g-bedsheet-single", "svc-wash"},
    {"g-bedsheet-single", "svc-dry-clean"},
    {"g-bedsheet-double", "svc-wash"},
    {"g-bedsheet-double", "svc-dry-clean"},
    {"g-blanket-single", "svc-wash-only"},
    {"g-blanket-single", "svc-dry-clean"},
    {"g-blanket-double", "svc-wash-only"},
    {"g-blanket-double", "svc-dry-clean"},
    {"g-footmat-small", "svc-wash-only"},
};

// Builds the request text from kCells, two pieces a line and no prices. The caller makes it once
// before the timed loop, so composing the draft is not part of the measured cost.
std::string draft_args() {
  json::Json items = json::Json::array();
  for (const auto& [garment, service] : kCells) {
    items.push_back({{"garmentId", garment}, {"serviceId", service}, {"quantity", 2}});
  }
  const json::Json input = {{"customer", {{"name", "Meera Shah"}, {"phone", "+91 98765 43210"}}},
                            {"items", items}};
  return json::write(json::Json{{"input", input}});
}

using bench::drain;
using bench::round_trip;

// A new shop with its seeded rate card and a signed-in administrator.
struct Shop {
  // Must stay declared before `app`: members are built in this order and destroyed in reverse, so
  // the directory exists when start_up opens the database in it and outlasts the program that uses
  // the file.
  testing::TempDir dir;
  std::unique_ptr<commands::App> app;
  // Empty when the set-up succeeded. The constructor has no result to return, so it leaves the
  // failure here for run_command to check before timing.
  std::string error;

  Shop() : app(commands::start_up(dir / "laundry.db", commands::ShellServices{})) {
    auto admin =
        round_trip(app->commands(), "counter_setup_admin", R"({"input":{"fullName":"Asha","pin":"1234"}})");
    if (!admin) error = admin.error();
  }

  // Opens a second, read-only connection to the file the running program has open, so the bare
  // reads see the same rows without going through the command table.
  Result<storage::Connection> bare_connection() {
    return storage::Connection::open(dir / "laundry.db", storage::OpenOptions{.read_only = true});
  }
};

// Shared by both command benchmarks. Each call starts its own shop ahead of the loop, so start-up
// and the administrator's set-up stay out of the timing. A failed command ends the run with its
// error instead of a figure.
void run_command(benchmark::State& state, std::string_view name, const std::string& args) {
  Shop shop;
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto reply = round_trip(shop.app->commands(), name, args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      // SkipWithError does not leave a range-based loop by itself, so the break is needed.
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}

void BM_QuoteOrder20Lines(benchmark::State& state) {
  run_command(state, "counter_quote_order", draft_args());
}
BENCHMARK(BM_QuoteOrder20Lines);

void BM_QuoteOrder20LinesBareReads(benchmark::State& state) {
  Shop shop;
  auto connection = shop.bare_connection();
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  for (auto _ : state) {
    // TRY returns early from the function around it, and a benchmark returns void. The lambda
    // gives it a Result to return through, and the loop checks that once per pass.
    auto done = [&]() -> Result<void> {
      for (const auto& [garment, service] : kCells) {
        // One lookup per draft line, so a pass runs 20 of these and the two queries below, 22 in
        // all. An inactive garment or service yields no row.
        storage::Statement cell = TRY(connection->query(
            "SELECT "
            "g.name_en,s.name,r.price_minor,r.configured,r.available,r.version,g.garment_key,s.service_key "
            "FROM garment_service_rates r JOIN garments g ON g.id=r.garment_id JOIN service_methods s ON "
            "s.id=r.service_id WHERE g.id=? AND s.id=? AND g.active=1 AND s.active=1",
            garment, service));
        TRY(drain(cell));
      }
      // Looks for the draft's phone number both as ten bare digits and as written with its prefix,
      // so a customer stored in either form is found.
      storage::Statement customers =
          TRY(connection->query("SELECT id,name FROM customers WHERE phone IN (?,?) ORDER BY created_at",
                                "9876543210", "+91 98765 43210"));
      // SQLite produces rows only as a statement is stepped, so the query must be drained for its
      // reading to count.
      TRY(drain(customers));
      storage::Statement discount =
          TRY(connection->query("SELECT percent_bp FROM counter_discounts WHERE scope='all' AND active=1"));
      TRY(drain(discount));
      return {};
    }();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_QuoteOrder20LinesBareReads);

void BM_GetCatalogue(benchmark::State& state) {
  run_command(state, "counter_get_catalogue", "{}");
}
BENCHMARK(BM_GetCatalogue);

void BM_GetCatalogueBareReads(benchmark::State& state) {
  Shop shop;
  auto connection = shop.bare_connection();
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  // These take no parameters, so they are prepared directly with nothing to bind.
  const char* const queries[] = {
      "SELECT id,garment_key AS key,name_en AS nameEn,name_mr AS nameMr,category,image_key AS imageKey,"
      "billing_unit AS billingUnit,active FROM garments ORDER BY sort_order",
      "SELECT id,service_key AS key,name,active FROM service_methods ORDER BY sort_order,name",
      "SELECT garment_id AS garmentId,service_id AS serviceId,price_minor AS priceMinor,configured,available,"
      "version FROM garment_service_rates ORDER BY garment_id,service_id",
  };
  for (auto _ : state) {
    auto done = [&]() -> Result<void> {
      for (const char* sql : queries) {
        storage::Statement rows = TRY(connection->prepare(sql));
        TRY(drain(rows));
      }
      return {};
    }();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_GetCatalogueBareReads);

// The bare reads again, with each row made into its JSON object by row_value and the three lists written as
// one compact text: the part of the command's cost that is the answer's JSON, without the command table.
void BM_GetCatalogueBareReadsAsJson(benchmark::State& state) {
  Shop shop;
  auto connection = shop.bare_connection();
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  // Each query is paired with the member name its list gets in the answer.
  const std::pair<const char*, const char*> queries[] = {
      {"garments",
       "SELECT id,garment_key AS key,name_en AS nameEn,name_mr AS nameMr,category,image_key AS imageKey,"
       "billing_unit AS billingUnit,active FROM garments ORDER BY sort_order"},
      {"services", "SELECT id,service_key AS key,name,active FROM service_methods ORDER BY sort_order,name"},
      {"rates",
       "SELECT garment_id AS garmentId,service_id AS serviceId,price_minor AS "
       "priceMinor,configured,available,"
       "version FROM garment_service_rates ORDER BY garment_id,service_id"},
  };
  for (auto _ : state) {
    auto done = [&]() -> Result<std::string> {
      // Returns the finished text rather than nothing, so building the lists and writing them both
      // fall inside the timed pass.
      json::SortedJson out = json::SortedJson::object();
      for (const auto& [key, sql] : queries) {
        storage::Statement rows = TRY(connection->prepare(sql));
        json::SortedJson list = json::SortedJson::array();
        while (TRY(rows.step())) list.push_back(storage::row_value(rows));
        // Moving hands the finished list over without copying its rows, which would add a cost of
        // its own to the figure.
        out[key] = std::move(list);
      }
      return json::write_sorted(out);
    }();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    // Nothing else reads the text, so this keeps the compiler from dropping the work that made it.
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_GetCatalogueBareReadsAsJson);

}  // namespace
