// The cost of the command table itself: one command's round trip from dispatch through the runtime and back
// to its responder. First with handlers that do almost nothing, so what is measured is the table's overhead;
// then `counter_bootstrap` of the real system on a signed-in session, the call the interface makes most.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "bench/bench_steps.h"
#include "commands/command_table.h"
#include "commands/startup.h"
#include "core/runtime.h"
#include "core/save_dialog.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;

struct Fixture {
  core::Runtime runtime;
  std::unique_ptr<commands::CommandTable> table;

  Fixture() {
    commands::CommandRegistry registry;
    registry.add("counter_list_staff",
                 [](const commands::CommandContext&) -> Result<json::Json> { return json::Json::array(); });
    registry.add(
        "counter_get_order", {"orderId"},
        [](const commands::CommandContext&, std::string id) -> Result<json::Json> { return json::Json(id); });
    registry.add("counter_lock", [](const commands::SessionContext&) -> Result<void> { return {}; });
    table = commands::make_command_table(
        std::move(registry), commands::SharedState{std::make_shared<const storage::DatabaseState>(
                                                       storage::DatabaseState::unavailable("unavailable")),
                                                   std::make_shared<staff::CounterSession>(),
                                                   std::make_shared<core::NoSaveDialog>(), &runtime});
  }

  void round_trip(std::string_view name, std::string_view args) {
    std::promise<commands::Answer> promise;
    auto future = promise.get_future();
    table->dispatch(name, args,
                    [&promise](commands::Answer answer) { promise.set_value(std::move(answer)); });
    benchmark::DoNotOptimize(future.get());
  }
};

void BM_DispatchNoArguments(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) fixture.round_trip("counter_list_staff", "{}");
}
BENCHMARK(BM_DispatchNoArguments);

void BM_DispatchOneTextArgument(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state)
    fixture.round_trip("counter_get_order", R"({"orderId":"7f7b3a9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"})");
}
BENCHMARK(BM_DispatchOneTextArgument);

// The same table call answered on the calling thread: the part of the round trip that is not the runtime.
void BM_DispatchImmediate(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) fixture.round_trip("counter_lock", "{}");
}
BENCHMARK(BM_DispatchImmediate);

using bench::round_trip;

void BM_BootstrapSignedIn(benchmark::State& state) {
  testing::TempDir dir;
  auto app = commands::start_up(dir / "laundry.db", commands::ShellServices{});
  auto admin =
      round_trip(app->commands(), "counter_setup_admin", R"({"input":{"fullName":"Asha","pin":"1234"}})");
  if (!admin) {
    state.SkipWithError(admin.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto reply = round_trip(app->commands(), "counter_bootstrap", "{}");
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_BootstrapSignedIn);

void BM_UnknownName(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.table->dispatch("counter_not_a_command", "{}", [](commands::Answer) {}));
  }
}
BENCHMARK(BM_UnknownName);

}  // namespace
