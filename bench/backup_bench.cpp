// `counter_backup_now` on the five-year database through the command table, beside `VACUUM INTO` of the same
// file alone (the copy a backup rests on; the backup adds the flush and the full validation of the copy).
// The goal is the command within 1.5 times the bare copy; the validation of the copy alone is reported too,
// since it is most of the difference. The restore apply of the same file at start-up
// (recovery snapshot of the live file, checkpoint, journal, swap and validations) is reported beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "backup/restore_apply.h"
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

void BM_CounterBackupNow(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path copy = bench::copy_five_year_database(dir.path());
  core::Runtime runtime;
  auto database = std::make_shared<storage::DatabaseState>(
      storage::DatabaseState::open(copy, backup::apply_pending_restore));
  require(database->usable(), std::string(database->unusable_reason()));
  auto session = std::make_shared<staff::CounterSession>();
  require(bool(session->set({std::string(bench::kFiveYearAdminId), "admin"})), "sign-in");
  commands::CommandRegistry registry;
  commands::register_all_commands(registry);
  auto table = commands::make_command_table(
      std::move(registry), {database, session, std::make_shared<core::NoSaveDialog>(), &runtime});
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
  runtime.shutdown();
}
BENCHMARK(BM_CounterBackupNow)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_VacuumIntoAlone(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path copy = bench::copy_five_year_database(dir.path());
  auto connection = storage::Connection::open(copy, {});
  require(bool(connection), "open");
  const fs::path target = dir / "copy.db";
  for (auto _ : state) {
    auto done = connection->execute("VACUUM INTO ?", target.string());
    require(bool(done), done ? "" : done.error());
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VacuumIntoAlone)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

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

void BM_RestoreApplyAtStartUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    const fs::path live = bench::copy_five_year_database(dir->path());
    fs::copy_file(live, dir->path() / storage::kPendingRestoreFileName);
    state.ResumeTiming();
    auto applied = backup::apply_pending_restore(live);
    require(applied && !*applied, applied ? applied->value_or("") : applied.error());
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RestoreApplyAtStartUp)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
