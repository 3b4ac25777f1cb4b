// The shared data set of the benchmarks: five busy years of one shop (365,000 orders with their lines,
// pieces, payments, print jobs and audit rows), written straight into a database file that the program's own
// storage layer created at the latest schema version.
//
// How to use it in a benchmark (link the target to `wexlo_bench_data`, which every *_bench.cpp gets):
//
//   #include "bench/five_year_db.h"
//
//   // Read-only work on the shared file (a read-only Connection, or validate_database):
//   const std::filesystem::path& file = wexlo::bench::five_year_database();
//
//   // Anything that opens a DatabaseState or writes (it turns the file to WAL, adds a lock file, saves
//   // orders) works on a private copy in a folder of its own:
//   wexlo::testing::TempDir dir;
//   std::filesystem::path copy = wexlo::bench::copy_five_year_database(dir.path());
//   auto state = wexlo::storage::DatabaseState::open(copy);
//   wexlo::core::set_now_for_testing(wexlo::bench::kFiveYearNow);  // "today" is the last day of the data
//   // sign in as kFiveYearAdminId with kFiveYearAdminPin, or as a staff account of kFiveYearStaffIds
//
// The first call builds the file once (one to two minutes, about 2.5 GB) under the build folder
// (`build/bench-data/`, or the folder named by WEXLO_BENCH_DATA) and every later call, in this or any other
// benchmark program, reuses it. The contents depend only on the generator and its fixed seed, so every run
// measures the same rows. Raise kFiveYearGeneratorVersion whenever the rows change, so stale files are not
// reused.
//
// What is in it (shop days 2022-01-01 to 2026-12-31, India time, about 200 orders a day, busier at week
// ends): customers found again by phone and new ones, a few with a customer discount; bills numbered per shop
// day as order entry numbers them, lines from the shipped rate card, pieces with tag ids (ironing-only lines
// untagged, placed last); advances and settlements in cash, UPI, card, bank transfer and other, cash plus UPI
// splits, voided payments replaced by another method; orders through the stages with their status-change
// audit rows, collected ones, cancelled ones with their voids and audit details, trashed ones; bill and tag
// print jobs (submitted, a few failed or uncertain, skipped bills, the last hours still pending) with their
// attempts; the checklists' piece matches (every piece of a ready or collected order scanned at packing,
// every piece of a collected order scanned again at hand-over, about 3.5 million rows) with their audit rows;
// expenses, machines, inventory with a few items low on stock. The print jobs' payloads are
// compact JSON documents of a bill's size and shape, not read back by any benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace wexlo::bench {

inline constexpr int kFiveYearGeneratorVersion = 2;

// The administrator and the staff of the data set; every account's PIN is kFiveYearAdminPin.
inline constexpr std::string_view kFiveYearAdminId = "acct-owner";
inline constexpr std::string_view kFiveYearAdminPin = "1357";
inline constexpr std::array<std::string_view, 4> kFiveYearStaffIds = {"acct-staff-1", "acct-staff-2",
                                                                      "acct-staff-3", "acct-staff-4"};

// 2026-12-31 19:30 India time (14:00 UTC): shortly after the last order of the data set.
inline const core::Instant kFiveYearNow =
    core::Instant(std::chrono::sys_days(std::chrono::year_month_day(
                      std::chrono::year(2026), std::chrono::December, std::chrono::day(31))) +
                  std::chrono::hours(14));

struct ShopDataOptions {
  std::int64_t orders = 365'000;
  int days = 1826;  // shop days, the last of them 2026-12-31
  std::uint64_t seed = 20261231;
};

// Fills the database at `path` (created here through the storage layer; the file must not exist) with the
// shop of `options`. Used by five_year_database() and, with smaller options, by the generator's own test.
Result<void> build_shop_database(const std::filesystem::path& path, const ShopDataOptions& options);

// The cached five-year file, built on first use. A failure to build it ends the program with the reason.
const std::filesystem::path& five_year_database();

// Copies the cached file to `folder`/laundry.db (the folder must exist) and gives that path.
std::filesystem::path copy_five_year_database(const std::filesystem::path& folder);

}  // namespace wexlo::bench
