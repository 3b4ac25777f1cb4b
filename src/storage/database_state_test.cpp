// Opening the database (folder, lock, restore, pre-upgrade snapshot, schema, validation, pools) and the
// state's accessors: start-up warnings, the info snapshot, settings reads and the counter write gate.
#include "storage/database_state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "storage/migrations.h"
#include "storage/validation.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

using testing::names_in;
using testing::read_file;
using testing::write_file;

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The cause of the failure stands between these two parts and differs by case, so the tests match
// the start, sometimes with the cause's own first words, and the end separately.
constexpr const char* kPreUpgradeStart =
    "The database could not be safely copied before upgrading, so it was left unchanged: ";
constexpr const char* kPreUpgradeEnd =
    " Free some disk space or check that the backups folder is writable, then open the program again.";
constexpr const char* kAnotherInstance = "Another Wexlo instance is using this database.";
constexpr const char* kStaged = "A restore is staged. Close and reopen the app before writing.";

// Reads the version through a separate read-only connection with creation turned off, so that a
// missing file fails the test instead of coming into being. The fallback of -999 differs from the
// versions the tests use (-1, 7, 12 and 13), so a failed read cannot pass for a match.
std::int64_t user_version_of(const fs::path& path) {
  auto connection = Connection::open(path, OpenOptions{.read_only = true, .create = false});
  EXPECT_TRUE(connection) << connection.error();
  if (!connection) return -999;
  auto version = testing::read_user_version(*connection);
  EXPECT_TRUE(version) << version.error();
  return version.value_or(-999);
}

// Runs `PRAGMA user_version = value` on a fresh file with one table in it.
void make_file_with_version(const fs::path& path, std::int64_t version) {
  auto connection = Connection::open(path, OpenOptions{});
  // A failed ASSERT_TRUE returns from this helper alone. The calling test records the failure but
  // carries on with whatever file is there.
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->execute_script(
      "CREATE TABLE kept (id INTEGER); PRAGMA user_version = " + std::to_string(version) + ";"));
}

// In a child process, tries to open the same database and reports the reason it got (empty when usable).
std::string open_in_second_process(const fs::path& path) {
  // The pipe brings the child's reason back, since a forked child shares no ordinary memory with
  // its parent. It is made before the fork so that both processes hold its ends.
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  // The child leaves through _exit, which runs no destructors and no exit handlers. Objects that
  // fork copied from the parent, such as the test's open state, are therefore not torn down a
  // second time from the child.
  if (child == 0) {
    ::close(pipe_fds[0]);
    DatabaseState state = DatabaseState::open(path);
    const std::string reason(state.unusable_reason());
    (void)!::write(pipe_fds[1], reason.data(), reason.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string reason;
  char buffer[512];
  ssize_t n;
  // A read gives 0 only once no process holds a write end any more. That is why the parent closes
  // its own write end first; otherwise this loop would wait forever after the child has gone.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    reason.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An empty reason means the database was usable, and a child that crashed before writing would
  // leave the same empty text. The exit status tells the two apart.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return reason;
}

// The database path lies two folders below the temporary one, and neither exists at first, so a
// test that wants a file in place must create the folders itself. The members are initialised in
// the order they are declared: folder_ needs dir_, and path_ needs folder_.
class DatabaseOpen : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  fs::path folder_ = dir_ / "config" / "com.wexlo.counter";
  fs::path path_ = folder_ / "laundry.db";
};

TEST_F(DatabaseOpen, AFirstStartCreatesTheFolderTheLockAndAVersion12File) {
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_EQ(state.path(), path_);
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::exists(folder_ / "laundry.lock"));
  EXPECT_FALSE(fs::exists(folder_ / "backups"));  // a new file needs no snapshot
  const LocalDatabaseInfo info = state.info();
  EXPECT_EQ(info.path, path_.string());
  EXPECT_EQ(info.error, std::nullopt);
  EXPECT_EQ(info.startup_warning, std::nullopt);
  EXPECT_FALSE(info.restore_pending);
  EXPECT_EQ(user_version_of(path_), kLatestSchemaVersion);
  EXPECT_TRUE(state.setting("device_id").has_value());
}

TEST_F(DatabaseOpen, TheLockFileIsCreatedReadWriteForEveryoneBeforeTheUmaskAndNeverTruncated) {
  // With a mask of 0 the file shows the full mode asked for at creation. Under a common mask of
  // 022 a request for 0666 would come out as 0644, and the check could not tell the two requests
  // apart.
  const mode_t old_mask = ::umask(0);
  {
    DatabaseState state = DatabaseState::open(path_);
    ASSERT_TRUE(state.usable()) << state.unusable_reason();
  }
  ::umask(old_mask);
  struct stat info;
  ASSERT_EQ(::stat((folder_ / "laundry.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);

  // The first state ended with its block, so the lock can be taken again here. Opening must accept
  // a lock file that already exists, whatever it contains, and keep its bytes.
  write_file(folder_ / "laundry.lock", "left by someone");
  DatabaseState again = DatabaseState::open(path_);
  ASSERT_TRUE(again.usable()) << again.unusable_reason();
  EXPECT_EQ(read_file(folder_ / "laundry.lock"), "left by someone");
}

TEST_F(DatabaseOpen, TheLockDescriptorIsCloseOnExec) {
  auto lock = acquire_instance_lock(dir_ / "laundry.db");
  ASSERT_TRUE(lock) << lock.error();
  const int flags = ::fcntl(lock->fd(), F_GETFD);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

// Each entry of /proc/self/fd is named after a descriptor number. The set also holds the
// descriptor that the listing itself uses, which is closed by the time the function returns.
std::set<int> open_descriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    fds.insert(std::stoi(entry.path().filename()));
  return fds;
}

TEST_F(DatabaseOpen, EveryDescriptorOfAnOpenDatabaseIsCloseOnExec) {
  // A child process (lp, lpstat) must never inherit the instance lock or a database file.
  const std::set<int> before = open_descriptors();
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  // The settings read and the committed write come before the descriptors are listed, so that
  // connections and files which are opened only on first use are covered as well.
  ASSERT_TRUE(state.setting("device_id"));
  auto transaction = state.begin_counter_write();
  ASSERT_TRUE(transaction);
  ASSERT_TRUE(transaction->connection().execute(
      "INSERT INTO app_settings(key,value,updated_at) VALUES('fd_test','v',CURRENT_TIMESTAMP)"));
  ASSERT_TRUE(transaction->commit());
  int checked = 0;
  for (const int fd : open_descriptors()) {
    if (before.contains(fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the listing's own descriptor, closed again
    // Reading the link with an error code keeps a descriptor that vanishes meanwhile from throwing
    // while the failure message is put together.
    std::error_code error;
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " -> "
                                     << fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd),
                                                         error);
    ++checked;
  }
  EXPECT_GE(checked, 3);  // at least the lock, the database and its write-ahead log
}

TEST_F(DatabaseOpen, ARelativePathBecomesAbsolute) {
  const fs::path working = fs::current_path();
  fs::create_directories(folder_);
  fs::current_path(folder_);
  DatabaseState state = DatabaseState::open("laundry.db");
  // The working directory goes back before the first assertion that can leave the test, so later
  // tests do not start in a temporary folder. It also shows that the stored path no longer depends
  // on the current directory.
  fs::current_path(working);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_EQ(state.path(), path_);
  EXPECT_EQ(state.data_folder(), folder_);
}

TEST_F(DatabaseOpen, ASecondProcessIsRefusedAndTouchesNothing) {
  DatabaseState first = DatabaseState::open(path_);
  ASSERT_TRUE(first.usable()) << first.unusable_reason();
  // Files the second copy must leave alone: an unfinished snapshot of the first and a staged restore.
  fs::create_directory(folder_ / "backups");
  // These files must be written after the first open. An opening that gets the lock removes
  // unfinished snapshots, and a staged restore would have kept the first state from becoming
  // usable.
  write_file(folder_ / "backups" / "laundry-1-2-3.db.partial", "being written");
  write_file(folder_ / kPendingRestoreFileName, "staged");

  // The answer names the other instance and not the staged restore, so the lock is tried before
  // the folder's contents are looked at.
  EXPECT_EQ(open_in_second_process(path_), kAnotherInstance);
  EXPECT_TRUE(fs::exists(folder_ / "backups" / "laundry-1-2-3.db.partial"));
  EXPECT_EQ(read_file(folder_ / kPendingRestoreFileName), "staged");
  EXPECT_EQ(names_in(folder_ / "backups"), std::set<std::string>{"laundry-1-2-3.db.partial"});
}

// A classic POSIX record lock belongs to the whole process and would let this second open through.
// The lock therefore has to conflict between two separate opens of the file, even within one
// process.
TEST_F(DatabaseOpen, AnotherOpenInTheSameProcessIsRefusedToo) {
  DatabaseState first = DatabaseState::open(path_);
  ASSERT_TRUE(first.usable());
  DatabaseState second = DatabaseState::open(path_);
  EXPECT_EQ(second.unusable_reason(), kAnotherInstance);
  EXPECT_EQ(second.info().error, kAnotherInstance);
  auto refused = second.begin_counter_write();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kAnotherInstance);
}

TEST_F(DatabaseOpen, TheLockIsReleasedWhenTheStateGoes) {
  { DatabaseState first = DatabaseState::open(path_); }
  DatabaseState second = DatabaseState::open(path_);
  EXPECT_TRUE(second.usable()) << second.unusable_reason();
}

TEST_F(DatabaseOpen, UnfinishedSnapshotsAreRemovedOnceTheLockIsHeld) {
  // The two names differ only in the .partial ending, which marks a snapshot that was never
  // finished. Cleaning up must go by that ending and keep the finished copy.
  fs::create_directories(folder_ / "backups");
  write_file(folder_ / "backups" / "laundry-1-2-3.db.partial", "crash");
  write_file(folder_ / "backups" / "laundry-1-2-3.db", "finished");
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_EQ(names_in(folder_ / "backups"), std::set<std::string>{"laundry-1-2-3.db"});
}

TEST_F(DatabaseOpen, AnExistingVersion12FileIsOpenedWithoutASnapshot) {
  fs::create_directories(folder_);
  ASSERT_TRUE(testing::make_database_at_version(path_, kLatestSchemaVersion));
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_FALSE(fs::exists(folder_ / "backups"));
  EXPECT_EQ(user_version_of(path_), kLatestSchemaVersion);
}

// Counts the integrity and foreign-key checks that any connection of this process runs, by tracing every
// connection SQLite opens while it is installed.
class IntegrityCheckCounter {
 public:
  // SQLite runs a registered auto extension for connections opened afterwards, so the counter must
  // exist before the database is opened. Connections that are already open stay untraced.
  IntegrityCheckCounter() {
    counter_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
  }
  ~IntegrityCheckCounter() {
    // Cancelling stops the tracing of new connections only. One that was opened earlier keeps its
    // callback, which is why trace tests counter_ for null before it counts.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    counter_ = nullptr;
  }
  int integrity() const { return integrity_; }
  int foreign_keys() const { return foreign_keys_; }

 private:
  static int install(sqlite3* db, char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &trace, nullptr);
    return SQLITE_OK;
  }
  // SQLite calls this when a statement starts to run and passes the statement as the third
  // argument. The comparison is with the exact text that was prepared, so a check written in
  // another case or with a closing semicolon would not be counted.
  static int trace(unsigned, void*, void* statement, void*) {
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (counter_ != nullptr && sql == "PRAGMA integrity_check") ++counter_->integrity_;
    if (counter_ != nullptr && sql == "PRAGMA foreign_key_check") ++counter_->foreign_keys_;
    return 0;
  }
  // The C callbacks are registered without a context pointer, so they find the counter through
  // this static member. Only one counter can be in use at a time.
  static inline IntegrityCheckCounter* counter_ = nullptr;
  // The counts are atomic because a connection may run its statements on a thread other than the
  // one that reads the totals.
  std::atomic<int> integrity_{0};
  std::atomic<int> foreign_keys_{0};
};

// Opening runs SQLite's integrity and foreign-key checks once on a file that the schema set-up leaves as it
// was, and again after the set-up changed something (here: a device identifier written anew).
TEST_F(DatabaseOpen, AnUnchangedFileIsCheckedForIntegrityOnce) {
  fs::create_directories(folder_);
  ASSERT_TRUE(testing::make_database_at_version(path_, kLatestSchemaVersion));
  { ASSERT_TRUE(DatabaseState::open(path_).usable()); }  // writes the device identifier
  {
    // Declared before the state, so it is destroyed after it: the connections close while the
    // counter is still there.
    IntegrityCheckCounter checks;
    DatabaseState state = DatabaseState::open(path_);
    ASSERT_TRUE(state.usable()) << state.unusable_reason();
    EXPECT_EQ(checks.integrity(), 1);
    EXPECT_EQ(checks.foreign_keys(), 1);
  }
  {
    auto db = testing::open_database(path_);
    ASSERT_TRUE(db) << db.error();
    // The file stays at version 12, so no migration is due. The missing row alone makes the set-up
    // write, which raises the count from 1 to 2: one check before the change and one after it.
    ASSERT_TRUE(db->execute("DELETE FROM app_settings WHERE key='device_id'"));
  }
  {
    IntegrityCheckCounter checks;
    DatabaseState state = DatabaseState::open(path_);
    ASSERT_TRUE(state.usable()) << state.unusable_reason();
    EXPECT_EQ(checks.integrity(), 2);
    EXPECT_EQ(checks.foreign_keys(), 2);
  }
}

TEST_F(DatabaseOpen, AnEmptyExistingFileGetsTheSchemaWithoutASnapshot) {
  fs::create_directories(folder_);
  // SQLite takes a file of zero bytes as a valid empty database with user_version 0. It holds
  // nothing to preserve, so it is treated like a new file even though it exists.
  write_file(path_, "");
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  EXPECT_FALSE(fs::exists(folder_ / "backups"));
  EXPECT_EQ(user_version_of(path_), kLatestSchemaVersion);
}

// Also in a data folder whose name is not valid UTF-8: the snapshot is written to the folder's real bytes.
TEST_F(DatabaseOpen, AVersion7FileIsCopiedToAVerifiedSnapshotBeforeItIsUpgraded) {
  // The bytes E9, F4 and FF do not form valid UTF-8 here. A path that passed through a UTF-8
  // conversion on its way to SQLite could name another folder, and the backup would then be
  // missing from this one.
  for (const fs::path& folder : {folder_, dir_ / "config" / "d\xe9p\xf4t-\xff"}) {
    SCOPED_TRACE(folder.native());
    const fs::path path = folder / "laundry.db";
    fs::create_directories(folder);
    ASSERT_TRUE(testing::make_database_at_version(path, 7));
    {
      DatabaseState state = DatabaseState::open(path);
      ASSERT_TRUE(state.usable()) << state.unusable_reason();
    }
    EXPECT_EQ(user_version_of(path), kLatestSchemaVersion);

    const auto backups = names_in(folder / "backups");
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = *backups.begin();
    EXPECT_THAT(name, StartsWith("pre-upgrade-v7-"));
    EXPECT_THAT(name, EndsWith(".db"));
    const fs::path snapshot = folder / "backups" / name;
    EXPECT_EQ(user_version_of(snapshot), 7);  // taken before the upgrade ran
    // Validation has to accept the older schema: the snapshot is still at version 7 while the live
    // file has moved on to 12.
    EXPECT_TRUE(validate_database(snapshot));
  }
}

TEST_F(DatabaseOpen, WhenThePreUpgradeSnapshotCannotBeWrittenTheFileStaysAtItsVersion) {
  fs::create_directories(folder_);
  ASSERT_TRUE(testing::make_database_at_version(path_, 7));
  write_file(folder_ / "backups", "a file where the backup folder belongs");  // fails for root as well
  const std::string before = read_file(path_);

  DatabaseState state = DatabaseState::open(path_);
  ASSERT_FALSE(state.usable());
  const std::string reason(state.unusable_reason());
  EXPECT_THAT(reason, StartsWith(std::string(kPreUpgradeStart) + "Could not create the backup directory: "));
  EXPECT_THAT(reason, EndsWith(kPreUpgradeEnd));
  // Comparing all bytes also catches changes that leave user_version at 7, such as a migration
  // step that ran before the version was raised.
  EXPECT_EQ(read_file(path_), before);
  EXPECT_EQ(user_version_of(path_), 7);
  // Every database use answers with the sentence, and the lock stays held.
  auto write = state.begin_counter_write();
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), reason);
  auto pool = state.writer_pool();
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error(), reason);
  EXPECT_EQ(state.setting("device_id"), std::nullopt);
  EXPECT_EQ(state.info().error, reason);
  // The second process hears about the other instance, not about the failed snapshot. A state that
  // is unusable for this reason still holds the lock for as long as it lives.
  EXPECT_EQ(open_in_second_process(path_), kAnotherInstance);
}

TEST_F(DatabaseOpen, AFailedSnapshotLeavesNoFileInTheBackupFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  fs::create_directories(folder_ / "backups");
  ASSERT_TRUE(testing::make_database_at_version(path_, 7));
  // Read and execute permission still let the folder be listed and entered, but no file can be
  // created in it. The failure therefore comes from the snapshot itself and not from creating the
  // directory, as in the test above.
  fs::permissions(folder_ / "backups", fs::perms::owner_read | fs::perms::owner_exec);
  DatabaseState state = DatabaseState::open(path_);
  // Full permission returns before any assertion can end the test, so the temporary folder can be
  // cleared even after a failure.
  fs::permissions(folder_ / "backups", fs::perms::owner_all);
  ASSERT_FALSE(state.usable());
  EXPECT_THAT(std::string(state.unusable_reason()),
              StartsWith(std::string(kPreUpgradeStart) + "Could not create a consistent SQLite snapshot: "));
  EXPECT_TRUE(names_in(folder_ / "backups").empty());
  EXPECT_EQ(user_version_of(path_), 7);
}

TEST_F(DatabaseOpen, TooNewAndNegativeVersionsAreRefusedUnchangedAndWithoutASnapshot) {
  // 13 is one above the newest supported version. A negative value is possible because SQLite
  // stores user_version as a signed 32-bit number, so a check for "too new" alone would let -1
  // through.
  for (const std::int64_t version : {std::int64_t{13}, std::int64_t{-1}}) {
    SCOPED_TRACE(version);
    testing::TempDir dir;
    const fs::path path = dir / "laundry.db";
    make_file_with_version(path, version);
    const std::string before = read_file(path);
    DatabaseState state = DatabaseState::open(path);
    ASSERT_FALSE(state.usable());
    EXPECT_EQ(
        state.unusable_reason(),
        fmt::format("The local database uses unsupported schema version {}. This app supports versions up "
                    "to 12; install the latest version of the app.",
                    version));
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(dir / "backups"));
  }
}

TEST_F(DatabaseOpen, StagedRestoreFilesKeepTheDatabaseClosedAndUntouched) {
  for (const char* staged : {kPendingRestoreFileName, kRestoreJournalFileName}) {
    SCOPED_TRACE(staged);
    testing::TempDir dir;
    const fs::path path = dir / "laundry.db";
    ASSERT_TRUE(testing::make_database_at_version(path, kLatestSchemaVersion));
    write_file(dir / staged, "staged");
    const std::string before = read_file(path);
    DatabaseState state = DatabaseState::open(path);
    ASSERT_FALSE(state.usable());
    EXPECT_THAT(std::string(state.unusable_reason()), StartsWith("A staged restore was found"));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(read_file(dir / staged), "staged");
    // Both files keep the database closed, but only the pending restore file counts as a pending
    // restore. For the journal the flag stays false.
    EXPECT_EQ(state.info().restore_pending, std::string(staged) == kPendingRestoreFileName);
  }
}

TEST_F(DatabaseOpen, AFolderThatCannotBeCreatedIsTheReasonAndNoLockIsTaken) {
  write_file(dir_ / "config", "a file where a folder belongs");
  DatabaseState state = DatabaseState::open(path_);
  ASSERT_FALSE(state.usable());
  EXPECT_THAT(std::string(state.unusable_reason()),
              StartsWith("Could not create the local database directory: "));
  EXPECT_EQ(state.path(), path_);
}

TEST_F(DatabaseOpen, ThePathOfTheRootHasNoFolder) {
  // In std::filesystem the parent of "/" is "/" itself and not an empty path, so the root needs a
  // test of its own to be recognised as having no folder.
  DatabaseState state = DatabaseState::open("/");
  EXPECT_EQ(state.unusable_reason(), "The local database directory is unavailable.");
}

TEST(DatabaseStateBuilders, AnUnavailableStateReportsItsSentence) {
  DatabaseState state = DatabaseState::unavailable("Could not find the local database directory: no home");
  const LocalDatabaseInfo info = state.info();
  EXPECT_EQ(info.path, "unavailable");
  EXPECT_EQ(info.error, "Could not find the local database directory: no home");
  EXPECT_EQ(info.startup_warning, std::nullopt);
  // With no path known the folder is an empty path and not an error, unlike the root in the next
  // test, where asking for the folder fails.
  EXPECT_EQ(state.data_folder(), fs::path(""));
  auto write = state.begin_counter_write();
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "Could not find the local database directory: no home");
  EXPECT_EQ(state.setting("device_id"), std::nullopt);
}

TEST(DatabaseStateBuilders, DataFolderOfTheRootFails) {
  DatabaseState state = DatabaseState::failed("/", "reason", std::nullopt, false);
  auto folder = state.data_folder();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "The local database directory is unavailable.");
  EXPECT_EQ(DatabaseState::failed("/data/laundry.db", "reason", std::nullopt, false).data_folder(),
            fs::path("/data"));
}

TEST(DatabaseStateBuilders, StartupWarningsJoinWithOneSpace) {
  struct Case {
    std::optional<std::string> existing;
    std::string added;
    std::string expected;
  };
  // An earlier warning made only of white space is replaced, including the no-break space U+00A0
  // and the ideographic space U+3000. Otherwise one space goes between the texts and neither is
  // trimmed: " Restore rejected. " and " PIN reset." meet with three spaces, one from each text
  // and the separator. An empty addition still brings its separator.
  for (const Case& c :
       {Case{std::nullopt, "PIN reset.", "PIN reset."}, Case{"   ", "PIN reset.", "PIN reset."},
        Case{"\u00a0\u3000", "PIN reset.", "PIN reset."}, Case{"", "PIN reset.", "PIN reset."},
        Case{"Restore rejected.", "PIN reset.", "Restore rejected. PIN reset."},
        Case{"Restore rejected.", "", "Restore rejected. "},
        Case{" Restore rejected. ", " PIN reset.", " Restore rejected.   PIN reset."}}) {
    DatabaseState state = DatabaseState::unavailable("x");
    if (c.existing) state.set_startup_warning(*c.existing);
    state.set_startup_warning(c.added);
    EXPECT_EQ(state.info().startup_warning, c.expected) << c.existing.value_or("(none)") << " + " << c.added;
  }
}

class WriteGate : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.emplace(DatabaseState::open(dir_ / "laundry.db"));
    ASSERT_TRUE(state_->usable()) << state_->unusable_reason();
  }

  // Uses the writer connection, so it must not be called while a write is open, because that write
  // holds the connection. In LIKE the underscore matches any one character, which does no harm as
  // the tests' own keys start with "gate_".
  std::int64_t count_rows() const {
    auto pool = state_->writer_pool();
    auto lease = (*pool)->acquire();
    auto statement = lease->connection().query("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'gate_%'");
    // The expectation also does the work: its step moves the statement to the single result row,
    // and integer_at reads from that row.
    EXPECT_TRUE(statement && *statement->step());
    return statement->integer_at(0);
  }

  // A change through the gate: one settings row.
  Result<void> write_row(const std::string& key) const {
    // TRY hands an error straight back to the caller. If the insert fails, the transaction is
    // dropped without a commit and its change is rolled back.
    PooledTransaction transaction = TRY(state_->begin_counter_write());
    TRY(transaction->execute("INSERT INTO app_settings(key,value,updated_at) VALUES(?,'v',CURRENT_TIMESTAMP)",
                             key));
    return transaction.commit();
  }

  // Declared before state_, so it is destroyed after it and the database is closed before its
  // folder goes.
  testing::TempDir dir_;
  std::optional<DatabaseState> state_;
};

TEST_F(WriteGate, OpensATransactionOnTheWriterConnection) {
  ASSERT_TRUE(write_row("gate_a"));
  EXPECT_EQ(count_rows(), 1);
  {
    auto dropped = state_->begin_counter_write();
    ASSERT_TRUE(dropped) << dropped.error();
    ASSERT_TRUE(dropped->connection().execute(
        "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_b','v',CURRENT_TIMESTAMP)"));
  }  // dropped without commit: rolled back
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(WriteGate, AStagedFlagOrAPendingFileRefusesWritesAndLeavesReadsWorking) {
  struct Case {
    const char* name;
    bool flag;
    bool file;
  };
  for (const Case& c : {Case{"flag", true, false}, Case{"pending file", false, true}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a folder of its own, since the pending file left by one would keep the next
    // database from opening.
    testing::TempDir dir;
    DatabaseState state = DatabaseState::open(dir / "laundry.db");
    ASSERT_TRUE(state.usable());
    ASSERT_FALSE(state.info().restore_pending);
    if (c.flag) state.restore_staged()->store(true);
    // The file appears after a successful open, so the gate has to look for it when a write begins
    // and cannot rely on what was found at start-up.
    if (c.file) write_file(dir / kPendingRestoreFileName, "staged while running");

    auto refused = state.begin_counter_write();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kStaged);
    EXPECT_TRUE(state.info().restore_pending);
    // The refused transaction was rolled back and the connection given back: reads go on at once.
    EXPECT_TRUE(state.setting("device_id").has_value());
    auto pool = state.writer_pool();
    ASSERT_TRUE(pool);
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    // SQLite reports autocommit only when no transaction is open, so this shows that the refusal
    // left none behind on the connection.
    EXPECT_TRUE(lease->connection().autocommit());
  }
}

TEST_F(WriteGate, TwoWritesStartedTogetherNeverInterleave) {
  std::mutex mutex;
  std::vector<std::string> events;
  auto log = [&](std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  };
  std::atomic<bool> first_open{false};
  std::thread first([&] {
    auto transaction = state_->begin_counter_write();
    ASSERT_TRUE(transaction);
    log("first begun");
    first_open = true;
    // The pause gives the second thread time to try its own write. Without the gate, "second
    // begun" would land between the two events of the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(transaction->connection().execute(
        "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_1','v',CURRENT_TIMESTAMP)"));
    // Logged before the commit on purpose. Once the commit is done the second write may start at
    // once, and the order of the two log entries would be left to chance.
    log("first committing");
    ASSERT_TRUE(transaction->commit());
  });
  while (!first_open) std::this_thread::yield();
  std::thread second([&] {
    auto transaction = state_->begin_counter_write();
    ASSERT_TRUE(transaction);
    log("second begun");
    ASSERT_TRUE(transaction->commit());
  });
  first.join();
  second.join();
  EXPECT_EQ(events, (std::vector<std::string>{"first begun", "first committing", "second begun"}));
}

TEST_F(WriteGate, AReadRunsBesideAnOpenWriteAndSeesOnlyTheLastCommit) {
  ASSERT_TRUE(write_row("gate_committed"));
  auto write = state_->begin_counter_write();
  ASSERT_TRUE(write) << write.error();
  ASSERT_TRUE(write->connection().execute(
      "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_open','v',CURRENT_TIMESTAMP)"));

  // The writer connection is held by the open write; the read does not wait for it.
  auto read = state_->begin_read();
  ASSERT_TRUE(read) << read.error();
  auto count = [&](PooledTransaction& transaction) {
    auto statement = transaction->query("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'gate_%'");
    EXPECT_TRUE(statement && *statement->step());
    return statement->integer_at(0);
  };
  EXPECT_EQ(count(*read), 1);
  // With a write-ahead log a commit goes through while a reader is active. With a rollback journal
  // the open read would block it.
  ASSERT_TRUE(write->commit());
  // One read transaction is one snapshot: the commit made during it is not seen until it ends.
  EXPECT_EQ(count(*read), 1);
  ASSERT_TRUE(read->commit());
  auto again = state_->begin_read();
  ASSERT_TRUE(again) << again.error();
  // A new read transaction takes a new snapshot and finds both rows, gate_committed and gate_open.
  EXPECT_EQ(count(*again), 2);
  // The read-only pool refuses writes.
  EXPECT_FALSE(again->connection().execute("DELETE FROM app_settings"));
}

TEST_F(WriteGate, SettingGivesTheStoredTextOrNothing) {
  auto pool = state_->writer_pool();
  ASSERT_TRUE(pool);
  {
    // The lease ends with this block, so the writer connection is back in its pool before the
    // settings are read. The rows are written directly, without the counter write gate.
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    ASSERT_TRUE(lease->connection().execute_script(
        "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_empty','',CURRENT_TIMESTAMP);"
        "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_spaces','  x  ',CURRENT_TIMESTAMP);"
        "INSERT INTO app_settings(key,value,updated_at) VALUES('gate_blob',X'35',CURRENT_TIMESTAMP);"));
  }
  EXPECT_EQ(state_->setting("gate_empty"), "");
  EXPECT_EQ(state_->setting("gate_spaces"), "  x  ");
  // The blob holds the byte of the character 5, but SQLite does not turn blobs into text on
  // storing. A value that is not text counts as no setting.
  EXPECT_EQ(state_->setting("gate_blob"), std::nullopt);
  EXPECT_EQ(state_->setting("gate_missing"), std::nullopt);
  // The key is compared as one whole text. Were it pasted into the SQL, the OR part would be true
  // for every row and some value would come back.
  EXPECT_EQ(state_->setting("x' OR '1'='1"), std::nullopt);
}

}  // namespace
}  // namespace wexlo::storage
