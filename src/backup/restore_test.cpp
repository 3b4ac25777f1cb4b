// Staging a restore through the command and applying it at the next start: the data comes back, refused
// sources change nothing, and every counter write is refused while a restore waits.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/restore_stage.h"
#include "storage/migrations.h"
#include "storage/snapshot.h"
#include "support/counter_fixture.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using wexlo::testing::CounterFixture;
using wexlo::testing::names_in;
using wexlo::testing::read_file;
using wexlo::testing::write_file;

// The refusal other writes get while a restore waits; kRestoreStaged is the success sentence of
// the staging itself.
constexpr const char* kStaged = "A restore is staged. Close and reopen the app before writing.";

// Returned as a set, so the comparisons do not depend on the order in which the command lists
// accounts.
std::set<std::string> staff_names(CounterFixture& counter) {
  std::set<std::string> names;
  for (const json::Json& account : counter.ok("counter_list_staff")) names.insert(account["fullName"]);
  return names;
}

// Files in the data folder that a staging or an apply may leave: copies in progress, staged or set aside.
std::set<std::string> restore_files(const fs::path& folder) {
  // An empty result means that no copy in progress, staged file or set-aside file is left behind.
  std::set<std::string> out;
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with("laundry-restore-") || name.starts_with("laundry.restore.") ||
        name.starts_with("restore-"))
      out.insert(name);
  }
  return out;
}

// The chosen backups live in a temporary folder apart from the counter's data folder, so checks on
// the data folder see only what the program put there.
class Restore : public ::testing::Test {
 protected:
  // A backup holding the administrator and "Before Staff", then "After Staff" added to the live data.
  fs::path backup_with_one_staff() {
    // The order matters: the backup is taken between the two accounts, so "After Staff" exists
    // only in the live data and shows later which database is in use.
    counter_.create_staff("Before Staff", "2468");
    const json::Json settings = counter_.ok("counter_backup_now");
    std::vector<std::string> files;
    for (const std::string& name : names_in(counter_.folder() / "backups")) files.push_back(name);
    counter_.create_staff("After Staff", "3579");
    fs::path copy = outside_ / "chosen.db";
    // The copy is taken out of the backups folder so that it survives a test that deletes that
    // folder, and needs at least one backup to exist.
    fs::copy_file(counter_.folder() / "backups" / files.back(), copy);
    return copy;
  }
  wexlo::testing::TempDir outside_;
  CounterFixture counter_;
};

TEST_F(Restore, AStagedBackupIsAppliedAtTheNextStartAndItsDataComesBack) {
  const fs::path chosen = backup_with_one_staff();
  const std::string chosen_bytes = read_file(chosen);
  // The path is sent with spaces around it; the audit check below expects it without them, which
  // shows that the trimmed path is what gets recorded.
  EXPECT_EQ(counter_.ok("counter_restore_backup", {{"sourcePath", "  " + chosen.string() + " "}}),
            kRestoreStaged);

  EXPECT_TRUE(fs::exists(counter_.folder() / storage::kPendingRestoreFileName));
  // Comparing the whole set also proves that the work copy is gone and that the ready copy was
  // renamed rather than duplicated.
  EXPECT_EQ(restore_files(counter_.folder()), std::set<std::string>{storage::kPendingRestoreFileName});
  EXPECT_EQ(read_file(chosen), chosen_bytes) << "the chosen file is never changed";
  EXPECT_EQ(counter_.text("SELECT details_json FROM counter_audit WHERE action='restore_requested' AND "
                          "entity_type='backup' AND entity_id='database'"),
            json::write_sorted({{"sourcePath", chosen.string()}}));
  // The pre-restore backup holds the live data, "After Staff" included.
  EXPECT_EQ(names_in(counter_.folder() / "backups").size(), 2u);
  // Reads go on; writes wait for the restart.
  EXPECT_EQ(staff_names(counter_), (std::set<std::string>{"Asha Admin", "Before Staff", "After Staff"}));
  EXPECT_EQ(counter_.error("counter_create_staff", {{"input", {{"fullName", "Late"}, {"pin", "1111"}}}}),
            kStaged);
  EXPECT_TRUE(counter_.ok("counter_bootstrap")["restorePending"].get<bool>());
  // A second restore gets its own message instead of kStaged, because the staging does its own
  // check. It reaches that check only after preparing a ready copy, so the next line verifies that
  // this copy was removed.
  EXPECT_EQ(counter_.error("counter_restore_backup", {{"sourcePath", chosen.string()}}),
            "A database restore is already staged.");
  EXPECT_EQ(restore_files(counter_.folder()), std::set<std::string>{storage::kPendingRestoreFileName});

  // The staged file is applied during this start; the checks after it expect a usable database, no
  // warning and no restore files.
  counter_.restart();
  ASSERT_TRUE(counter_.state().usable()) << counter_.state().unusable_reason();
  EXPECT_EQ(counter_.state().info().startup_warning, std::nullopt);
  EXPECT_FALSE(counter_.state().info().restore_pending);
  EXPECT_TRUE(restore_files(counter_.folder()).empty());
  counter_.sign_in_admin();
  // "After Staff" was added after the backup, so its absence shows that the data was replaced and
  // not merged.
  EXPECT_EQ(staff_names(counter_), (std::set<std::string>{"Asha Admin", "Before Staff"}));
  counter_.create_staff("New Staff", "1470");  // writes work again
  // The database that was replaced is kept as a recovery snapshot.
  int recovery = 0;
  for (const std::string& name : names_in(counter_.folder() / "backups")) {
    if (name.starts_with("laundry-recovery-")) ++recovery;
  }
  // Only recovery snapshots are counted, as the folder also holds the manual and the pre-restore
  // backup.
  EXPECT_EQ(recovery, 1);
}

TEST_F(Restore, RefusedRequestsChangeNothing) {
  write_file(outside_ / "notes.db", "not a database at all");
  ASSERT_TRUE(testing::make_database_at_version(outside_ / "empty.db", 0));
  {
    // The block closes this connection before the restore opens the file. Version 13 is one the
    // program does not support, so validation or migration has to refuse it.
    auto made = storage::Connection::open(outside_ / "future.db", {});
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->execute("PRAGMA user_version=13"));
  }
  // The link and the dotted path below name the live database in other spellings, which a plain
  // string comparison would let through.
  fs::create_symlink(counter_.database_path(), outside_ / "link.db");
  const fs::path dotted = counter_.folder() / "backups" / ".." / storage::kDatabaseFileName;
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"   ", "Choose a backup file to restore."},
      {counter_.database_path().string(), "Choose a backup file rather than the active database."},
      {(outside_ / "link.db").string(), "Choose a backup file rather than the active database."},
      {dotted.string(), "Choose a backup file rather than the active database."},
      {(outside_ / "missing.db").string(), "The selected database backup does not exist."},
      {(outside_ / "notes.db").string(), ""},
      {(outside_ / "empty.db").string(), ""},
      {(outside_ / "future.db").string(), "The local database uses unsupported schema version 13."},
  };
  // The folder must exist for the dotted path to resolve, since canonical follows each component.
  // It is made before the listing is taken, so it counts as part of the starting state.
  fs::create_directories(counter_.folder() / "backups");
  const std::set<std::string> folder_before = names_in(counter_.folder());
  // The folders are compared after each case rather than once at the end, so a leftover copy is
  // reported with the path that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(counter_.error("counter_restore_backup", {{"sourcePath", c.path}}), StartsWith(c.error));
    EXPECT_EQ(names_in(counter_.folder()), folder_before);
    EXPECT_TRUE(names_in(counter_.folder() / "backups").empty());
  }
  // These refusals come before authorize_restore, so no request is recorded.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='restore_requested'"), 0);
  // A successful write shows that no refused request set the staged flag.
  counter_.create_staff("Still Writable", "2468");

  json::Json staff = counter_.create_staff("Ravi Staff", "1470");
  // An account that is not an administrator is turned away before its path is looked at.
  counter_.sign_in(staff["id"].get<std::string>(), "1470");
  EXPECT_EQ(counter_.error("counter_restore_backup", {{"sourcePath", ""}}),
            "Administrator access is required to restore a backup.");
}

TEST_F(Restore, AnOlderSchemaBackupIsUpgradedBeforeItIsStaged) {
  const fs::path old = outside_ / "v4.db";
  ASSERT_TRUE(testing::make_database_at_version(old, 4));
  EXPECT_EQ(counter_.ok("counter_restore_backup", {{"sourcePath", old.string()}}), kRestoreStaged);
  // The staged file is opened before a restart, so the version read here comes from the
  // preparation and not from the next start.
  auto staged = testing::open_database(counter_.folder() / storage::kPendingRestoreFileName);
  ASSERT_TRUE(staged);
  EXPECT_EQ(*testing::read_user_version(*staged), storage::kLatestSchemaVersion);
  auto chosen = testing::open_database(old);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*testing::read_user_version(*chosen), 4) << "the chosen file is unchanged";
}

TEST_F(Restore, AnAdministratorNoLongerActiveCannotStage) {
  const fs::path chosen = backup_with_one_staff();
  // The row is changed directly, leaving the session signed in, so the refusal depends on the
  // account being checked again when the restore is authorized.
  counter_.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter_.admin_id());
  EXPECT_EQ(counter_.error("counter_restore_backup", {{"sourcePath", chosen.string()}}),
            "The administrator session is no longer valid.");
  EXPECT_TRUE(restore_files(counter_.folder()).empty());
  // The one file is the backup made by the helper; a second would mean that the pre-restore backup
  // ran before the account check.
  EXPECT_EQ(names_in(counter_.folder() / "backups").size(), 1u) << "no pre-restore backup";
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='restore_requested'"), 0);
}

TEST_F(Restore, AFailedPreRestoreBackupStagesNothingButKeepsTheAuditRow) {
  const fs::path chosen = backup_with_one_staff();
  fs::remove_all(counter_.folder() / "backups");
  // A plain file in place of the folder makes creating the backup directory fail, at a point where
  // the copy is ready and the audit row committed.
  write_file(counter_.folder() / "backups", "a file where the folder belongs");
  EXPECT_THAT(counter_.error("counter_restore_backup", {{"sourcePath", chosen.string()}}),
              StartsWith("Could not create the backup directory: "));
  EXPECT_TRUE(restore_files(counter_.folder()).empty());
  // One row remains because the request is committed in its own transaction before the backup
  // starts.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='restore_requested'"), 1);
  // With nothing published the flag stays unset, so ordinary writes still go through.
  counter_.create_staff("Still Writable", "1470");
}

}  // namespace
}  // namespace wexlo::backup
