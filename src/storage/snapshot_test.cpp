// Verified snapshots and the file helpers: a snapshot is a validated copy of the source, nothing unfinished
// is ever left behind, and names are unique and ordered by time.
#include "storage/snapshot.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/clock.h"
#include "storage/migrations.h"
#include "storage/quarantine.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

using testing::names_in;
using testing::write_file;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Pins the clock for one test.
class PinnedClock {
 public:
  // The pin is one process-wide setting, so two of these must not overlap: the first one destroyed
  // would unpin the clock for the other.
  explicit PinnedClock(core::Instant instant) { core::set_now_for_testing(instant); }
  // Runs on an early return from a failed ASSERT too, so a pinned time does not leak into later
  // tests.
  ~PinnedClock() { core::set_now_for_testing(std::nullopt); }
};

TEST(SnapshotPaths, PartialAndCompanionNames) {
  struct Case {
    fs::path path;
    fs::path partial;
  };
  // "/data/" is the edge case: its file name is empty, so the suffix alone becomes the name inside
  // the folder.
  for (const Case& c : {Case{"/data/backups/laundry-1-2-3.db", "/data/backups/laundry-1-2-3.db.partial"},
                        Case{"laundry.db", "laundry.db.partial"}, Case{"/data/", "/data/.partial"}}) {
    EXPECT_EQ(partial_path(c.path), c.partial) << c.path;
  }
  EXPECT_EQ(sidecar_path("/data/laundry.db", "-wal"), fs::path("/data/laundry.db-wal"));
  EXPECT_EQ(sidecar_path("/data/laundry.db", "-shm"), fs::path("/data/laundry.db-shm"));
}

TEST(SnapshotPaths, AbsolutePathJoinsTheWorkingFolderWithoutResolvingAnything) {
  EXPECT_EQ(absolute_path("/a/../b/laundry.db"), fs::path("/a/../b/laundry.db"));
  // The "x/.." stays in the result although no folder x is needed, which shows that the path is
  // joined as text.
  EXPECT_EQ(absolute_path("x/../laundry.db"), fs::current_path() / "x/../laundry.db");
}

TEST(SnapshotPaths, ParentFolder) {
  EXPECT_EQ(parent_folder("/data/laundry.db"), fs::path("/data"));
  // The empty path and nullopt mean different things: a bare name lies in the working folder,
  // while "/" and "" have no parent at all.
  EXPECT_EQ(parent_folder("laundry.db"), fs::path(""));
  EXPECT_EQ(parent_folder("/"), std::nullopt);
  EXPECT_EQ(parent_folder(""), std::nullopt);
}

TEST(SnapshotPaths, FileNameString) {
  EXPECT_EQ(file_name_string("/data/laundry-1-2-3.db"), "laundry-1-2-3.db");
  // The byte 0xff cannot occur in UTF-8. The other two paths end in an empty component and meet
  // the same refusal.
  for (const fs::path& bad : {fs::path("/data/bad-\xff.db"), fs::path("/"), fs::path("/data/")}) {
    auto name = file_name_string(bad);
    ASSERT_FALSE(name) << bad;
    EXPECT_EQ(name.error(), "The restore journal path is not valid UTF-8.");
  }
}

TEST(SnapshotFlush, FlushesFilesAndFolders) {
  testing::TempDir dir;
  write_file(dir / "a.db", "x");
  EXPECT_TRUE(sync_file(dir / "a.db"));
  EXPECT_TRUE(sync_parent_directory(dir / "a.db"));

  auto missing = sync_file(dir / "missing.db");
  ASSERT_FALSE(missing);
  // Only the start is compared, since the rest is the operating system's own wording.
  EXPECT_THAT(missing.error(),
              StartsWith("Could not sync database file " + (dir / "missing.db").string() + ": "));

  // The root has no parent, so this is refused before anything is opened.
  auto root = sync_parent_directory("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "The local database directory is unavailable.");

  // Here the parent can be named but not opened, which takes the other failure path and its
  // different message.
  auto gone = sync_parent_directory(dir / "no-such-folder" / "a.db");
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), StartsWith("Could not sync the local database directory: "));
}

TEST(UniquePath, NamesCarryStemNanosecondsProcessAndSequence) {
  testing::TempDir dir;
  auto first = unique_path_in(dir.path(), "laundry", "db");
  auto second = unique_path_in(dir.path(), "laundry", "db");
  ASSERT_TRUE(first && second);
  // Nineteen digits fit nanoseconds since 1970: 10^9 seconds are 10^18 nanoseconds, the first
  // number with 19 digits, and a signed 64-bit count ends near 9.2 * 10^18.
  const std::regex form("laundry-([0-9]{19})-" + std::to_string(::getpid()) + "-([0-9]+)\\.db");
  std::smatch a;
  std::smatch b;
  // The match results keep iterators into these strings, so they must be named variables that
  // outlive `a` and `b`.
  const std::string first_name = first->filename().string();
  const std::string second_name = second->filename().string();
  ASSERT_TRUE(std::regex_match(first_name, a, form)) << first_name;
  ASSERT_TRUE(std::regex_match(second_name, b, form)) << second_name;
  EXPECT_EQ(first->parent_path(), dir.path());
  // The counter is not reset between tests, so only the step from one name to the next can be
  // checked, not its absolute value.
  EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
  EXPECT_TRUE(fs::is_empty(dir.path()));  // names only, no files
}

TEST(UniquePath, TwoNamesInTheSameNanosecondDiffer) {
  testing::TempDir dir;
  // With the clock pinned, stem, time and process id are equal in both names, leaving the sequence
  // as the only difference.
  PinnedClock clock(core::Instant(std::chrono::nanoseconds(1'767'225'600'000'000'000)));
  auto first = unique_path_in(dir.path(), "laundry", "db");
  auto second = unique_path_in(dir.path(), "laundry", "db");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_THAT(first->filename().string(), StartsWith("laundry-1767225600000000000-"));
}

TEST(UniquePath, SkipsTakenNamesAndGivesUpAfterAHundred) {
  testing::TempDir dir;
  PinnedClock clock(core::Instant(std::chrono::nanoseconds(1'767'225'600'000'000'000)));
  // Asking for a number uses it up, so the next attempt gets one more. If this call returns 7,
  // `next` is 8.
  const std::uint64_t next = next_temp_path_sequence() + 1;
  const auto name = [&](std::uint64_t sequence) {
    return dir / fmt::format("w-1767225600000000000-{}-{}.tmp", ::getpid(), sequence);
  };
  // Following that example, the file with 8 is taken, the first attempt meets it, and the second
  // succeeds with 9.
  write_file(name(next), "taken");
  auto skipped = unique_path_in(dir.path(), "w", "tmp");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, name(next + 1));

  // The counter has moved on by two attempts, so the start is worked out afresh: this call returns
  // 10 and the next attempt uses 11.
  const std::uint64_t start = next_temp_path_sequence() + 1;
  // Fills exactly the numbers of the 100 allowed attempts, 11 to 110 in the example. One file
  // fewer and the last attempt would succeed.
  for (std::uint64_t s = start; s < start + 100; ++s) write_file(name(s), "taken");
  auto none = unique_path_in(dir.path(), "w", "tmp");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Could not choose a unique temporary database path.");
}

TEST(NewBackupPath, CreatesTheBackupFolderAndNamesAFileInIt) {
  testing::TempDir dir;
  auto path = new_backup_path(dir / "laundry.db", "pre-upgrade-v7");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->parent_path(), dir / "backups");
  EXPECT_THAT(path->filename().string(), StartsWith("pre-upgrade-v7-"));
  // The dots and dashes in a stem do not matter here, since the extension is whatever follows the
  // last dot.
  EXPECT_EQ(path->extension(), ".db");
  EXPECT_TRUE(fs::is_directory(dir / "backups"));
  // The folder is created but the file is only named, so it must still be empty.
  EXPECT_TRUE(fs::is_empty(dir / "backups"));
}

TEST(NewBackupPath, Failures) {
  testing::TempDir dir;
  auto root = new_backup_path("/", "laundry");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "The local database directory is unavailable.");

  // A plain file under the folder's name blocks it. Whether creating the folder or the check after
  // it reports this, the message begins the same way.
  write_file(dir / "backups", "a file where the folder belongs");
  auto blocked = new_backup_path(dir / "laundry.db", "laundry");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error(), StartsWith("Could not create the backup directory: "));
}

TEST(NewBackupPath, AClockBefore1970FailsAfterTheFolderIsCreated) {
  testing::TempDir dir;
  // One second before the epoch gives a negative count, which the naming step refuses.
  PinnedClock clock(core::Instant(std::chrono::seconds(-1)));
  auto path = new_backup_path(dir / "laundry.db", "laundry");
  ASSERT_FALSE(path);
  EXPECT_THAT(path.error(), StartsWith("System clock is unavailable: "));
  // Records the order of the steps: the folder is made first, and a failure to name the file does
  // not take it away again.
  EXPECT_TRUE(fs::is_directory(dir / "backups"));
}

// Gives each test its own source database at the latest schema version, with one known settings
// row and an empty backups folder. The tests pass the open source connection to the snapshot calls
// and then look at what is left in that folder.
class VerifiedSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use `source_`
    // without checking it.
    ASSERT_TRUE(testing::make_database_at_version(source_path_, storage::kLatestSchemaVersion));
    auto connection = testing::open_database(source_path_);
    ASSERT_TRUE(connection) << connection.error();
    source_.emplace(std::move(*connection));
    // A recognisable row lets a test tell a real copy from an empty database with the right
    // schema.
    auto inserted = source_->execute(
        "INSERT INTO app_settings(key,value,updated_at) VALUES('snapshot_mark','Sparkle',CURRENT_TIMESTAMP)");
    ASSERT_TRUE(inserted) << inserted.error();
    fs::create_directory(dir_ / "backups");
  }

  // Every table's rows as text, for comparing two files.
  static std::string contents(storage::Connection& connection) {
    std::string out;
    // Sorted by name so that the text does not depend on the order in which the tables were
    // created.
    auto tables = connection.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::vector<std::string> names;
    while (tables && *tables->step()) names.push_back(tables->text_at(0));
    for (const std::string& table : names) {
      out += "[" + table + "]\n";
      // The name is quoted so that a table named like a keyword can still be read.
      auto rows = connection.query("SELECT * FROM \"" + table + "\"");
      while (rows && *rows->step()) {
        for (int i = 0; i < rows->column_count(); ++i) {
          // SQL NULL is written out because text_at would give an empty string for it, the same as
          // for empty text.
          out += rows->column_type(i) == storage::ValueType::kNull ? "NULL" : rows->text_at(i);
          out += "|";
        }
        out += "\n";
      }
    }
    return out;
  }

  // The order of these members matters: `source_path_` is built from `dir_`, and `source_`,
  // declared last, is destroyed first, so the database is closed before the folder object goes.
  testing::TempDir dir_;
  fs::path source_path_ = dir_ / "laundry.db";
  std::optional<storage::Connection> source_;
};

TEST_F(VerifiedSnapshot, TheCopyEqualsTheSourceAndNothingUnfinishedRemains) {
  const fs::path target = dir_ / "backups" / "laundry-1-1-1.db";
  auto written = write_verified_snapshot(*source_, target);
  ASSERT_TRUE(written) << written.error();
  // Comparing the whole set of names also proves that no ".partial" file and no companion of it
  // stayed behind.
  EXPECT_EQ(names_in(dir_ / "backups"), std::set<std::string>{"laundry-1-1-1.db"});
  auto copy = testing::open_database(target);
  ASSERT_TRUE(copy);
  EXPECT_EQ(contents(*copy), contents(*source_));
  // Two failed reads would both give empty text and compare equal, so the known row shows that
  // something was really read.
  EXPECT_THAT(contents(*copy), HasSubstr("snapshot_mark|Sparkle|"));
  // The version is kept in the database header and not in a table, so the comparison of rows does
  // not cover it.
  EXPECT_EQ(*testing::read_user_version(*copy), storage::kLatestSchemaVersion);
}

TEST_F(VerifiedSnapshot, AStaleUnfinishedFileFailsTheSnapshotAndIsCleanedUp) {
  const fs::path target = dir_ / "backups" / "laundry-1-1-1.db";
  // Stands for what an interrupted run leaves. The content does not matter, since the file's
  // presence alone makes vacuum_into refuse.
  write_file(partial_path(target), "stale");
  // The companion file shows that the cleanup covers more than the main file.
  write_file(sidecar_path(partial_path(target), "-wal"), "stale");
  auto written = write_verified_snapshot(*source_, target);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "The database snapshot target already exists.");
  EXPECT_TRUE(fs::is_empty(dir_ / "backups"));
}

TEST_F(VerifiedSnapshot, ACopyThatFailsValidationLeavesNothing) {
  // A table the schema does not have makes the copy fail the contract check.
  ASSERT_TRUE(source_->execute("CREATE TABLE stray (id INTEGER)"));
  // VACUUM INTO copies the stray table faithfully, so the failure comes after the copy and before
  // the rename.
  const fs::path target = dir_ / "backups" / "laundry-1-1-1.db";
  auto written = write_verified_snapshot(*source_, target);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "backups"));
}

TEST_F(VerifiedSnapshot, AFailedRenameRemovesTheUnfinishedFile) {
  // A non-empty folder under the target name cannot be replaced by a file.
  const fs::path target = dir_ / "backups" / "laundry-1-1-1.db";
  fs::create_directory(target);
  // By now the copy has been written, flushed and validated, so this reaches the cleanup after a
  // failed rename.
  write_file(target / "keep", "x");
  auto written = write_verified_snapshot(*source_, target);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("Could not finish the database snapshot: "));
  // Only the blocking folder is left: the partial file is gone and the obstacle was not touched.
  EXPECT_EQ(names_in(dir_ / "backups"), std::set<std::string>{"laundry-1-1-1.db"});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(VerifiedSnapshot, ACopyIntoAMissingFolderFailsAtTheVacuum) {
  const fs::path target = dir_ / "no-such-folder" / "laundry-1-1-1.db";
  auto written = write_verified_snapshot(*source_, target);
  ASSERT_FALSE(written);
  // The missing partial file passes the presence check, so the error has to come from SQLite
  // itself.
  EXPECT_THAT(written.error(), StartsWith("Could not create a consistent SQLite snapshot: "));
  EXPECT_FALSE(file_present(dir_ / "no-such-folder"));
}

TEST_F(VerifiedSnapshot, ARelativeTargetBeginningWithFileIsWrittenUnderThatName) {
  // SQLite would read the name as a URI and write "copy.db" with its locking switched off.
  const fs::path working = fs::current_path();
  // The working folder belongs to the whole process, so it is changed only around the one call
  // that needs it.
  fs::current_path(dir_ / "backups");
  const fs::path target = "file:copy.db?nolock=1";
  // Called directly, without the partial name or validation, so the file must appear under exactly
  // the given name.
  auto copied = vacuum_into(*source_, target);
  // Restored before the assertion, which would otherwise return early and leave later tests in
  // this folder.
  fs::current_path(working);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(names_in(dir_ / "backups"), std::set<std::string>{"file:copy.db?nolock=1"});
}

TEST_F(VerifiedSnapshot, TheLiveDatabaseIsUnchanged) {
  const std::string before = contents(*source_);
  // One run that succeeds and one that fails in a missing folder, so both ways out are covered by
  // the comparison below.
  ASSERT_TRUE(write_verified_snapshot(*source_, dir_ / "backups" / "a.db"));
  (void)write_verified_snapshot(*source_, dir_ / "missing" / "b.db");
  EXPECT_EQ(contents(*source_), before);
}

}  // namespace
}  // namespace wexlo::storage
