// The restore's file work under every crash and disk failure it can meet: the staging of a restore and the
// apply at the next start, each with the process killed just before or just after its Nth file call
// (rename, flush, write, unlink), or with that call failing with an I/O error, and then started normally.
// A kill before a flush also loses the second half of the file being flushed, as a power cut can. Every
// trial must end with the old data or the restored data, never a mix or nothing, and with nothing left
// behind but finished files.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "backup/restore_apply.h"
#include "backup/restore_stage.h"
#include "storage/database_state.h"
#include "storage/file_calls.h"
#include "storage/snapshot.h"
#include "storage/validation.h"
#include "support/counter_fixture.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::backup {
namespace {

namespace fs = std::filesystem;
using storage::file_calls::Call;
using storage::file_calls::Moment;
using wexlo::testing::marker_of;
using wexlo::testing::names_in;
using wexlo::testing::set_marker;

enum class Fault { kKillBefore, kKillAfter, kFailWithIoError };

constexpr int kKilled = 42;
constexpr int kFailedAndFinished = 43;

// Runs `work` in a child process whose `nth` file call meets `fault`. True when the child got that far.
bool run_with_fault(Fault fault, int nth, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    bool reached = false;
    storage::file_calls::set_hook_for_testing([&](Call call, Moment moment, const fs::path& path) {
      if (moment == Moment::kBefore && ++seen != nth) return 0;
      if (moment == Moment::kAfter && seen != nth) return 0;
      if (moment == Moment::kAfter) {
        if (fault == Fault::kKillAfter && !reached) {
          reached = true;
          ::_exit(kKilled);
        }
        return 0;
      }
      reached = true;
      switch (fault) {
        case Fault::kKillBefore:
          if (call == Call::kFsync) {
            // What was never flushed may be lost with the power.
            struct stat info;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
              (void)::truncate(path.c_str(), info.st_size / 2);
            }
          }
          ::_exit(kKilled);
        case Fault::kKillAfter:
          reached = false;  // killed once the call has been made
          return 0;
        case Fault::kFailWithIoError:
          return EIO;
      }
      return 0;
    });
    work();
    ::_exit(reached ? kFailedAndFinished : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && (WEXITSTATUS(status) == kKilled || WEXITSTATUS(status) == kFailedAndFinished);
}

// A small shop with its administrator, written once: the live file ("live") and a backup of it whose data
// differs ("staged").
struct Templates {
  wexlo::testing::TempDir dir;
  fs::path live = dir / "live.db";
  fs::path staged = dir / "staged.db";
  std::string admin_id;

  Templates() {
    wexlo::testing::CounterFixture counter;
    admin_id = counter.admin_id();
    counter.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker','live','')");
    counter.execute("VACUUM INTO ?", live.string());
    fs::copy_file(live, staged);
    set_marker(staged, "staged");
  }
};

const Templates& templates() {
  static const Templates made;
  return made;
}

// The files that may stand after a start: the database with its companions, the lock, finished backups
// and recovery snapshots, companions set aside before a restore, and a staged file that was refused and
// kept (named in the start-up warning).
void expect_nothing_left_behind(const fs::path& folder) {
  for (const std::string& name : names_in(folder)) {
    const bool allowed = name == "laundry.db" || name == "laundry.db-wal" || name == "laundry.db-shm" ||
                         name == "laundry.lock" || name == "backups" ||
                         (name.starts_with("restore-rejected-") && name.ends_with(".db"));
    EXPECT_TRUE(allowed) << "left behind: " << name;
  }
  for (const std::string& name : names_in(folder / "backups")) {
    const bool finished = name.starts_with("laundry-") && name.ends_with(".db");
    const bool set_aside = name.starts_with("pre-restore-sidecar-") && name.ends_with(".tmp");
    EXPECT_TRUE(finished || set_aside) << "left behind in backups: " << name;
    if (finished) {
      EXPECT_TRUE(storage::validate_database(folder / "backups" / name)) << name << " is not a sound backup";
    }
  }
}

// The normal start after the trial: the shop opens with the old data or the restored data.
void expect_a_sound_start(const fs::path& folder) {
  const fs::path database = folder / "laundry.db";
  std::optional<std::string> marker;
  bool staged_data_kept = false;
  {
    storage::DatabaseState state = storage::DatabaseState::open(database, apply_pending_restore);
    ASSERT_TRUE(state.usable()) << state.unusable_reason();
  }
  marker = marker_of(database);
  ASSERT_TRUE(marker == "live" || marker == "staged") << marker.value_or("no data");
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with("restore-rejected-")) staged_data_kept |= marker_of(folder / name) == "staged";
  }
  EXPECT_FALSE(fs::exists(folder / storage::kPendingRestoreFileName));
  EXPECT_FALSE(fs::exists(folder / storage::kRestoreJournalFileName));
  if (marker == "live") {
    // The old data stays only where the restore never got under way or its staged file was refused.
    bool recovered = false;
    for (const std::string& name : names_in(folder / "backups"))
      recovered |= name.starts_with("laundry-recovery-");
    EXPECT_TRUE(!recovered || staged_data_kept) << "a restore that was under way ended with the old data";
  }
  expect_nothing_left_behind(folder);
}

const Fault kFaults[] = {Fault::kKillBefore, Fault::kKillAfter, Fault::kFailWithIoError};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::kKillBefore:
      return "killed before";
    case Fault::kKillAfter:
      return "killed after";
    case Fault::kFailWithIoError:
      return "I/O error on";
  }
  return "";
}

TEST(RestoreCrashMatrix, TheApplyAtStartUpEndsWithOneWholeDatabaseWhateverStopsIt) {
  for (Fault fault : kFaults) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << fault_name(fault) << " file call " << nth);
      wexlo::testing::TempDir dir;
      const fs::path database = dir / "laundry.db";
      fs::copy_file(templates().live, database);
      fs::copy_file(templates().staged, dir / storage::kPendingRestoreFileName);
      const bool reached = run_with_fault(fault, nth, [&] {
        storage::DatabaseState state = storage::DatabaseState::open(database, apply_pending_restore);
      });
      expect_a_sound_start(dir.path());
      if (::testing::Test::HasFailure()) return;
      if (!reached) break;
    }
  }
}

TEST(RestoreCrashMatrix, TheStagingEndsWithOneWholeDatabaseWhateverStopsIt) {
  for (Fault fault : kFaults) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << fault_name(fault) << " file call " << nth);
      wexlo::testing::TempDir dir;
      const fs::path database = dir / "laundry.db";
      fs::copy_file(templates().live, database);
      const bool reached = run_with_fault(fault, nth, [&] {
        storage::DatabaseState state = storage::DatabaseState::open(database, apply_pending_restore);
        RestoreRequest request = restore_request(state, templates().staged.string());
        request.actor_id = templates().admin_id;
        (void)apply_restore_request(std::move(request));
      });
      expect_a_sound_start(dir.path());
      if (::testing::Test::HasFailure()) return;
      if (!reached) break;
    }
  }
}

}  // namespace
}  // namespace wexlo::backup
