// Setting rejected database files aside and deleting temporary ones: companions travel with their database,
// failed moves are undone, removal stops at the first failure, and only ".partial" files go at start-up.
#include "storage/quarantine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "storage/snapshot.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

using testing::names_in;
using testing::read_file;
using testing::write_file;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the move with no companion, with one and with both. The "shm only" case shows that a
// missing "-wal" is stepped over and does not end the loop.
TEST(QuarantineDatabaseFile, MovesTheFileWithWhicheverCompanionsExist) {
  struct Case {
    const char* name;
    bool wal;
    bool shm;
  };
  for (const Case& c :
       {Case{"alone", false, false}, Case{"shm only", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so a file left by one case cannot satisfy the checks of the
    // next.
    testing::TempDir dir;
    const fs::path db = dir / "laundry.restore.pending.db";
    write_file(db, "main");
    if (c.wal) write_file(sidecar_path(db, "-wal"), "wal");
    if (c.shm) write_file(sidecar_path(db, "-shm"), "shm");

    auto moved = quarantine_database_file(db);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->parent_path(), dir.path());
    EXPECT_THAT(moved->filename().string(), StartsWith("restore-rejected-"));
    EXPECT_EQ(moved->extension(), ".db");
    EXPECT_EQ(read_file(*moved), "main");
    EXPECT_FALSE(file_present(db));
    EXPECT_FALSE(file_present(sidecar_path(db, "-wal")));
    EXPECT_FALSE(file_present(sidecar_path(db, "-shm")));
    // Looks under the new main name plus the suffix, so a companion moved to an unrelated name
    // would fail here. Comparing with the flag also catches a companion that appears from nowhere.
    EXPECT_EQ(file_present(sidecar_path(*moved, "-wal")), c.wal);
    EXPECT_EQ(file_present(sidecar_path(*moved, "-shm")), c.shm);
    if (c.shm) {
      EXPECT_EQ(read_file(sidecar_path(*moved, "-shm")), "shm");
    }
  }
}

// The main file is renamed last, so both companions have already moved when the failure comes and
// the undo has two entries to work through.
TEST(QuarantineDatabaseFile, PutsTheCompanionsBackWhenTheMainFileCannotBeMoved) {
  testing::TempDir dir;
  const fs::path db = dir / "rejected.db";  // the main file itself is gone, so its rename fails
  write_file(sidecar_path(db, "-wal"), "wal");
  write_file(sidecar_path(db, "-shm"), "shm");

  auto moved = quarantine_database_file(db);
  ASSERT_FALSE(moved);
  // The wording tells this failure from that of a companion, whose message begins "Could not
  // preserve a rejected database sidecar".
  EXPECT_THAT(moved.error(), StartsWith("Could not preserve the rejected database file: "));
  EXPECT_EQ(read_file(sidecar_path(db, "-wal")), "wal");
  EXPECT_EQ(read_file(sidecar_path(db, "-shm")), "shm");
  // Lists the whole folder, so a file left under a "restore-rejected-" name would show up as well.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"rejected.db-shm", "rejected.db-wal"}));
}

// The root has no parent folder, so the call must stop before it picks a target name or renames
// anything.
TEST(QuarantineDatabaseFile, RefusesAPathWithoutAFolder) {
  auto moved = quarantine_database_file("/");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "The local database directory is unavailable.");
}

TEST(QuarantineSidecars, WithoutCompanionsDoesNothing) {
  testing::TempDir dir;
  write_file(dir / "laundry.db", "main");
  EXPECT_TRUE(quarantine_sidecars(dir / "laundry.db"));
  // The main file keeps its name: this function moves companions only.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"laundry.db"});
}

TEST(QuarantineSidecars, MovesEachCompanionBesideTheNeighbourUnderANameOfItsOwn) {
  testing::TempDir dir;
  const fs::path db = dir / "laundry.db";
  // The backup folder has to exist beforehand, because quarantine_sidecars does not create the
  // folder it moves into.
  fs::create_directory(dir / "backups");
  write_file(db, "main");
  write_file(sidecar_path(db, "-wal"), "wal");
  write_file(sidecar_path(db, "-shm"), "shm");

  // The neighbour file is never written, which shows that only its folder is used.
  ASSERT_TRUE(quarantine_sidecars(db, dir / "backups" / "laundry-recovery-1.db"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"backups", "laundry.db"}));
  std::set<std::string> contents;
  for (const std::string& name : names_in(dir / "backups")) {
    EXPECT_THAT(name, StartsWith("pre-restore-sidecar-"));
    EXPECT_THAT(name, ::testing::EndsWith(".tmp"));
    // The new names do not tell which companion is which, so the contents are compared. Had both
    // received the same name, the second rename would have replaced the first file and one of the
    // two contents would be missing.
    contents.insert(read_file(dir / "backups" / name));
  }
  EXPECT_EQ(contents, (std::set<std::string>{"wal", "shm"}));
}

// No main file is written here: the companions are moved without looking for the database they
// belong to.
TEST(QuarantineSidecars, WithoutANeighbourKeepsThemInTheDatabaseFolder) {
  testing::TempDir dir;
  const fs::path db = dir / "laundry.db";
  write_file(sidecar_path(db, "-wal"), "wal");
  ASSERT_TRUE(quarantine_sidecars(db));
  const auto names = names_in(dir.path());
  // Has to be an ASSERT, since the next line dereferences the first element and an empty set has
  // none.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(*names.begin(), StartsWith("pre-restore-sidecar-"));
}

TEST(RemoveDatabaseFiles, RemovesTheFileAndBothCompanionsAndAcceptsMissingOnes) {
  testing::TempDir dir;
  const fs::path db = dir / "work.db";
  EXPECT_TRUE(remove_database_files(db));  // nothing there
  write_file(db, "main");
  // The "-wal" is left out on purpose, so the removal has to pass over a gap in the middle of its
  // list.
  write_file(sidecar_path(db, "-shm"), "shm");
  ASSERT_TRUE(remove_database_files(db));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RemoveDatabaseFiles, StopsAtTheFirstFileThatCannotBeRemoved) {
  testing::TempDir dir;
  const fs::path db = dir / "work.db";
  write_file(db, "main");
  // A folder in place of the "-wal" file cannot be unlinked, by root either.
  fs::create_directory(sidecar_path(db, "-wal"));
  // A file inside keeps the folder from being removed even by a call that deletes empty
  // directories.
  write_file(sidecar_path(db, "-wal") / "inside", "x");
  write_file(sidecar_path(db, "-shm"), "shm");

  auto removed = remove_database_files(db);
  ASSERT_FALSE(removed);
  EXPECT_THAT(removed.error(), StartsWith("Could not remove a temporary database file: "));
  // The order of removal shows in what is left: the main file went first and is not restored, the
  // "-wal" failed, and the "-shm" after it was never reached.
  EXPECT_FALSE(file_present(db));
  EXPECT_TRUE(file_present(sidecar_path(db, "-shm")));
}

// The names test the match on the ending: ".partial" consists of nothing else and goes, while
// "notes.partial.txt" has it in the middle and stays.
TEST(RemovePartialSnapshots, RemovesOnlyUnfinishedFilesOfTheBackupFolder) {
  testing::TempDir dir;
  const fs::path backups = dir / "backups";
  fs::create_directory(backups);
  for (const char* name :
       {"laundry-1-2-3.db.partial", ".partial", ".hidden.partial", "pre-upgrade-v7-1-2-3.db",
        "laundry-1-2-3.db", "laundry-recovery-1-2-3.db", "notes.partial.txt"}) {
    write_file(backups / name, "x");
  }
  // The ending would match, so this file survives only because the walk is limited to the backup
  // folder.
  write_file(dir / "laundry.restore.apply.json.partial", "journal");  // not in the backup folder

  remove_partial_snapshots(dir / "laundry.db");
  EXPECT_EQ(names_in(backups), (std::set<std::string>{"pre-upgrade-v7-1-2-3.db", "laundry-1-2-3.db",
                                                      "laundry-recovery-1-2-3.db", "notes.partial.txt"}));
  EXPECT_TRUE(file_present(dir / "laundry.restore.apply.json.partial"));
}

// What an interrupted copy leaves, each file the size of the database, goes at the next start; every
// finished snapshot, the staged restore and its journal stay.
TEST(RemovePartialSnapshots, TheLeftoversOfInterruptedCopiesGoAndEveryFinishedFileStays) {
  testing::TempDir dir;
  const fs::path backups = dir / "backups";
  fs::create_directory(backups);
  struct Case {
    fs::path file;
    // Whether the file should be gone after both cleanups have run.
    bool removed;
  };
  // Entries under the backup folder test the first cleanup, entries beside the database the
  // second. The kept ones are near misses, such as "laundry.restore.pending.db-journal", which has
  // a matching ending but neither stem.
  const Case cases[] = {
      {backups / "laundry-1-2-3.db.partial-journal", true},
      {backups / "laundry-recovery-1-2-3.db.partial-journal", true},
      {backups / "laundry-1-2-4.db.partial-wal", true},
      {backups / "laundry-1-2-4.db.partial-shm", true},
      {backups / "laundry-1-2-5.db", false},
      {backups / "laundry-recovery-1-2-6.db", false},
      {backups / "pre-restore-sidecar-1-2-7.tmp", false},
      {dir / "laundry-restore-work-1-2-8.db", true},
      {dir / "laundry-restore-work-1-2-8.db-journal", true},
      {dir / "laundry-restore-ready-1-2-9.db", true},
      {dir / "laundry-restore-ready-1-2-9.db-wal", true},
      {dir / "laundry.restore.pending.db", false},
      {dir / "laundry.restore.pending.db-journal", false},
      {dir / "laundry.restore.apply.json", false},
      {dir / "laundry.restore.apply.json.tmp", true},
      {dir / "restore-original-1-2-10.db", false},
      {dir / "laundry.db", false},
      {dir / "laundry-restore-work-notes.txt", false},
  };
  // All files are written before either cleanup runs, so each cleanup also has the chance to
  // delete what belongs to the other.
  for (const Case& c : cases) write_file(c.file, "x");

  remove_partial_snapshots(dir / "laundry.db");
  remove_unfinished_restore_copies(dir / "laundry.db");
  // Prints the path on failure, since the loop would otherwise not say which entry went wrong.
  for (const Case& c : cases) EXPECT_EQ(file_present(c.file), !c.removed) << c.file;
}

TEST(RemovePartialSnapshots, DoesNotCreateAMissingBackupFolder) {
  testing::TempDir dir;
  remove_partial_snapshots(dir / "laundry.db");
  // The root has no parent folder, so the call returns before it forms a backup path; the test
  // only needs it to come back quietly.
  remove_partial_snapshots("/");
  EXPECT_FALSE(file_present(dir / "backups"));
}

}  // namespace
}  // namespace wexlo::storage
