// The pickup and bill-correction actions on the five-year shop database, through the command table as the
// window sends them: handing one bill line over, collecting an order with its full collection scan, a
// packing checklist, reprinting a bill, cancelling an order, and editing a bill's customer on the same lines
// or its lines; and the trash: an order asked for, trashed and restored, and the list of trashed orders.
// Each runs on the runtime's threads, so its figure is wall-clock time with the 95th percentile of its
// iterations as `p95_ms`, and is set beside one bare full scan of order_items (BM_PickupOrderItemsScan),
// the read that has no index; goal: each p95 below 0.25 of it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/startup.h"
#include "core/clock.h"
#include "core/json.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;
using bench::round_trip;

// A ten-line draft of the kind the counter takes in most, with the five-year shop's own services.
json::Json draft() {
  static const std::vector<std::pair<std::string, std::string>> kCells = {
      {"g-shirt", "svc-iron"},           {"g-shirt", "svc-wash"},
      {"g-shirt", "svc-dry-clean"},      {"g-saree", "svc-iron"},
      {"g-saree", "svc-dry-clean"},      {"g-saree", "svc-wash-iron"},
      {"g-coat", "svc-dry-clean"},       {"g-bedsheet-single", "svc-wash"},
      {"g-bedsheet-double", "svc-wash"}, {"g-blanket-single", "svc-dry-clean"},
  };
  json::Json items = json::Json::array();
  for (const auto& [garment, service] : kCells) {
    items.push_back({{"garmentId", garment}, {"serviceId", service}, {"quantity", 1}});
  }
  return {{"customer", {{"name", "Meera Shah"}, {"phone", "+91 98765 43210"}}}, {"items", items}};
}

// One copy of the five-year shop, opened by the program with the owner signed in, and the orders each
// benchmark uses up, one per iteration.
struct Shop {
  testing::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<commands::App> app;
  std::string error;
  std::vector<std::string> ready_paid;  // handed over (first half) or collected (second half)
  std::vector<std::string>
      ready_unpaid;  // checklists and reprints (any of them), cancellations (from the end)
  std::size_t next_collect = 0;
  std::size_t next_cancel = 0;
  std::uint64_t next_key = 0;

  Shop() : file(bench::copy_five_year_database(dir.path())) {
    core::set_now_for_testing(bench::kFiveYearNow);
    auto started = bench::start_signed_in_on_five_years(file);
    if (!started) {
      error = started.error();
      return;
    }
    app = std::move(*started);
    auto connection = storage::Connection::open(file, storage::OpenOptions{.read_only = true});
    if (!connection) {
      error = connection.error();
      return;
    }
    auto ids = [&](std::string_view payment, std::vector<std::string>& out) {
      auto statement = connection->query(
          "SELECT o.id FROM orders o WHERE o.status='ready' AND o.trashed_at IS NULL AND o.payment_status=? "
          "AND EXISTS(SELECT 1 FROM order_pieces p WHERE p.order_id=o.id) ORDER BY o.rowid",
          payment);
      while (statement && statement->step().value_or(false)) out.push_back(statement->text_at(0));
    };
    ids("paid", ready_paid);
    ids("unpaid", ready_unpaid);
    if (ready_paid.size() < 200 || ready_unpaid.size() < 400) error = "too few ready orders in the data set";
  }

  static Shop& shared() {
    static Shop shop;
    return shop;
  }

  // Bills saved with the ten-line draft by this program: the five-year shop's own print jobs hold no
  // document to print again.
  Result<std::vector<std::string>> save_orders(int count) {
    json::Json input = draft();
    input["reviewedQuote"] = TRY(command("counter_quote_order", {{"input", input}}));
    std::vector<std::string> saved;
    for (int i = 0; i < count; ++i) {
      input["idempotencyKey"] = key("save");
      const json::Json reply = TRY(command("counter_save_order", {{"input", input}}));
      saved.push_back(reply.at("orderId").get<std::string>());
    }
    return saved;
  }

  std::string key(std::string_view what) { return fmt::format("bench-{}-{}", what, ++next_key); }

  Result<json::Json> command(std::string_view name, const json::Json& args) {
    auto reply = round_trip(app->commands(), name, json::write(args));
    if (!reply) return fail(std::string(name) + ": " + reply.error());
    return json::read(*reply, json::RepeatedKeys::kRefuse);
  }

  Result<std::vector<std::string>> pieces_of(const std::string& order_id) {
    auto connection = TRY(storage::Connection::open(file, storage::OpenOptions{.read_only = true}));
    storage::Statement statement =
        TRY(connection.query("SELECT id FROM order_pieces WHERE order_id=? ORDER BY position", order_id));
    std::vector<std::string> out;
    while (TRY(statement.step())) out.push_back(statement.text_at(0));
    return out;
  }
};

template <class Step>
void run(benchmark::State& state, Step step) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  if (auto settled = bench::settle_memory_index(*shop.app); !settled) {
    state.SkipWithError(settled.error().c_str());
    return;
  }
  bench::run_timed(state, [&]() -> Result<void> { return step(shop); });
}

// The first line of a paid, ready order goes home. The lines are picked from the orders' views first.
void BM_HandOverItems(benchmark::State& state) {
  Shop& shop = Shop::shared();
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::size_t i = 0; shop.error.empty() && i < 60; ++i) {
    const std::string& id = shop.ready_paid[i];
    auto view = shop.command("counter_get_order", {{"orderId", id}});
    if (!view) {
      state.SkipWithError(view.error().c_str());
      return;
    }
    lines.emplace_back(id, view->at("lines").at(0).at("itemId").get<std::string>());
  }
  std::size_t n = 0;
  run(state, [&](Shop& s) -> Result<void> {
    if (n >= lines.size()) return fail("the benchmark used up its orders");
    const auto& [id, line] = lines[n++];
    TRY(s.command("counter_hand_over_items", {{"orderId", id}, {"itemIds", {line}}}));
    return {};
  });
}
BENCHMARK(BM_HandOverItems)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(60);

// A paid, ready order collected with every piece scanned.
void BM_CollectOrder(benchmark::State& state) {
  run(state, [](Shop& shop) -> Result<void> {
    const std::size_t n = shop.next_collect++;
    if (100 + n >= shop.ready_paid.size()) return fail("the benchmark used up its orders");
    const std::string& id = shop.ready_paid[shop.ready_paid.size() - 1 - n];
    const std::vector<std::string> pieces = TRY(shop.pieces_of(id));
    TRY(shop.command(
        "counter_collect_order",
        {{"orderId", id}, {"pieceIds", pieces}, {"requestId", shop.key("collect")}, {"payment", nullptr}}));
    return {};
  });
}
BENCHMARK(BM_CollectOrder)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(60);

// A complete packing checklist of a ready order.
void BM_PackingChecklist(benchmark::State& state) {
  std::size_t n = 0;
  run(state, [&n](Shop& shop) -> Result<void> {
    const std::string& id = shop.ready_unpaid[n++ % 200];
    const std::vector<std::string> pieces = TRY(shop.pieces_of(id));
    TRY(shop.command("counter_match_order_pieces",
                     {{"orderId", id}, {"stage", "packing"}, {"pieceIds", pieces}}));
    return {};
  });
}
BENCHMARK(BM_PackingChecklist)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100);

void BM_ReprintBill(benchmark::State& state) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  auto saved = shop.save_orders(20);
  if (!saved) {
    state.SkipWithError(saved.error().c_str());
    return;
  }
  std::size_t n = 0;
  run(state, [&](Shop& s) -> Result<void> {
    const std::string& id = (*saved)[n++ % saved->size()];
    TRY(s.command("counter_reprint_output", {{"orderId", id},
                                             {"kind", "bill"},
                                             {"pieceIds", json::Json::array()},
                                             {"requestId", s.key("reprint")}}));
    return {};
  });
}
BENCHMARK(BM_ReprintBill)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(100);

void BM_CancelOrder(benchmark::State& state) {
  run(state, [](Shop& shop) -> Result<void> {
    const std::size_t n = shop.next_cancel++;
    if (n >= shop.ready_unpaid.size() - 200) return fail("the benchmark used up its orders");
    const std::string& id = shop.ready_unpaid[shop.ready_unpaid.size() - 1 - n];
    TRY(shop.command("counter_cancel_order", {{"orderId", id}, {"reason", "Customer changed their mind"}}));
    return {};
  });
}
BENCHMARK(BM_CancelOrder)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(60);

// Edits `count` bills saved in the run, one per iteration, each with the same corrected draft, priced first.
void run_bill_edits(benchmark::State& state, int count, json::Json edit) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  auto saved = shop.save_orders(count);
  if (!saved) {
    state.SkipWithError(saved.error().c_str());
    return;
  }
  {
    auto priced = shop.command("counter_quote_order", {{"input", edit}});
    if (!priced) {
      state.SkipWithError(priced.error().c_str());
      return;
    }
    edit["reviewedTotalMinor"] = priced->at("totalMinor");
  }
  std::size_t n = 0;
  run(state, [&](Shop& s) -> Result<void> {
    if (n >= saved->size()) return fail("the benchmark used up its orders");
    TRY(s.command("counter_edit_order", {{"orderId", (*saved)[n++]}, {"input", edit}}));
    return {};
  });
}

// A bill saved with ten lines, then corrected: the same lines for another customer name, at the reviewed
// total. Only the edit is timed.
void BM_EditBillCustomer(benchmark::State& state) {
  json::Json edit = draft();
  edit["customer"]["name"] = "Meera S. Shah";
  edit["reason"] = "Name spelt in full";
  run_bill_edits(state, 40, std::move(edit));
}
BENCHMARK(BM_EditBillCustomer)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(40);

// The same bills corrected to nine lines (the coat taken off): the lines and pieces are written again.
// Deleting them has SQLite look for their dependent rows by columns the file has no index on (a piece's
// matches, a line's pieces), a scan of each table per row, so this stays slow on a large file.
void BM_EditBillLines(benchmark::State& state) {
  json::Json edit = draft();
  edit["items"].erase(6);
  edit["reason"] = "The coat was not left";
  run_bill_edits(state, 3, std::move(edit));
}
BENCHMARK(BM_EditBillLines)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(3);

// An order asked for, moved to the trash and restored: three commands, each a change of one order row
// and an audit row.
void BM_TrashAndRestore(benchmark::State& state) {
  std::size_t n = 0;
  run(state, [&n](Shop& shop) -> Result<void> {
    const std::string& id = shop.ready_unpaid[200 + n++ % 100];
    TRY(shop.command("counter_request_order_trash", {{"orderId", id}, {"reason", "Entered twice"}}));
    TRY(shop.command("counter_trash_order", {{"orderId", id}}));
    TRY(shop.command("counter_restore_order", {{"orderId", id}}));
    return {};
  });
}
BENCHMARK(BM_TrashAndRestore)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(60);

// The two trash lists read every order row: the file has no index on the trash columns.
void BM_ListTrashedOrders(benchmark::State& state) {
  run(state, [](Shop& shop) -> Result<void> {
    TRY(shop.command("counter_list_trashed_orders", json::Json::object()));
    return {};
  });
}
BENCHMARK(BM_ListTrashedOrders)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(10);

void BM_PickupOrderItemsScan(benchmark::State& state) {
  Shop& shop = Shop::shared();
  if (!shop.error.empty()) {
    state.SkipWithError(shop.error.c_str());
    return;
  }
  bench::run_order_items_scan(state, shop.file, shop.ready_paid.front());
}
BENCHMARK(BM_PickupOrderItemsScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
