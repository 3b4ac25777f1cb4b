// Backups through the commands and the automatic thread: the verified file, retention, the second folder and
// its failures, the status settings and when a backup counts as recent.
#include "backup/backup.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "backup/backup_thread.h"
#include "backup/mirror.h"
#include "core/clock.h"
#include "core/time.h"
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
using ::testing::HasSubstr;
using ::testing::StartsWith;
using wexlo::testing::CounterFixture;
using wexlo::testing::marker_of;
using wexlo::testing::names_in;
using wexlo::testing::write_file;

// Applies the rule of `in_retention_set` in prune_backups: recovery copies, `.partial` files and
// other extensions are left out. The two must change together, or the retention counts below
// measure the wrong set. `names_in` gives a sorted set, so the result is in name order, oldest
// first.
std::vector<std::string> backups_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with("laundry-") && !name.starts_with("laundry-recovery-") && name.ends_with(".db"))
      names.push_back(name);
  }
  return names;
}

// A backup name of the given age: the fixed-width nanosecond part orders names by time.
std::string backup_name(int index) {
  // The base has 19 digits and the small indexes used here never change that width, so plain
  // string order equals numeric order, which is what the sort in prune_backups relies on. Index 7
  // gives `laundry-1000000000000000007-1-7.db`, and a backup taken now sorts after all of these.
  return fmt::format("laundry-{}-1-{}.db", 1000000000000000000LL + index, index);
}

// Fixture for the tests that go through the counter's commands. GoogleTest builds a new object for
// each test, so each one starts with its own `CounterFixture` and no backups from another test.
class Backups : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test body early. The hooks set below capture locals of
  // the test by reference, so one that outlived its test would read dead objects, and a leftover
  // free-space figure would change the outcome of later backups.
  void TearDown() override {
    storage::file_calls::set_hook_for_testing(nullptr);
    storage::file_calls::set_free_bytes_for_testing(std::nullopt);
  }
  // A change through the write gate that any signed-in administrator may make.
  commands::Answer write_something() {
    // Returns the raw answer instead of expecting success, so that a test can look at the refusal
    // once the database file has been replaced or removed.
    return counter_.call("counter_set_backup_mirror", {{"directory", nullptr}});
  }
  fs::path backups() const { return counter_.folder() / "backups"; }
  // Keeps a missing row (`nullopt`) apart from a stored empty text. The settings JSON shows both
  // as null, so tests that care which one it is must ask here.
  std::optional<std::string> setting(std::string_view key) {
    return counter_.text("SELECT value FROM app_settings WHERE key=?", key);
  }
  CounterFixture counter_;
};

TEST_F(Backups, BackUpNowWritesAValidatedCopyAndAnswersTheNewStatus) {
  // The old failure is planted so that the null `mirrorStatus` below proves something:
  // finish_backup has to overwrite it with the empty text. Without this row, null would also come
  // from a status that was never written.
  counter_.execute(
      "INSERT INTO app_settings(key,value,updated_at) VALUES('backup_mirror_status','failed: x','')");
  const json::Json settings = counter_.ok("counter_backup_now");
  const std::vector<std::string> files = backups_in(backups());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(storage::validate_database(backups() / files[0]));
  EXPECT_EQ(settings["folder"], storage::absolute_path(backups()).string());
  EXPECT_EQ(settings["mirrorDir"], nullptr);
  // No second folder: the status becomes the empty text, shown as null.
  EXPECT_EQ(settings["mirrorStatus"], nullptr);
  ASSERT_TRUE(settings["lastBackupAt"].is_string());
  EXPECT_TRUE(core::parse_timestamp(settings["lastBackupAt"].get<std::string>()));
  EXPECT_THAT(settings["lastBackupAt"].get<std::string>(), HasSubstr("+00:00"));
  EXPECT_EQ(setting("backup_last_error"), "");
  // The snapshot holds the data as it was: the administrator set up by the fixture.
  auto copy = storage::ConnectionPool::open(backups() / files[0], {.read_only = true}, {});
  ASSERT_TRUE(copy);
  auto lease = (*copy)->acquire();
  auto statement = (*lease)->query("SELECT COUNT(*) FROM counter_accounts");
  ASSERT_TRUE(statement && *statement->step());
  EXPECT_EQ(statement->integer_at(0), 1);
  // `to_json` fills the object in this order, which is not alphabetical, so the check holds only
  // while the JSON type keeps insertion order.
  std::vector<std::string> keys;
  for (auto& [key, value] : settings.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "mirrorDir", "mirrorStatus", "lastBackupAt"}));
}

TEST_F(Backups, OnlyAnAdministratorMayBackUpOrSeeTheSettings) {
  json::Json staff = counter_.create_staff("Ravi Staff", "2468");
  counter_.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter_.error("counter_backup_now"),
            "Administrator access is required to back up the database.");
  EXPECT_EQ(counter_.error("counter_backup_settings"),
            "Administrator access is required to view backup settings.");
  EXPECT_EQ(counter_.error("counter_set_backup_mirror", {{"directory", nullptr}}),
            "Administrator access is required to change backup settings.");
  // No folder at all shows that the refusal came before any file work, not merely that no backup
  // was completed.
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(Backups, AnUnfinishedSnapshotLeftByAKilledProcessIsRemovedAtTheNextStart) {
  counter_.ok("counter_backup_now");
  const std::vector<std::string> finished = backups_in(backups());
  // The name ends in `.db.partial`, so its extension is not `db` and pruning would never pick it
  // up. The start of the program is what has to clear it away.
  write_file(backups() / (backup_name(7) + ".partial"), "cut short");
  counter_.restart();
  ASSERT_TRUE(counter_.state().usable());
  const std::set<std::string> left = names_in(backups());
  EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), finished);
}

TEST_F(Backups, AFailedBackupIsRecordedAndLeavesTheLastSuccessAlone) {
  counter_.ok("counter_backup_now");
  const std::optional<std::string> last_at = setting("backup_last_at");
  // A plain file under the folder's name makes creating the directory fail whatever rights the
  // test runs with. The failure comes while the path is chosen, so `recorded_failure` writes
  // `backup_last_error`, and `record_backup`, which would move `backup_last_at`, is not reached.
  fs::remove_all(backups());
  write_file(backups(), "a file where the folder belongs");
  const std::string error = counter_.error("counter_backup_now");
  EXPECT_THAT(error, StartsWith("Could not create the backup directory: "));
  EXPECT_EQ(setting("backup_last_error"), error);
  EXPECT_EQ(setting("backup_last_at"), last_at);
  EXPECT_EQ(counter_.ok("counter_backup_settings")["lastBackupAt"], *last_at);
}

TEST_F(Backups, ABackupThatWouldTakeTheRoomForSavingOrdersIsSkippedAndTheAdministratorTold) {
  const auto size = storage::database_bytes(counter_.database_path());
  // One and a half times the database's size is too little, and three times, set further down, is
  // enough. For a database of 200,000 bytes that is 300,000 refused and 600,000 accepted. The room
  // is checked before the copy starts, so not even a `.partial` file may appear.
  storage::file_calls::set_free_bytes_for_testing(size + size / 2);
  const std::string error = counter_.error("counter_backup_now");
  EXPECT_THAT(error, StartsWith("There is not enough free disk space for a backup: "));
  EXPECT_TRUE(backups_in(backups()).empty());
  EXPECT_TRUE(names_in(backups()).empty()) << "nothing was started";
  EXPECT_EQ(setting("backup_last_error"), error);
  counter_.sign_in_admin();
  EXPECT_EQ(counter_.ok("counter_bootstrap")["warning"],
            fmt::format("The last automatic backup failed: {}. Open Admin > Backups to check.", error));

  // With room again the same command succeeds, and record_backup empties `backup_last_error`, the
  // text that the warning above quotes.
  storage::file_calls::set_free_bytes_for_testing(3 * size);
  counter_.ok("counter_backup_now");
  EXPECT_EQ(backups_in(backups()).size(), 1u);
  EXPECT_EQ(setting("backup_last_error"), "");
}

// A full stick reads as full, whether the system says so or calls it an I/O error.
TEST_F(Backups, AFullSecondFolderIsReportedAsFull) {
  wexlo::testing::TempDir stick;
  counter_.ok("counter_set_backup_mirror", {{"directory", stick.path().string()}});
  struct Case {
    int error;
    std::optional<std::uintmax_t> free_bytes;
  };
  // ENOSPC says by itself that the disk is full. EIO does not, so there the copy must look at the
  // free space, which the second case makes zero. Both have to end in the same sentence.
  for (const Case& c : {Case{ENOSPC, std::nullopt}, Case{EIO, 0}}) {
    SCOPED_TRACE(c.error);
    storage::file_calls::set_free_bytes_for_testing(std::nullopt);
    storage::file_calls::set_hook_for_testing(
        [&](storage::file_calls::Call call, storage::file_calls::Moment moment, const fs::path& path) {
          if (call != storage::file_calls::Call::kWrite || moment != storage::file_calls::Moment::kBefore)
            return 0;
          // Writes outside the stick go through, so the backup in the main folder succeeds and the
          // fault hits the copy alone. That is why the command below is still expected to answer
          // ok.
          if (!path.native().starts_with(stick.path().native())) return 0;
          // Set here and not before the command: backup_database checks the free space for the
          // main backup first, and a zero at that point would refuse the whole backup before any
          // copy to the stick was tried.
          storage::file_calls::set_free_bytes_for_testing(c.free_bytes);
          return c.error;
        });
    const json::Json settings = counter_.ok("counter_backup_now");
    storage::file_calls::set_hook_for_testing(nullptr);
    storage::file_calls::set_free_bytes_for_testing(std::nullopt);
    EXPECT_EQ(settings["mirrorStatus"],
              "failed: could not copy the backup: the disk is full (no free space is left on it)");
    EXPECT_TRUE(names_in(mirror_target(counter_.state(), stick.path())).empty() ||
                !names_in(mirror_target(counter_.state(), stick.path())).begin()->starts_with("."));
  }
}

// The copy is read from a snapshot and checked with no connection of the live file held: the counter saves
// while the backup is still being flushed and validated, and the backup holds what was committed before.
TEST_F(Backups, TheCounterSavesWhileABackupIsWritten) {
  counter_.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker','before','')");
  std::optional<Result<void>> saved;
  // The first flush of the `.partial` file comes after the copy has been read from the live
  // database and before the backup is finished, which is the moment to test. Returning 0 lets the
  // real flush go on, and `saved` keeps the write from running a second time.
  storage::file_calls::set_hook_for_testing(
      [&](storage::file_calls::Call call, storage::file_calls::Moment moment, const fs::path& path) {
        if (call != storage::file_calls::Call::kFsync || moment != storage::file_calls::Moment::kBefore ||
            !path.native().ends_with(".partial") || saved) {
          return 0;
        }
        // The write runs inside the hook, so the backup cannot move on until it has ended. It
        // therefore has to commit while the backup is unfinished, and could not pass by simply
        // waiting for the backup to be over.
        saved = [&]() -> Result<void> {
          storage::PooledTransaction write = TRY(counter_.state().begin_counter_write());
          TRY(write->execute("UPDATE app_settings SET value='during' WHERE key='marker'"));
          return write.commit();
        }();
        return 0;
      });
  counter_.ok("counter_backup_now");
  // Proves that the hook fired. Without it, a flush that no longer matched the filter would leave
  // the save untried, and the next line would read an empty optional.
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved) << saved->error();
  EXPECT_EQ(counter_.text("SELECT value FROM app_settings WHERE key='marker'"), "during");
  const std::vector<std::string> files = backups_in(backups());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(marker_of(backups() / files[0]), "before");
}

// What a file manager does when someone puts a backup in place by hand: a new file renamed over the old.
TEST_F(Backups, ADatabaseReplacedUnderTheProgramIsRefusedSecuredAndNeverMixedWithTheNewFile) {
  // The marker tells the files apart. The copy is made while it says `before` and is then changed
  // to `put in place`, while the live database moves on to `latest`. Whichever value is read later
  // shows which file it came from, and `before` would mean that one of the changes was lost.
  counter_.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker','before','')");
  const fs::path put_in_place = counter_.folder() / "from-elsewhere.db";
  counter_.execute("VACUUM INTO ?", put_in_place.string());
  {
    // The inner scope closes this connection before the rename, so the file is put in place as a
    // finished database that nobody has open.
    auto connection = storage::Connection::open(put_in_place, {});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute("UPDATE app_settings SET value='put in place' WHERE key='marker'"));
  }
  counter_.execute("UPDATE app_settings SET value='latest' WHERE key='marker'");
  // The rename changes what the path names, not what is open: the program's connections still hold
  // the old file, which lives on without a name. That is how the writer connection can still
  // deliver `latest`.
  fs::rename(put_in_place, counter_.database_path());

  EXPECT_TRUE(counter_.state().file_replaced());
  const commands::Answer refused = write_something();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), storage::kDatabaseFileReplaced);
  // The latest work is kept: the backup reads it through the connection that still has the old file.
  auto secured = backup_database(counter_.state());
  ASSERT_TRUE(secured) << secured.error();
  EXPECT_EQ(marker_of(*secured), "latest");
  EXPECT_TRUE(storage::validate_database(*secured));
  // SQLite finds a log by the database's name, so the old one left here would be taken as
  // belonging to the new file. secure_replaced_database sets the companions aside before it takes
  // its copy.
  EXPECT_FALSE(fs::exists(storage::sidecar_path(counter_.database_path(), "-wal")))
      << "the old file's log no longer stands beside the new file";

  // The next start opens the file that was put in place, whole and with its own data.
  counter_.restart();
  ASSERT_TRUE(counter_.state().usable()) << counter_.state().unusable_reason();
  EXPECT_EQ(counter_.text("SELECT value FROM app_settings WHERE key='marker'"), "put in place");
  EXPECT_TRUE(storage::validate_database(counter_.database_path()));
  // A second start checks that the first one left the file in a state that opens again.
  counter_.restart();
  EXPECT_TRUE(counter_.state().usable()) << counter_.state().unusable_reason();
}

TEST_F(Backups, ARemovedDatabaseIsSecuredAndTheNextStartSaysWhereItsBackupsAre) {
  counter_.ok("counter_backup_now");
  // Written after the first backup, so `latest` can be found only in the backup taken once the
  // file is gone.
  counter_.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker','latest','')");
  // Removes the name only; the connections that are already open keep the file's contents
  // reachable.
  fs::remove(counter_.database_path());

  const commands::Answer refused = write_something();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), storage::kDatabaseFileReplaced);
  auto secured = backup_database(counter_.state());
  ASSERT_TRUE(secured) << secured.error();
  EXPECT_EQ(marker_of(*secured), "latest");

  counter_.restart();
  ASSERT_TRUE(counter_.state().usable());
  EXPECT_EQ(counter_.text("SELECT value FROM app_settings WHERE key='marker'"), std::nullopt)
      << "a new, empty shop: nothing of the old log was merged into it";
  // The two backups are the one taken by command before the removal and the one that secured the
  // removed file.
  EXPECT_EQ(
      counter_.state().info().startup_warning,
      fmt::format("No database was found at {}, so Wexlo started with a new, empty one, although 2 backups "
                  "of earlier data are in {}: to bring the shop's data back, restore the newest one in "
                  "Admin > Backups.",
                  counter_.database_path().string(), backups().string()));
}

// The thread notices a replaced file by itself and secures it while the program still runs.
TEST(BackupThread, AReplacedDatabaseIsSecuredWithoutWaitingForTheNextCycle) {
  CounterFixture counter;
  counter.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('marker','latest','')");
  // A fresh backup time keeps the thread from taking its start-up backup, and the interval of four
  // hours keeps a regular cycle out of the test. The one backup found at the end can then come
  // only from noticing the missing file.
  counter.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('backup_last_at',?,'')",
                  core::rfc3339(core::now_utc()));
  fs::remove(counter.database_path());
  core::BackgroundThreads threads;
  // The deleter does nothing because the fixture owns the state. The thread must therefore be
  // joined before `counter` goes away; `threads` is declared after it and so is also destroyed
  // first.
  ASSERT_TRUE(spawn_backup_thread(
      threads,
      std::shared_ptr<const storage::DatabaseState>(&counter.state(), [](const storage::DatabaseState*) {}),
      std::chrono::hours(4)));
  for (int i = 0; i < 100 && !counter.state().backup_coordination()->replaced_file_secured; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The flag polled above is set before finish_backup prunes and writes the status, so the thread
  // may still be at work when the loop ends. Joining first makes the folder's contents final.
  threads.stop_and_join();
  const std::vector<std::string> files = backups_in(counter.folder() / "backups");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(marker_of(counter.folder() / "backups" / files[0]), "latest");
}

TEST_F(Backups, TheRecordedFailureKeepsItsFirst300Characters) {
  std::string long_message;
  // 400 letters make 800 bytes, and 300 of them make 600. A limit counted in bytes would keep just
  // 150 letters, so the expected length tells the two ways of counting apart.
  for (int i = 0; i < 400; ++i) long_message += "é";  // two bytes each
  record_backup_failure(counter_.state(), long_message);
  const std::optional<std::string> stored = setting("backup_last_error");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, long_message.substr(0, 600));
}

TEST_F(Backups, RetentionKeepsTheNewest90AndNeverTouchesOtherFiles) {
  struct Case {
    int before;
    int removed;
  };
  // The new backup counts towards the 90: 89 + 1 = 90 removes none, 90 + 1 = 91 removes one, and
  // 95 + 1 = 96 removes six.
  for (const Case& c : {Case{89, 0}, Case{90, 1}, Case{95, 6}}) {
    SCOPED_TRACE(c.before);
    fs::remove_all(backups());
    fs::create_directories(backups());
    for (int i = 0; i < c.before; ++i) write_file(backups() / backup_name(i), "old");
    // Each name breaks one part of the retention rule: the recovery prefix, another prefix, a
    // `.partial` ending, a `.txt` ending, and no `laundry-` at all. They must neither be removed
    // nor use up places among the 90.
    const std::vector<std::string> others = {"laundry-recovery-1-1-1.db", "pre-upgrade-v7-1-1-1.db",
                                             "laundry-5-1-1.db.partial", "laundry-notes.txt", "other.db"};
    for (const std::string& name : others) write_file(backups() / name, "keep");
    counter_.ok("counter_backup_now");
    const std::vector<std::string> left = backups_in(backups());
    EXPECT_EQ(left.size(), static_cast<std::size_t>(c.before + 1 - c.removed));
    for (int i = 0; i < c.removed; ++i) EXPECT_FALSE(fs::exists(backups() / backup_name(i))) << i;
    if (c.removed < c.before) {
      // The oldest survivor. Together with the loop above it fixes the exact border between
      // removed and kept.
      EXPECT_TRUE(fs::exists(backups() / backup_name(c.removed)));
    }
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(backups() / name)) << name;
  }
}

TEST(BackupRetention, TheProtectedBackupIsNeverRemovedEvenWhenItSortsFirst) {
  wexlo::testing::TempDir dir;
  const fs::path folder = dir / "backups";
  fs::create_directories(folder);
  for (int i = 0; i < 4; ++i) write_file(folder / backup_name(i), "x");
  // A clock set back gives the new backup the smallest name.
  ASSERT_TRUE(prune_backups(dir / "laundry.db", 2, folder / backup_name(0)));
  EXPECT_EQ(names_in(folder), (std::set<std::string>{backup_name(0), backup_name(2), backup_name(3)}));
}

TEST_F(Backups, TheSecondFolderReceivesEachBackupAndKeepsItsNewest90) {
  wexlo::testing::TempDir stick;
  // The spaces around the path must be trimmed before it is checked and stored.
  counter_.ok("counter_set_backup_mirror", {{"directory", "  " + stick.path().string() + "  "}});
  EXPECT_EQ(setting("backup_mirror_dir"), stick.path().string());
  // Taking the first eight characters directly matches `mirror_folder_name` as long as there is no
  // hyphen among them, since that function leaves hyphens out before it cuts.
  const std::string device = setting("device_id").value_or("");
  const fs::path copies = stick / ("Wexlo-backups-" + device.substr(0, 8));
  ASSERT_TRUE(fs::is_directory(copies));
  EXPECT_TRUE(names_in(copies).empty()) << "the write probe is removed";
  for (int i = 0; i < 90; ++i) write_file(copies / backup_name(i), "old");
  write_file(copies / "notes.txt", "mine");

  const json::Json settings = counter_.ok("counter_backup_now");
  EXPECT_EQ(settings["mirrorStatus"], "ok");
  EXPECT_EQ(settings["mirrorDir"], stick.path().string());
  const std::vector<std::string> made = backups_in(backups());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(wexlo::testing::read_file(copies / made[0]), wexlo::testing::read_file(backups() / made[0]));
  // 90 old copies and the new one make 91, so exactly the oldest goes. `notes.txt` is not counted.
  EXPECT_FALSE(fs::exists(copies / backup_name(0)));
  EXPECT_TRUE(fs::exists(copies / backup_name(1)));
  EXPECT_TRUE(fs::exists(copies / "notes.txt"));
  EXPECT_EQ(backups_in(copies).size(), 90u);
}

TEST_F(Backups, AMissingOrBrokenSecondFolderFailsOnlyTheCopy) {
  wexlo::testing::TempDir stick;
  counter_.ok("counter_set_backup_mirror", {{"directory", stick.path().string()}});
  const fs::path copies = mirror_target(counter_.state(), stick.path());

  // The stick is taken out.
  fs::remove_all(copies);
  json::Json settings = counter_.ok("counter_backup_now");
  EXPECT_EQ(
      settings["mirrorStatus"],
      "failed: the second backup folder is not available (is the drive connected, and is it the same one "
      "you chose?)");
  // A failed copy goes into `backup_mirror_status`. finish_backup still calls record_backup, so
  // the backup itself counts as a success and leaves no error.
  EXPECT_EQ(setting("backup_last_error"), "");
  EXPECT_EQ(backups_in(backups()).size(), 1u);

  // The copy itself fails (its source is gone): nothing unfinished stays on the stick.
  fs::create_directories(copies);
  auto failed = mirror_backup(counter_.folder() / "missing.db", copies);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), StartsWith("could not copy the backup: "));
  EXPECT_TRUE(names_in(copies).empty());

  // Clearing the folder makes mirrorDir null at once; the status waits for the next backup.
  counter_.ok("counter_set_backup_mirror", {{"directory", "   "}});
  settings = counter_.ok("counter_backup_settings");
  EXPECT_EQ(settings["mirrorDir"], nullptr);
  EXPECT_THAT(settings["mirrorStatus"].get<std::string>(), StartsWith("failed: "));
  EXPECT_EQ(counter_.ok("counter_backup_now")["mirrorStatus"], nullptr);
}

TEST_F(Backups, ChoosingTheSecondFolderChecksItBeforeStoringIt) {
  wexlo::testing::TempDir outside;
  write_file(outside / "file", "not a folder");
  write_file(outside / "Wexlo-backups-blocked", "");
  fs::create_directories(backups());
  // By its text this path lies outside the data folder, so it is refused only if the link is
  // followed before the folders are compared.
  fs::create_symlink(counter_.folder(), outside / "link-to-data");
  // A copy folder that cannot be made: a file already holds its name.
  const std::string device = setting("device_id").value_or("");
  fs::create_directories(outside / "taken");
  write_file(outside / "taken" / ("Wexlo-backups-" + device.substr(0, 8)), "");
  struct Case {
    std::string directory;
    std::string error;
  };
  // The drive-letter path is refused here because on a POSIX system it is relative, just like
  // `backups`. The errors are compared as beginnings, since the last one goes on with a cause.
  const Case cases[] = {
      {"backups", "Enter the full path of the folder, for example E:\\Backups."},
      {"E:\\Backups", "Enter the full path of the folder, for example E:\\Backups."},
      {(outside / "missing").string(), "That folder does not exist. Connect the drive and check the path."},
      {(outside / "file").string(), "That folder does not exist. Connect the drive and check the path."},
      {counter_.folder().string(), "Choose a folder outside the app's own data folder."},
      {backups().string(), "Choose a folder outside the app's own data folder."},
      {(outside / "link-to-data").string(), "Choose a folder outside the app's own data folder."},
      {(outside / "taken").string(), "That folder cannot be written to: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_THAT(counter_.error("counter_set_backup_mirror", {{"directory", c.directory}}),
                StartsWith(c.error));
    EXPECT_EQ(setting("backup_mirror_dir"), std::nullopt);
  }
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='backup_mirror_changed'"), 0);
  // Blank input switches the second folder off. It is stored as an empty text, not as a missing
  // row, and is the one change in this test that reaches the audit; the refused ones left no
  // entry.
  counter_.ok("counter_set_backup_mirror", {{"directory", "   "}});
  EXPECT_EQ(setting("backup_mirror_dir"), "");
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='backup_mirror_changed' AND "
                             "entity_type='settings' AND entity_id='backup_mirror_dir'"),
            1);
}

TEST(MirrorRetention, TheCopyJustMadeStaysEvenWhenItSortsFirst) {
  wexlo::testing::TempDir dir;
  const fs::path copies = dir / "copies";
  fs::create_directories(copies);
  for (int i = 1; i <= 90; ++i) write_file(copies / backup_name(i), "old");
  // A clock set back gives the new backup the smallest name of all.
  write_file(dir / backup_name(0), "new");
  // 91 copies with 90 to keep make one expired, and that is the new file itself, which is
  // protected. Nothing else is removed instead, so all 91 stay.
  ASSERT_TRUE(mirror_backup(dir / backup_name(0), copies));
  EXPECT_EQ(wexlo::testing::read_file(copies / backup_name(0)), "new");
  EXPECT_EQ(backups_in(copies).size(), 91u);
}

TEST(MirrorNames, FolderNamesAndDriveLetters) {
  EXPECT_EQ(mirror_folder_name("0123456789abcdef"), "Wexlo-backups-01234567");
  // Hyphens are dropped first and the eight characters counted afterwards, so an id made of
  // hyphens alone leaves nothing behind the prefix.
  EXPECT_EQ(mirror_folder_name("AbCd-EfGh-ijkl"), "Wexlo-backups-AbCdEfGh");
  EXPECT_EQ(mirror_folder_name("--"), "Wexlo-backups-");
  EXPECT_EQ(drive_letter("e:\\Backups"), 'E');
  EXPECT_EQ(drive_letter("\\\\?\\D:\\x"), 'D');
  EXPECT_EQ(drive_letter("\\\\?\\"), std::nullopt);
  EXPECT_EQ(drive_letter("/media/usb"), std::nullopt);
  EXPECT_EQ(drive_letter("1:"), std::nullopt);
  EXPECT_TRUE(same_drive("C:\\a", "c:\\b"));
  // Two paths without a drive letter do not count as being on the same drive, although their
  // letters, both absent, are equal.
  EXPECT_FALSE(same_drive("/a", "/b"));
}

TEST_F(Backups, ARecentBackupIsOneWithAnOffsetTimeInsideTheWindow) {
  const core::Instant now = core::now_utc();
  // The clock stands still so that the edge is exact: an age of 599 seconds is recent and 600 is
  // not, because the age must be strictly less than the window. With a running clock the time
  // spent in the loop would blur this.
  core::set_now_for_testing(now);
  using std::chrono::minutes;
  struct Case {
    std::optional<std::string> last_at;
    bool recent;
  };
  // The SQLite form fails although it is only a minute old, as it has a space where
  // backed_up_within wants a `T`. Four minutes ahead gives a negative age inside the five-minute
  // tolerance and counts as recent; six minutes ahead does not.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {core::sqlite_timestamp(now - minutes(1)), false},
      {"not a time", false},
      {core::rfc3339(now - minutes(5)), true},
      {core::rfc3339(now - minutes(11)), false},
      {core::rfc3339(now - std::chrono::seconds(599)), true},
      {core::rfc3339(now - std::chrono::seconds(600)), false},
      {core::rfc3339(now + minutes(4)), true},
      // Further ahead than a small clock drift: the clock was set back, so this proves nothing.
      {core::rfc3339(now + minutes(6)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_at.value_or("(absent)"));
    counter_.execute("DELETE FROM app_settings WHERE key='backup_last_at'");
    if (c.last_at) {
      counter_.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('backup_last_at',?,'')",
                       *c.last_at);
    }
    EXPECT_EQ(backed_up_within(counter_.state(), kStartupWindow), c.recent);
  }
}

// Waits until `done` holds or a generous limit passes (the thread's work is short).
template <class F>
bool eventually(F done) {
  // 2000 rounds of 5 ms wait about ten seconds at most, plus the time `done` takes. The last check
  // after the loop covers a change during the final sleep.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(BackupThread, StartUpBackupUnlessARecentOneThenEveryInterval) {
  CounterFixture counter;
  const fs::path backups = counter.folder() / "backups";
  auto state = std::shared_ptr<const storage::DatabaseState>(&counter.state(), [](auto*) {});
  {
    core::BackgroundThreads threads;
    // Without an interval the thread has just its start-up backup to take. The stop is asked for
    // at once, and the backup must be there all the same after the join.
    ASSERT_TRUE(spawn_backup_thread(threads, state, std::nullopt));
    threads.stop_and_join();
  }
  EXPECT_EQ(backups_in(backups).size(), 1u);
  // The one just taken is recent: no start-up backup; the interval then brings more.
  core::BackgroundThreads threads;
  ASSERT_TRUE(spawn_backup_thread(threads, state, std::chrono::milliseconds(20)));
  // One backup is left from the first thread, so three means that the interval has come round at
  // least twice.
  EXPECT_TRUE(eventually([&] { return backups_in(backups).size() >= 3; }));
  threads.stop_and_join();
  const std::size_t after_stop = backups_in(backups).size();
  // Three intervals of 20 ms, long enough for a thread that was still running to add another
  // backup.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(backups_in(backups).size(), after_stop) << "a stopped thread takes no more backups";
}

TEST(BackupThread, CyclesDoNothingWhileARestoreIsStagedButBackUpNowStillRuns) {
  CounterFixture counter;
  const fs::path backups = counter.folder() / "backups";
  // The cycle goes by the file's presence under this name; its contents here are no database.
  write_file(counter.folder() / storage::kPendingRestoreFileName, "staged");
  run_backup(counter.state());
  EXPECT_TRUE(backups_in(backups).empty());
  counter.ok("counter_backup_now");
  EXPECT_EQ(backups_in(backups).size(), 1u);
}

TEST(BackupThread, AnUnusableDatabaseGetsNoBackupsAndTheSettingsShowOnlyTheFolder) {
  CounterFixture counter;
  // A state that never opened a database. run_backup must leave the disk alone, and
  // backup_database hands back the stored reason from its first step, asking for the writer pool,
  // before it chooses a path.
  storage::DatabaseState broken =
      storage::DatabaseState::failed(counter.database_path(), "It is broken.", std::nullopt, false);
  run_backup(broken);
  EXPECT_FALSE(fs::exists(counter.folder() / "backups"));
  EXPECT_EQ(backup_database(broken).error(), "It is broken.");
  // The folder is worked out from the database's path alone, so it is known even here. The other
  // three values come from settings that cannot be read, and they turn into null instead of
  // failing the call.
  const BackupSettings settings = *read_backup_settings(broken);
  EXPECT_EQ(to_json(settings), json::Json({{"folder", (counter.folder() / "backups").string()},
                                           {"mirrorDir", nullptr},
                                           {"mirrorStatus", nullptr},
                                           {"lastBackupAt", nullptr}}));
}

}  // namespace
}  // namespace wexlo::backup
