// Backups, restores and start-up on the five-year database, each beside the bare work it rests on, timed in
// the same run:
// - `counter_backup_now` through the command table beside `VACUUM INTO` of the same file followed by one
//   validation of the copy (goal: within 1.1 times), and the counter's writes and reads while it runs;
// - the first working sign-in after the program starts (the start-up backup runs meanwhile) beside one bare
//   `PRAGMA integrity_check` of the file (goal: within 1.1 times; the checks of the opening are the floor);
// - the opening of a start that applies a staged restore of the same file (recovery snapshot of the live
//   file, checkpoint, journal, swap, validations, opening) beside the copy and the two validations that it
//   cannot do without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "backup/restore_apply.h"
#include "bench/bench_steps.h"
#include "bench/five_year_db.h"
#include "commands/command_table.h"
#include "core/runtime.h"
#include "core/save_dialog.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/snapshot.h"
#include "storage/sqlite.h"
#include "storage/validation.h"
#include "support/temp_dir.h"

namespace {

using namespace wexlo;
namespace fs = std::filesystem;

void require(bool ok, const std::string& why) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
}

void empty_backups(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder / "backups", ignored);
}

// The command table on a private copy of the five-year shop, its owner signed in straight into the session.
struct CounterOnCopy {
  CounterOnCopy() {
    database = std::make_shared<storage::DatabaseState>(storage::DatabaseState::open(
        bench::copy_five_year_database(dir.path()), backup::apply_pending_restore));
    require(database->usable(), std::string(database->unusable_reason()));
    auto session = std::make_shared<staff::CounterSession>();
    require(bool(session->set({std::string(bench::kFiveYearAdminId), "admin"})), "sign-in");
    commands::CommandRegistry registry;
    commands::register_all_commands(registry);
    table = commands::make_command_table(
        std::move(registry), {database, session, std::make_shared<core::NoSaveDialog>(), &runtime});
  }
  ~CounterOnCopy() { runtime.shutdown(); }

  testing::TempDir dir;
  core::Runtime runtime;
  std::shared_ptr<storage::DatabaseState> database;
  std::unique_ptr<commands::CommandTable> table;
};

void BM_CounterBackupNow(benchmark::State& state) {
  CounterOnCopy counter;
  testing::TempDir& dir = counter.dir;
  auto& table = counter.table;
  for (auto _ : state) {
    std::promise<commands::Answer> promise;
    auto future = promise.get_future();
    table->dispatch("counter_backup_now", "{}",
                    [&](commands::Answer answer) { promise.set_value(std::move(answer)); });
    commands::Answer answer = future.get();
    require(bool(answer), answer ? "" : answer.error());
    state.PauseTiming();
    empty_backups(dir.path());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CounterBackupNow)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The counter while `counter_backup_now` runs: a write through the write gate and a read, one pair after the
// other until the backup has answered, the longest pair beside the longest of the same pairs with no backup
// running. Goal: the counter waits for no part of a backup (the longest pair stays in the milliseconds).
void BM_CounterDuringBackupNow(benchmark::State& state) {
  CounterOnCopy counter;
  testing::TempDir& dir = counter.dir;
  auto& table = counter.table;
  // One write (the second folder set to none, through the write gate) and one read of the settings.
  auto pair_seconds = [&] {
    const auto start = std::chrono::steady_clock::now();
    commands::Answer wrote = bench::round_trip(*table, "counter_set_backup_mirror", R"({"directory":null})");
    require(bool(wrote), wrote ? "" : wrote.error());
    commands::Answer read = bench::round_trip(*table, "counter_backup_settings", "{}");
    require(bool(read), read ? "" : read.error());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double idle_longest = 0;
  for (int i = 0; i < 20; ++i) idle_longest = std::max(idle_longest, pair_seconds());
  double longest = 0;
  double longest_at = 0;  // seconds after the backup began
  int pairs = 0;
  for (auto _ : state) {
    std::promise<commands::Answer> promise;
    auto future = promise.get_future();
    table->dispatch("counter_backup_now", "{}",
                    [&](commands::Answer answer) { promise.set_value(std::move(answer)); });
    const auto began = std::chrono::steady_clock::now();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      const double took = pair_seconds();
      if (took > longest) {
        longest = took;
        longest_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      }
      ++pairs;
    }
    commands::Answer answer = future.get();
    require(bool(answer), answer ? "" : answer.error());
    state.PauseTiming();
    empty_backups(dir.path());
    state.ResumeTiming();
  }
  state.counters["longest_pair_ms"] = longest * 1000;
  state.counters["idle_longest_pair_ms"] = idle_longest * 1000;
  state.counters["longest_pair_ended_at_s"] = longest_at;
  state.counters["pairs"] = pairs;
}
BENCHMARK(BM_CounterDuringBackupNow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// `VACUUM INTO` a fresh file on a copy of the five-year shop, with or without one validation of the result.
void run_vacuum_into(benchmark::State& state, bool validate) {
  testing::TempDir dir;
  const fs::path copy = bench::copy_five_year_database(dir.path());
  auto connection = storage::Connection::open(copy, {});
  require(bool(connection), "open");
  const fs::path target = dir / "copy.db";
  for (auto _ : state) {
    auto done = connection->execute("VACUUM INTO ?", target.string());
    require(bool(done), done ? "" : done.error());
    if (validate) {
      auto valid = storage::validate_database(target);
      require(bool(valid), valid ? "" : valid.error());
    }
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
}

void BM_VacuumIntoAlone(benchmark::State& state) {
  run_vacuum_into(state, false);
}
BENCHMARK(BM_VacuumIntoAlone)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The reference of `counter_backup_now`: the copy and one validation of it, nothing else.
void BM_VacuumIntoAndValidate(benchmark::State& state) {
  run_vacuum_into(state, true);
}
BENCHMARK(BM_VacuumIntoAndValidate)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The full validation that every backup gives its copy (schema, integrity check, foreign-key check): with the
// bare copy above it makes up almost all of a backup's time.
void BM_ValidateTheCopyAlone(benchmark::State& state) {
  const fs::path& file = bench::five_year_database();
  for (auto _ : state) {
    auto valid = storage::validate_database(file);
    require(bool(valid), valid ? "" : valid.error());
  }
}
BENCHMARK(BM_ValidateTheCopyAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The opening of a start that finds a staged restore: apply, then the usual opening of the restored file.
void BM_RestoreApplyAtStartUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    const fs::path live = bench::copy_five_year_database(dir->path());
    fs::copy_file(live, dir->path() / storage::kPendingRestoreFileName);
    state.ResumeTiming();
    storage::DatabaseState opened = storage::DatabaseState::open(live, backup::apply_pending_restore);
    require(
        opened.usable() && !opened.info().startup_warning,
        opened.usable() ? opened.info().startup_warning.value_or("") : std::string(opened.unusable_reason()));
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RestoreApplyAtStartUp)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// What an applied restore cannot do without: the recovery snapshot of the live file, and one full check
// (integrity and foreign keys) of the staged file and of that snapshot, on plain connections.
void BM_RestoreApplyBareSteps(benchmark::State& state) {
  auto check_file = [](const fs::path& file) {
    auto connection = storage::Connection::open(file, {.read_only = true, .create = false});
    require(bool(connection), "open");
    auto checked = storage::validate_integrity_and_foreign_keys(*connection);
    require(bool(checked), checked ? "" : checked.error());
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    const fs::path live = bench::copy_five_year_database(dir->path());
    const fs::path staged = dir->path() / storage::kPendingRestoreFileName;
    fs::copy_file(live, staged);
    state.ResumeTiming();
    check_file(staged);
    {
      auto connection = storage::Connection::open(live, {});
      require(bool(connection), "open");
      auto done = connection->execute("VACUUM INTO ?", (dir->path() / "recovery.db").string());
      require(bool(done), done ? "" : done.error());
    }
    check_file(dir->path() / "recovery.db");
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RestoreApplyBareSteps)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// From the start of the program on the five-year shop (whose last backup is long past, so the start-up
// backup begins at once) to the first sign-in that succeeds. A sign-in refused because the connection was
// busy is sent again at once.
void BM_FirstSignInAfterStart(benchmark::State& state) {
  const std::string login =
      json::write(json::Json{{"userId", bench::kFiveYearAdminId}, {"pin", bench::kFiveYearAdminPin}});
  int refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    const fs::path copy = bench::copy_five_year_database(dir->path());
    state.ResumeTiming();
    std::unique_ptr<commands::App> app = commands::start_up(copy, commands::ShellServices{});
    commands::Answer signed_in = bench::round_trip(app->commands(), "counter_login", login);
    for (int attempt = 0; attempt < 40 && !signed_in; ++attempt) {
      ++refused;
      signed_in = bench::round_trip(app->commands(), "counter_login", login);
    }
    require(bool(signed_in), signed_in ? "" : signed_in.error());
    state.PauseTiming();
    app.reset();  // waits for the start-up backup
    dir.reset();
    state.ResumeTiming();
  }
  state.counters["refused_sign_ins"] = refused;
}
BENCHMARK(BM_FirstSignInAfterStart)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The bare reference of the sign-in: one `PRAGMA integrity_check` of the five-year file.
void BM_BareIntegrityCheckFiveYears(benchmark::State& state) {
  auto connection =
      storage::Connection::open(bench::five_year_database(), {.read_only = true, .create = false});
  require(bool(connection), "open");
  for (auto _ : state) {
    auto statement = connection->prepare("PRAGMA integrity_check");
    require(bool(statement), "prepare");
    auto drained = bench::drain(*statement);
    require(bool(drained), drained ? "" : drained.error());
  }
}
BENCHMARK(BM_BareIntegrityCheckFiveYears)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
