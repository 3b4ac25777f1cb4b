// The start-up apply of a staged restore and the recovery of an interrupted one, including a process stopped
// after every file operation and started again: each case ends finished or undone, with no data lost.
#include "backup/restore_apply.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/journal.h"
#include "storage/database_state.h"
#include "storage/migrations.h"
#include "storage/snapshot.h"
#include "storage/validation.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using wexlo::testing::marker_of;
using wexlo::testing::names_in;
using wexlo::testing::read_file;
using wexlo::testing::write_file;

// A valid database at the latest version whose `marker` setting tells which one it is.
void make_marked(const fs::path& path, std::string_view marker) {
  // The schema must be the latest version, so that validation accepts the file and a test fails
  // for its own reason, not for an old schema.
  ASSERT_TRUE(testing::make_database_at_version(path, storage::kLatestSchemaVersion));
  auto connection = testing::open_database(path);
  ASSERT_TRUE(connection);
  // The marker travels inside the file, so a test can tell after renames and snapshots which
  // database ended up at a path.
  ASSERT_TRUE(
      connection->execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker',?,'')", marker));
}

std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

class RestoreApply : public ::testing::Test {
 protected:
  fs::path database() const { return dir_ / "laundry.db"; }
  fs::path pending() const { return dir_ / storage::kPendingRestoreFileName; }
  fs::path journal() const { return dir_ / storage::kRestoreJournalFileName; }
  // Both hooks are global to the process and may capture locals of a test, so they are cleared
  // even when an assertion ends the test early.
  void TearDown() override {
    set_restore_step_hook_for_testing(nullptr);
    storage::set_full_check_hook_for_testing(nullptr);
  }
  wexlo::testing::TempDir dir_;
};

TEST_F(RestoreApply, NothingStagedChangesNothing) {
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, std::nullopt);
  // An empty folder also shows that no backup folder or journal was created along the way.
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

TEST_F(RestoreApply, AValidStagedFileReplacesTheDatabaseAndTheOldOneIsKept) {
  make_marked(database(), "live");
  // A companion file left by the live database; it has to be moved to the backups, or it would sit
  // beside the replacement.
  write_file(storage::sidecar_path(database(), "-shm"), "");
  make_marked(pending(), "staged");
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, std::nullopt);
  EXPECT_EQ(marker_of(database()), "staged");
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_TRUE(names_starting(dir_.path(), "restore-original-").empty());
  const auto recovery = names_starting(dir_ / "backups", "laundry-recovery-");
  ASSERT_EQ(recovery.size(), 1u);
  // The snapshot must hold the replaced data: with the original deleted, it is the copy of "live"
  // that remains.
  EXPECT_EQ(marker_of(dir_ / "backups" / recovery[0]), "live");
  // Counts the one shared-memory file created above, now kept under its quarantine name.
  EXPECT_EQ(names_starting(dir_ / "backups", "pre-restore-sidecar-").size(), 1u);
}

// On a large shop each full check takes about half a minute: a start that applies a restore checks the
// staged file and the recovery snapshot once each, and neither the installed file (the staged one, renamed)
// nor the opened schema again.
TEST_F(RestoreApply, AStartThatAppliesARestoreChecksEachFileOnce) {
  make_marked(database(), "live");
  make_marked(pending(), "staged");
  std::vector<std::string> checked;
  // The hook notes the path given to each full check, so both the number and the order of checks
  // can be compared.
  storage::set_full_check_hook_for_testing([&](std::string_view file) { checked.emplace_back(file); });
  // Opening through DatabaseState, with the apply passed in, also covers the schema check made
  // while opening, which must not add a third entry.
  storage::DatabaseState state = storage::DatabaseState::open(database(), apply_pending_restore);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_EQ(marker_of(database()), "staged");
  const auto recovery = names_starting(dir_ / "backups", "laundry-recovery-");
  ASSERT_EQ(recovery.size(), 1u);
  // The staged file is checked first, under its pending name. The snapshot appears under its
  // partial name because it gets the final one after passing.
  EXPECT_THAT(checked, ElementsAre(pending().string(),
                                   storage::partial_path(dir_ / "backups" / recovery[0]).string()));
}

TEST_F(RestoreApply, AStagedFileWithNoDatabaseBecomesTheDatabase) {
  make_marked(pending(), "staged");
  ASSERT_TRUE(apply_pending_restore(database()));
  EXPECT_EQ(marker_of(database()), "staged");
  // With no live database there is nothing to snapshot, so not even the backup folder is created.
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
}

TEST_F(RestoreApply, AnInvalidStagedFileIsSetAsideAndTheDatabaseKept) {
  make_marked(database(), "live");
  write_file(pending(), "not a database");
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied);
  // The outer result is success and the inner value is a warning: the app may open, but the user
  // must be told.
  ASSERT_TRUE(*applied);
  EXPECT_THAT(**applied, StartsWith("The staged database restore failed validation and was preserved at "));
  EXPECT_EQ(marker_of(database()), "live");
  const auto rejected = names_starting(dir_.path(), "restore-rejected-");
  ASSERT_EQ(rejected.size(), 1u);
  // The rejected file keeps its exact content, so the user loses nothing by the refusal.
  EXPECT_EQ(read_file(dir_ / rejected[0]), "not a database");
  EXPECT_THAT(**applied, HasSubstr(rejected[0]));
  EXPECT_FALSE(fs::exists(dir_ / "backups")) << "no recovery snapshot for a refused file";

  // With no database to fall back on, the start fails and the file stays for the next try.
  fs::remove(database());
  // Written again because the first bad file was moved aside by the earlier call.
  write_file(pending(), "not a database");
  auto refused = apply_pending_restore(database());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(),
              StartsWith("The staged restore failed validation and there is no original database to open."));
  EXPECT_TRUE(fs::exists(pending()));
}

TEST_F(RestoreApply, TheOpeningAppliesTheRestoreAndReportsItsWarning) {
  make_marked(database(), "live");
  write_file(pending(), "not a database");
  storage::DatabaseState state = storage::DatabaseState::open(database(), apply_pending_restore);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  ASSERT_TRUE(state.info().startup_warning);
  EXPECT_THAT(*state.info().startup_warning, StartsWith("The staged database restore failed validation"));
  // The rejected file no longer has its pending name, so the state does not report a restore as
  // still waiting.
  EXPECT_FALSE(state.info().restore_pending);
}

TEST(RestoreJournal, WritesReadsAndRefusesWhatItCannotTrust) {
  wexlo::testing::TempDir dir;
  const fs::path database = dir / "laundry.db";
  const ApplyJournal journal{ApplyPhase::kOriginalMoved, "restore-original-1-2-3.db", std::nullopt};
  ASSERT_TRUE(write_apply_journal(database, journal));
  // Compares the exact text, which fixes the key order, the phase spelling and the explicit null
  // for a missing name.
  EXPECT_EQ(
      read_file(dir / storage::kRestoreJournalFileName),
      R"({"phase":"original_moved","old_database":"restore-original-1-2-3.db","recovery_snapshot":null})");
  EXPECT_EQ(*read_apply_journal(database), journal);

  struct Case {
    std::string text;
    std::optional<ApplyJournal> read;
  };
  // The accepted cases show that keys may come in any order, unknown keys are ignored and missing
  // names read as none. The refused ones cover letter case, a trailing space, a repeated key, a
  // wrong type, a missing phase and text after the object.
  const Case cases[] = {
      {R"({"phase":"prepared"})", ApplyJournal{}},
      {R"({"extra":1,"recovery_snapshot":"laundry-recovery-1.db","phase":"replacement_installed"})",
       ApplyJournal{ApplyPhase::kReplacementInstalled, std::nullopt, "laundry-recovery-1.db"}},
      {R"({"phase":"Prepared"})", std::nullopt},
      {R"({"phase":"prepared "})", std::nullopt},
      {R"({"phase":"prepared","phase":"prepared"})", std::nullopt},
      {R"({"phase":"prepared","old_database":7})", std::nullopt},
      {R"({"old_database":null})", std::nullopt},
      {R"({"phase":"prepared"} x)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir / storage::kRestoreJournalFileName, c.text);
    auto read = read_apply_journal(database);
    if (c.read) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_THAT(read.error(), StartsWith("The restore journal is invalid and was preserved: "));
      // Reading must not alter a journal it refuses, since it may be the remaining record of where
      // the original went.
      EXPECT_EQ(read_file(dir / storage::kRestoreJournalFileName), c.text);
    }
  }
  ASSERT_TRUE(remove_apply_journal(database));
  EXPECT_FALSE(fs::exists(dir / storage::kRestoreJournalFileName));
  // Removal can be repeated: a journal that is already gone counts as success.
  EXPECT_TRUE(remove_apply_journal(database)) << "none to remove";
}

TEST(RestoreJournal, OnlyBareNamesWithThePrefixAndDbExtensionAreTrusted) {
  const std::string prefix = "restore-original-";
  // Covers paths that climb, absolute and nested paths, a trailing slash, the wrong letter case or
  // a missing extension, empty and dot names, and another kind of file.
  for (const char* bad : {"../restore-original-1.db", "/tmp/restore-original-1.db",
                          "sub/restore-original-1.db", "restore-original-1.db/", "restore-original-1.DB",
                          "restore-original-1", "", ".", "..", "laundry-recovery-1.db"}) {
    SCOPED_TRACE(bad);
    auto checked = validate_journal_filename(bad, prefix);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "The restore journal contains an unsafe path.");
  }
  EXPECT_TRUE(validate_journal_filename("restore-original-123.db", prefix));
  // A well-formed name is still refused when its prefix belongs to the other field, so an original
  // cannot pass for a recovery snapshot.
  EXPECT_FALSE(validate_journal_filename("restore-original-1.db", "laundry-recovery-"));
}

TEST_F(RestoreApply, InterruptedPhasesAreFinishedFromWhereTheyStopped) {
  // "prepared" with the database already moved aside: carries on without renaming.
  make_marked(dir_ / "restore-original-1.db", "live");
  fs::create_directories(dir_ / "backups");
  make_marked(dir_ / "backups" / "laundry-recovery-1.db", "live");
  make_marked(pending(), "staged");
  // The files match a stop between moving the original and journaling that move: no database, but
  // an original, a snapshot and a staged file.
  ASSERT_TRUE(write_apply_journal(database(),
                                  {ApplyPhase::kPrepared, "restore-original-1.db", "laundry-recovery-1.db"}));
  ASSERT_TRUE(apply_pending_restore(database()));
  EXPECT_EQ(marker_of(database()), "staged");
  // The original may go because the named recovery snapshot exists and is valid.
  EXPECT_FALSE(fs::exists(dir_ / "restore-original-1.db"));
  EXPECT_FALSE(fs::exists(journal()));

  // "replacement_installed" whose original is already gone: only the journal is left to remove.
  ASSERT_TRUE(write_apply_journal(
      database(), {ApplyPhase::kReplacementInstalled, "restore-original-2.db", std::nullopt}));
  // The database is the one installed above and still validates. Since restore-original-2.db does
  // not exist, the missing recovery snapshot is not asked for.
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, std::nullopt);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(marker_of(database()), "staged");
}

TEST_F(RestoreApply, AnUnsafeJournalKeepsTheDatabaseClosedAndTouchesNothing) {
  make_marked(database(), "live");
  make_marked(pending(), "staged");
  // The name climbs out of the data folder. resume refuses it before touching a file, and because
  // the journal stays, settle passes the error on even though the live database is valid.
  ASSERT_TRUE(
      write_apply_journal(database(), {ApplyPhase::kPrepared, "../restore-original-1.db", std::nullopt}));
  auto applied = apply_pending_restore(database());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "The restore journal contains an unsafe path.");
  EXPECT_EQ(marker_of(database()), "live");
  EXPECT_EQ(marker_of(pending()), "staged");
}

TEST_F(RestoreApply, AJournalWithNothingLeftToProtectIsClearedWithAWarning) {
  // No file exists besides the journal. resume fails over the missing staged file, there is no
  // original to put back, and nothing_left_to_protect then allows the journal to be cleared.
  ASSERT_TRUE(write_apply_journal(database(), {ApplyPhase::kOriginalMoved, std::nullopt, std::nullopt}));
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied) << applied.error();
  ASSERT_TRUE(*applied);
  EXPECT_THAT(**applied,
              HasSubstr("The staged restore file is missing; the original database was preserved."));
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(RestoreApply, AFailedReplacementIsUndoneAndTheRejectedFileKept) {
  make_marked(dir_ / "restore-original-1.db", "live");
  write_file(database(), "a broken install");
  // The journal names no recovery snapshot, but that does not matter here: the broken database
  // fails validation before the snapshot is looked at.
  ASSERT_TRUE(write_apply_journal(
      database(), {ApplyPhase::kReplacementInstalled, "restore-original-1.db", std::nullopt}));
  auto applied = apply_pending_restore(database());
  ASSERT_TRUE(applied) << applied.error();
  // The undo reports a failure, yet the restored original validates and the journal is gone, so
  // the start succeeds with a warning.
  ASSERT_TRUE(*applied);
  EXPECT_THAT(**applied,
              StartsWith("Recovery of the interrupted database restore reported an error. The active "
                         "database passed validation."));
  EXPECT_THAT(**applied, HasSubstr("The replacement database failed validation: "));
  EXPECT_EQ(marker_of(database()), "live");
  EXPECT_FALSE(fs::exists(journal()));
  const auto rejected = names_starting(dir_.path(), "restore-rejected-");
  ASSERT_EQ(rejected.size(), 1u);
  // The undo moves the broken file aside without changing it, so it can still be examined.
  EXPECT_EQ(read_file(dir_ / rejected[0]), "a broken install");
}

// Runs `apply_pending_restore` in a child process that ends at once, as a crash would, right after its
// `stop_after`-th file operation. True when the child got that far (false: it finished before).
bool crash_after(const fs::path& database, int stop_after) {
  // The child has its own copy of memory, so the hook set there does not reach the parent, while
  // its file changes stay on disk for the parent to find.
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    set_restore_step_hook_for_testing([&](std::string_view) {
      // _exit runs no destructors and flushes no buffers, so nothing is tidied up, as in a real
      // crash. Status 42 marks this exit apart from the normal 0 below.
      if (++seen == stop_after) ::_exit(42);
    });
    (void)apply_pending_restore(database);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal or ending with another status does not count as having reached the
  // step.
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

// Every file operation of a full apply, the process stopped right after it and started again.
TEST_F(RestoreApply, AnApplyStoppedAfterAnyStepIsFinishedAtTheNextStart) {
  // The number of steps is not fixed here: the loop goes on until a child finishes unstopped. This
  // apply has 12 hook points, from the recovery snapshot to the journal removal, so the 13th round
  // is the last.
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    // A new folder for each round, so files left by one stop cannot help or hinder the next.
    wexlo::testing::TempDir dir;
    const fs::path database = dir / "laundry.db";
    make_marked(database, "live");
    make_marked(dir / storage::kPendingRestoreFileName, "staged");
    const bool crashed = crash_after(database, step);

    auto restarted = apply_pending_restore(database);
    ASSERT_TRUE(restarted) << restarted.error();
    // No warning is expected either: after any stop the restart finishes as an ordinary restore,
    // not as a repaired one.
    EXPECT_EQ(*restarted, std::nullopt);
    EXPECT_EQ(marker_of(database), "staged");
    EXPECT_FALSE(fs::exists(dir / storage::kPendingRestoreFileName));
    EXPECT_FALSE(fs::exists(dir / storage::kRestoreJournalFileName));
    EXPECT_TRUE(names_starting(dir.path(), "restore-original-").empty());
    // The replaced data survives in a validated recovery snapshot.
    bool kept = false;
    // A stop before the journal was written makes the restart take a second snapshot, so there may
    // be two; one valid copy of the live data is enough.
    for (const std::string& name : names_starting(dir / "backups", "laundry-recovery-")) {
      kept = kept || (marker_of(dir / "backups" / name) == "live" &&
                      storage::validate_database(dir / "backups" / name));
    }
    EXPECT_TRUE(kept);
    if (!crashed) {
      // A lower bound and not the exact count, so steps can be added without changing the test. It
      // guards against a loop that passes because the hook hardly ran.
      EXPECT_GT(step, 6) << "every step of the apply was stopped at least once";
      break;
    }
  }
}

// The undo of a failed replacement, stopped after each of its file operations: the next start puts the
// original back all the same, and the rejected file is kept.
TEST_F(RestoreApply, AnUndoStoppedAfterAnyStepStillPutsTheOriginalBack) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    wexlo::testing::TempDir dir;
    const fs::path database = dir / "laundry.db";
    make_marked(dir / "restore-original-1.db", "live");
    write_file(database, "a broken install");
    // The same starting point as the undo test above, rebuilt in each round because a restart uses
    // it up.
    ASSERT_TRUE(write_apply_journal(
        database, {ApplyPhase::kReplacementInstalled, "restore-original-1.db", std::nullopt}));
    // The undo has four hook points: the broken file moved aside, the original put back, the
    // folder flushed and the journal removed. The fifth round therefore runs to its end.
    const bool crashed = crash_after(database, step);

    // What the restart has to do depends on the stop: after the first step it still moves the
    // original back, after the second or third it finds a valid database and just removes the
    // journal. For that reason a warning is neither required nor refused.
    auto restarted = apply_pending_restore(database);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_EQ(marker_of(database), "live");
    EXPECT_FALSE(fs::exists(dir / storage::kRestoreJournalFileName));
    const auto rejected = names_starting(dir.path(), "restore-rejected-");
    // Exactly one: the restart must not set aside the original that was put back, nor lose the
    // broken file moved before the stop.
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(read_file(dir / rejected[0]), "a broken install");
    if (!crashed) {
      EXPECT_GT(step, 3);
      break;
    }
  }
}

}  // namespace
}  // namespace wexlo::backup
