// Tests of database validation: every sentence from a file that the migration steps built and one thing then
// broke, and the requirement checks on small databases of their own.
#include "storage/validation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/migrations.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

namespace fs = std::filesystem;

// Folds success and failure into one string, so a single EXPECT_EQ checks both that a call failed
// and the exact sentence it gave, and a mismatch prints that sentence. Success reads as "ok".
std::string outcome(const Result<void>& result) {
  return result ? std::string("ok") : result.error();
}

// Opens with the default options, which also create a file that is not there yet: the
// version-range test runs its script on a path that does not exist. The caller's scope decides how
// long the connection lives.
Connection open_file(const fs::path& path) {
  return Connection::open(path, OpenOptions{}).value();
}

// A file as the steps up to `version` build it, recording `user_version` (the version unless told otherwise).
void build_file(const fs::path& path, std::int64_t version, std::optional<std::int64_t> user_version = {}) {
  // A failed ASSERT returns only from this helper, not from the test that called it, and that is
  // also why the helpers using ASSERT return void.
  ASSERT_EQ(outcome(testing::make_database_at_version(path, version)), "ok");
  // Tests whether a value was given, not whether it is nonzero: build_file(path, 2, 0) does write
  // 0, which gives a file with the tables of version 2 that claims no version.
  if (user_version) {
    Connection db = open_file(path);
    ASSERT_TRUE(db.execute_script(fmt::format("PRAGMA user_version = {}", *user_version)));
  }
}

// The connection lives only for this call, so no writer is left on the file when the test
// validates it or counts its descriptors.
void run(const fs::path& path, std::string_view script) {
  Connection db = open_file(path);
  ASSERT_EQ(outcome(db.execute_script(script)), "ok") << script;
}

// Edits the stored definition of one schema object in place, as a damaged or foreign file might carry it.
void rewrite_definition(const fs::path& path, std::string_view name, std::string_view from,
                        std::string_view to) {
  // Only the stored text changes; rows and index pages stay as they were. A connection opened
  // later parses the new text, so a removed REFERENCES clause is gone from what foreign_key_list
  // reports.
  Connection db = open_file(path);
  auto found = db.query("SELECT instr(sql, ?) AS at FROM sqlite_master WHERE name = ?", from, name).value();
  ASSERT_TRUE(found.step().value()) << name;
  // instr counts from 1 and gives 0 when the text is absent. Without this check a misspelt `from`
  // would leave the definition unchanged, and the row count below would not notice.
  ASSERT_GT(found.integer("at").value(), 0) << name << " does not contain " << from;
  // SQLite refuses an UPDATE of sqlite_master unless writable_schema is on for the connection.
  ASSERT_TRUE(db.execute_script("PRAGMA writable_schema = ON"));
  ASSERT_TRUE(db.execute("UPDATE sqlite_master SET sql = replace(sql, ?, ?) WHERE name = ?", from, to, name));
  // An UPDATE counts each row it matches, even when replace altered nothing, so this proves only
  // that exactly one schema object has the name.
  ASSERT_EQ(db.changes(), 1);
  ASSERT_TRUE(db.execute_script("PRAGMA writable_schema = OFF"));
}

// How many descriptors of this process point at the database file or its companions.
int open_descriptors_on(const fs::path& path) {
  // The links under /proc/self/fd hold resolved absolute paths, so a temporary directory reached
  // through a symbolic link would never match unless the target is resolved as well.
  const std::string target = fs::weakly_canonical(path).string();
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor may be gone by the time its link is read. The error_code form skips such an
    // entry where the other form would throw.
    std::error_code error;
    const fs::path link = fs::read_symlink(entry.path(), error);
    // Compares by prefix, so "laundry.db-wal" and "laundry.db-shm" count along with "laundry.db"
    // itself.
    if (!error && link.string().starts_with(target)) ++count;
  }
  return count;
}

// ---- whole-file validation ----

TEST(ValidateDatabaseTest, AMissingFileIsNotCreated) {
  testing::TempDir dir;
  const fs::path path = dir / "absent.db";
  const std::string result = outcome(validate_database(path));
  EXPECT_TRUE(result.starts_with("Could not open the read-only local database: ")) << result;
  // The prefix must be followed by a cause; the cause's wording is left open because it does not
  // come from validation.
  EXPECT_GT(result.size(), std::string_view("Could not open the read-only local database: ").size());
  EXPECT_FALSE(fs::exists(path));
}

TEST(ValidateDatabaseTest, VersionsOutsideTheSupportedRangeAreRefused) {
  // 13 is the first version above the latest, -1 is below the range without being the special 0,
  // and 2147483647 is the largest value that the signed 32-bit user_version can hold.
  for (const std::int64_t version : {std::int64_t{13}, std::int64_t{-1}, std::int64_t{2147483647}}) {
    testing::TempDir dir;
    // The lone table t meets no version's requirements, so getting the version sentence also shows
    // that the version is judged before any table is looked at.
    run(dir / "laundry.db", fmt::format("CREATE TABLE t (a); PRAGMA user_version = {}", version));
    EXPECT_EQ(outcome(validate_database(dir / "laundry.db")),
              fmt::format("The local database uses unsupported schema version {}. This app supports versions "
                          "up to 12; install the latest version of the app.",
                          version));
  }
}

TEST(ValidateDatabaseTest, AnEmptyFileIsAFirstDesignFileWithoutTables) {
  testing::TempDir dir;
  // SQLite takes a file of zero bytes as an empty database whose user_version is 0. With no
  // counter_accounts table it goes to the first version's check, and app_meta is the first entry
  // of that list.
  testing::write_file(dir / "empty.db", "");
  EXPECT_EQ(outcome(validate_database(dir / "empty.db")), "The v1 database is missing table app_meta.");
}

TEST(ValidateDatabaseTest, AFileThatIsNotADatabaseCannotBeRead) {
  testing::TempDir dir;
  // The bytes do not begin with SQLite's header, but SQLite notices this only when it first reads
  // the file. The sentence therefore comes from reading the version and not from opening.
  testing::write_file(dir / "junk.db", std::string(8192, 'x'));
  const std::string result = outcome(validate_database(dir / "junk.db"));
  EXPECT_TRUE(result.starts_with("Could not read the database schema version: ")) << result;
}

TEST(ValidateDatabaseTest, NoConnectionRemainsOpenOnAnyPath) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  // Shows that building the file left nothing open, so a descriptor counted later can only come
  // from validation.
  ASSERT_EQ(open_descriptors_on(path), 0);
  EXPECT_EQ(outcome(validate_database(path)), "ok");
  EXPECT_EQ(open_descriptors_on(path), 0);
  // The extra table makes the contract check fail, which takes the early return before the
  // integrity checks. It also changes the file, so the pass remembered above does not answer for
  // it.
  run(path, "CREATE TABLE extra (a)");
  EXPECT_NE(outcome(validate_database(path)), "ok");
  EXPECT_EQ(open_descriptors_on(path), 0);
}

TEST(ValidateDatabaseTest, ValidationWritesNothing) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  // Compares the whole content byte for byte, so even a changed counter in the header would show.
  const std::string before = testing::read_file(path);
  EXPECT_EQ(outcome(validate_database(path)), "ok");
  EXPECT_EQ(testing::read_file(path), before);
}

TEST(ValidateDatabaseTest, EveryVersionThatTheStepsBuildPasses) {
  // Ties the requirement lists to the migration steps: a list that asks for a table, column or key
  // which the steps up to its version do not create fails here. Version 1 takes validate_v1_schema
  // and the others validate_schema.
  for (std::int64_t version = 1; version <= kLatestSchemaVersion; ++version) {
    testing::TempDir dir;
    build_file(dir / "laundry.db", version);
    EXPECT_EQ(outcome(validate_database(dir / "laundry.db")), "ok") << "version " << version;
  }
}

TEST(ValidateDatabaseTest, AFileWithoutAVersionIsTakenByItsTables) {
  testing::TempDir dir;
  // A first-design file that kept no version.
  build_file(dir / "v1.db", 1, 0);
  EXPECT_EQ(outcome(validate_database(dir / "v1.db")), "ok");
  // With the counter tables it is taken as version 2: the later lists are not required ...
  build_file(dir / "v2.db", 2, 0);
  EXPECT_EQ(outcome(validate_database(dir / "v2.db")), "ok");
  // ... but the foreign keys and the contract of version 2 are.
  build_file(dir / "v2-key.db", 2, 0);
  // The column and the referenced table still match; only the action differs from the "SET NULL"
  // that the first version's key list requires.
  rewrite_definition(dir / "v2-key.db", "orders", "REFERENCES customers (id) ON DELETE SET NULL",
                     "REFERENCES customers (id) ON DELETE CASCADE");
  EXPECT_EQ(outcome(validate_database(dir / "v2-key.db")),
            "The local database is missing a compatible foreign key on orders.customer_id.");
  // Version 0 with counter tables always means version 2, however far the file was really built.
  // The columns and keys of the first version are present, the version 4 list is not consulted,
  // and the contract of version 2 rejects the newer order_pieces.
  build_file(dir / "v4.db", 4, 0);
  EXPECT_EQ(outcome(validate_database(dir / "v4.db")),
            "The local database schema object table:order_pieces has an incompatible definition.");
}

TEST(ValidateDatabaseTest, VersionOneIsCheckedAsVersionOneEvenWithCounterTables) {
  testing::TempDir dir;
  // The counter tables are looked for only when the version is 0. Here 1 is taken at its word: the
  // first version's tables and columns are all there, and only its contract notices the later
  // definition.
  build_file(dir / "laundry.db", 2, 1);
  EXPECT_EQ(outcome(validate_database(dir / "laundry.db")),
            "The local database schema object table:order_items has an incompatible definition.");
}

// One broken thing in a file that the steps built to `version`, and the sentence it gives.
struct BrokenFileCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and hold only
  // letters, digits and underscores.
  std::string name;
  // The steps are run up to this version; a breakage may then change the version that the file
  // claims, as LastStepMissing does.
  std::int64_t version;
  // Runs after the file is built and before it is validated, and must leave no connection open.
  std::function<void(const fs::path&)> breakage;
  std::string expected;
};

// GoogleTest finds this through the namespace of the argument, so it has to stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const BrokenFileCase& c, std::ostream* out) {
  *out << c.name;
}

class BrokenFileTest : public ::testing::TestWithParam<BrokenFileCase> {};

TEST_P(BrokenFileTest, GivesTheSentenceOfTheFirstProblem) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, GetParam().version);
  // An ASSERT that fails inside the breakage ends only the breakage; the comparison below still
  // runs, on a file that may not be broken as intended.
  GetParam().breakage(path);
  EXPECT_EQ(outcome(validate_database(path)), GetParam().expected);
}

// The lambda owns a copy of the text, because it runs long after this call and its argument are
// gone.
auto script(std::string sql) {
  return [sql](const fs::path& path) { run(path, sql); };
}

// Captures the three strings by value for the same reason; rewrite_definition then takes views of
// these copies.
auto rewrite(std::string name, std::string from, std::string to) {
  return [=](const fs::path& path) { rewrite_definition(path, name, from, to); };
}

// Validation stops at its first problem, so each breakage must get past the earlier checks: the
// column lists by version, then foreign keys, contract, integrity and rows. MissingV7Column, for
// example, still meets the lists of versions 1, 4 and 5. The renames go through "moved" because
// SQLite refuses a new name that differs from an existing table only in case. ForeignKeyViolations
// leaves the schema alone and adds three rows, each naming one absent order, hence 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFileTest,
    ::testing::Values(
        // The first version's own checks.
        BrokenFileCase{"V1MissingTable", 1, script("DROP TABLE audit_log"),
                       "The v1 database is missing table audit_log."},
        BrokenFileCase{"V1MissingColumn", 1, script("ALTER TABLE payments DROP COLUMN void_reason"),
                       "The v1 database table payments is missing required column void_reason."},
        // The v1 table count compares the stored name exactly, while the later checks find the table.
        BrokenFileCase{"V1TableInOtherLetterCase", 1,
                       script("ALTER TABLE app_meta RENAME TO moved; ALTER TABLE moved RENAME TO App_meta"),
                       "The v1 database is missing table app_meta."},
        BrokenFileCase{"TableInOtherLetterCase", 12,
                       script("ALTER TABLE app_meta RENAME TO moved; ALTER TABLE moved RENAME TO App_meta"),
                       "The local database schema object table:app_meta has an incompatible definition."},
        BrokenFileCase{"V1ExtraObjectOfALaterStep", 1,
                       script("CREATE TABLE counter_accounts (id TEXT PRIMARY KEY)"),
                       "The local database contains unsupported schema object table:counter_accounts."},
        // Tables and columns of the later versions.
        BrokenFileCase{"MissingV1Table", 12, script("DROP TABLE machines"),
                       "The local database is missing table machines."},
        BrokenFileCase{"MissingV1Column", 12, script("ALTER TABLE payments DROP COLUMN void_reason"),
                       "The local database table payments is missing required column void_reason."},
        BrokenFileCase{"MissingV4Table", 12, script("DROP TABLE order_day_sequences"),
                       "The local database is missing table order_day_sequences."},
        BrokenFileCase{"MissingV5Column", 5, script("ALTER TABLE orders DROP COLUMN trashed_by"),
                       "The local database table orders is missing required column trashed_by."},
        BrokenFileCase{"MissingV7Column", 12, script("ALTER TABLE orders DROP COLUMN trash_request_reason"),
                       "The local database table orders is missing required column trash_request_reason."},
        BrokenFileCase{"MissingV10Table", 10, script("DROP TABLE counter_split_payment_requests"),
                       "The local database is missing table counter_split_payment_requests."},
        // A table that only the contract names.
        BrokenFileCase{"MissingContractOnlyTable", 12, script("DROP TABLE print_job_attempts"),
                       "The local database is missing schema object table:print_job_attempts."},
        // Foreign keys.
        BrokenFileCase{"WrongForeignKeyAction", 12,
                       rewrite("orders", "REFERENCES customers (id) ON DELETE SET NULL",
                               "REFERENCES customers (id) ON DELETE CASCADE"),
                       "The local database is missing a compatible foreign key on orders.customer_id."},
        BrokenFileCase{"MissingForeignKey", 12,
                       rewrite("audit_log", "user_id TEXT NOT NULL REFERENCES local_users (id)",
                               "user_id TEXT NOT NULL"),
                       "The local database is missing a compatible foreign key on audit_log.user_id."},
        BrokenFileCase{
            "MissingV10ForeignKey", 12,
            rewrite("counter_split_payment_requests",
                    "cash_payment_id TEXT NOT NULL UNIQUE REFERENCES payments (id) ON DELETE CASCADE",
                    "cash_payment_id TEXT NOT NULL UNIQUE"),
            "The local database is missing a compatible foreign key on "
            "counter_split_payment_requests.cash_payment_id."},
        // The schema contract.
        BrokenFileCase{"ExtraIndex", 12, script("CREATE INDEX idx_orders_notes ON orders (internal_notes)"),
                       "The local database contains unsupported schema object index:idx_orders_notes."},
        BrokenFileCase{"ExtraTable", 12, script("CREATE TABLE notes (id TEXT PRIMARY KEY)"),
                       "The local database contains unsupported schema object table:notes."},
        BrokenFileCase{"ExtraView", 12, script("CREATE VIEW open_orders AS SELECT id FROM orders"),
                       "The local database contains unsupported schema object view:open_orders."},
        BrokenFileCase{
            "ExtraTrigger", 12,
            script(
                "CREATE TRIGGER orders_keep BEFORE DELETE ON orders BEGIN SELECT RAISE(ABORT, 'kept'); END"),
            "The local database contains unsupported schema object trigger:orders_keep."},
        BrokenFileCase{"MissingIndex", 12, script("DROP INDEX idx_payments_order"),
                       "The local database is missing schema object index:idx_payments_order."},
        BrokenFileCase{"ChangedCheckLiteral", 12, rewrite("customers", "'hostel'", "'Hostel'"),
                       "The local database schema object table:customers has an incompatible definition."},
        BrokenFileCase{"ChangedDefaultLiteral", 12,
                       rewrite("local_users", "DEFAULT 'admin'", "DEFAULT 'Admin'"),
                       "The local database schema object table:local_users has an incompatible definition."},
        BrokenFileCase{"ChangedColumnType", 12, rewrite("app_meta", "value TEXT", "value BLOB"),
                       "The local database schema object table:app_meta has an incompatible definition."},
        BrokenFileCase{
            "ChangedIndexColumns", 12, rewrite("idx_customers_phone", "(phone)", "(phone, name)"),
            "The local database schema object index:idx_customers_phone has an incompatible definition."},
        // A file that claims the last version without the last step's column passes the column checks.
        BrokenFileCase{"LastStepMissing", 11, script("PRAGMA user_version = 12"),
                       "The local database schema object table:print_jobs has an incompatible definition."},
        // The rows.
        BrokenFileCase{
            "ForeignKeyViolations", 12,
            script("PRAGMA foreign_keys = OFF;"
                   "INSERT INTO counter_collection_requests (request_id, order_id, created_at) VALUES"
                   " ('r1', 'no-such-order', '2026-01-01 00:00:00'),"
                   " ('r2', 'lost-order', '2026-01-01 00:00:00'),"
                   " ('r3', 'another-order', '2026-01-01 00:00:00');"),
            "The database contains 3 foreign-key violation(s)."}),
    [](const auto& info) { return info.param.name; });

// Changes one stored name in the index's own page, so the index no longer matches its table.
TEST(ValidateDatabaseTest, ADamagedIndexFailsTheIntegrityCheck) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  // Declared outside the block below, because the page is edited only after the connection that
  // reports these two numbers has closed.
  std::int64_t root_page = 0;
  std::int64_t page_size = 0;
  {
    Connection db = open_file(path);
    ASSERT_TRUE(
        db.execute_script("INSERT INTO customers (id, customer_code, name, phone, created_at, updated_at, "
                          "origin_device_id) VALUES "
                          "('c1', 'C1', 'Zebulon Marker', '9800000001', 'now', 'now', 'd'),"
                          "('c2', 'C2', 'Anita', '9800000002', 'now', 'now', 'd')"));
    // With two short rows the whole index fits on its root page, so the name to change must be on
    // that page.
    auto root = db.query("SELECT rootpage FROM sqlite_master WHERE name = 'idx_customers_name'").value();
    ASSERT_TRUE(root.step().value());
    root_page = root.integer("rootpage").value();
    auto size = db.query("PRAGMA page_size").value();
    ASSERT_TRUE(size.step().value());
    page_size = size.integer("page_size").value();
  }
  {
    // Opening for both input and output keeps the existing content; output alone would empty the
    // file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string page(static_cast<std::size_t>(page_size), '\0');
    // SQLite numbers pages from 1, so page 5 of a file with 4096-byte pages begins at byte 16384.
    file.seekg((root_page - 1) * page_size);
    file.read(page.data(), page_size);
    const std::size_t at = page.find("Zebulon Marker");
    ASSERT_NE(at, std::string::npos);
    // Replaces one byte by one byte, so the page's layout stays valid and only the entry is wrong:
    // the index says "Aebulon Marker" while the table's own page still says "Zebulon Marker".
    page.replace(at, 1, "A");
    // The read moved the file position past the page, so it must be set back before the page is
    // written over itself.
    file.seekp((root_page - 1) * page_size);
    file.write(page.data(), page_size);
  }
  EXPECT_EQ(outcome(validate_database(path)), "The database failed SQLite integrity_check.");
}

// ---- validating through a pool of the caller ----

TEST(ValidateDatabasePoolTest, TheCallersPoolStaysOpenAndItsConnectionComesBack) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  OpenOptions options;
  options.read_only = true;
  options.create = false;
  // With a single connection and a short wait, a lease that validation failed to give back would
  // make the acquire at the end time out.
  auto pool =
      ConnectionPool::open(
          path, options, PoolOptions{.max_connections = 1, .acquire_timeout = std::chrono::milliseconds(200)})
          .value();
  // Passing on a pool of one also shows that the connection for the foreign-key check is opened
  // beside the pool and not taken from it.
  EXPECT_EQ(outcome(validate_database_pool(*pool)), "ok");
  EXPECT_FALSE(pool->is_closed());
  // The one connection is free again.
  EXPECT_TRUE(pool->acquire());
}

TEST(ValidateDatabasePoolTest, APoolWithoutAFreeConnectionIsASentence) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  auto pool = ConnectionPool::open(
                  path, OpenOptions{},
                  PoolOptions{.max_connections = 1, .acquire_timeout = std::chrono::milliseconds(50)})
                  .value();
  {
    // Holds the only connection, so the acquire inside validation gives up after 50 milliseconds.
    // The lease goes back at the end of the block, before the pool is closed.
    auto held = pool->acquire().value();
    const std::string result = outcome(validate_database_pool(*pool));
    EXPECT_TRUE(result.starts_with("Could not inspect the database file: ")) << result;
  }
  pool->close();
  // A closed pool fails at the same acquire as a busy one, so both failures carry the same opening
  // words.
  const std::string closed = outcome(validate_database_pool(*pool));
  EXPECT_TRUE(closed.starts_with("Could not inspect the database file: ")) << closed;
}

// ---- the requirement checks on databases of their own ----

TEST(RequireTablesAndColumnsTest, NamesAreComparedIgnoringAsciiCaseOnly) {
  // These functions never consult the schema contract, so made-up tables in memory are enough.
  Connection db = Connection::open_memory().value();
  ASSERT_TRUE(
      db.execute_script("CREATE TABLE Lines (ID TEXT, Order_Id TEXT, \"na\u00efve\" TEXT);"
                        "CREATE TABLE empty_name_list (x);"));
  struct Case {
    std::vector<TableRequirement> requirements;
    std::string expected;
  };
  // SQLite finds a table whatever the ASCII case of its name, and has_column does the same for
  // columns. An empty column list asks only that the table exists. "order" fails against Order_Id
  // because lengths must be equal, and the two forms of the accented letter differ in a byte
  // outside A to Z, which is never folded.
  const std::vector<Case> cases = {
      {{{"lines", {"id", "order_id"}}}, "ok"},
      {{{"LINES", {"ORDER_ID"}}}, "ok"},
      {{{"lines", {}}}, "ok"},
      {{{"lines", {"order"}}}, "The local database table lines is missing required column order."},
      {{{"lines", {"order_id_"}}}, "The local database table lines is missing required column order_id_."},
      // Only ASCII letters fold: a non-ASCII letter must match byte for byte.
      {{{"lines", {"na\u00efve"}}}, "ok"},
      {{{"lines", {"NA\u00cfVE"}}}, "The local database table lines is missing required column NA\u00cfVE."},
      {{{"lines", {"id"}}, {"missing", {"id"}}}, "The local database is missing table missing."},
      // The first failure in list order wins.
      {{{"missing", {"id"}}, {"lines", {"nope"}}}, "The local database is missing table missing."},
      {{{"lines", {"nope", "other"}}}, "The local database table lines is missing required column nope."},
      // A name that needs quoting is a bound value, never SQL text.
      {{{"x\"); DROP TABLE lines; --", {"a"}}},
       "The local database is missing table x\"); DROP TABLE lines; --."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(require_tables_and_columns(db, c.requirements)), c.expected);
  }
  // The temporary vector lives until the end of the full expression, so the span made from it
  // stays valid throughout the call.
  EXPECT_EQ(outcome(require_tables_and_columns(db, std::vector<TableRequirement>{{"lines", {"id"}}})), "ok");
}

TEST(RequireForeignKeysTest, ActionTableAndColumnMustMatchButTheReferencedColumnNeverCounts) {
  Connection db = Connection::open_memory().value();
  // The four columns cover a key to the primary key, a key to another unique column, a key that
  // names no column, and no key at all.
  ASSERT_TRUE(
      db.execute_script("CREATE TABLE parents (id TEXT PRIMARY KEY, code TEXT UNIQUE);"
                        "CREATE TABLE children ("
                        "  parent_id TEXT REFERENCES parents(id) ON DELETE CASCADE,"
                        "  other_id TEXT REFERENCES Parents(code) ON DELETE SET NULL,"
                        "  plain_id TEXT REFERENCES parents,"
                        "  loose_id TEXT);"));
  struct Case {
    ForeignKeyRequirement requirement;
    std::string expected;
  };
  // The column, table and action must all match within one reported key. A table that does not
  // exist reports no keys, so it gives the foreign-key sentence and not one about a missing table.
  const std::vector<Case> cases = {
      {{"children", "parents", "parent_id", "CASCADE"}, "ok"},
      {{"CHILDREN", "PARENTS", "PARENT_ID", "cascade"}, "ok"},
      // Another referenced column still satisfies the requirement.
      {{"children", "parents", "other_id", "SET NULL"}, "ok"},
      {{"children", "parents", "plain_id", "NO ACTION"}, "ok"},
      {{"children", "parents", "parent_id", "SET NULL"},
       "The local database is missing a compatible foreign key on children.parent_id."},
      {{"children", "others", "parent_id", "CASCADE"},
       "The local database is missing a compatible foreign key on children.parent_id."},
      {{"children", "parents", "loose_id", "NO ACTION"},
       "The local database is missing a compatible foreign key on children.loose_id."},
      {{"missing", "parents", "id", "NO ACTION"},
       "The local database is missing a compatible foreign key on missing.id."},
  };
  for (const Case& c : cases) {
    // An array of one makes the span that the function takes, so each case is judged alone.
    const ForeignKeyRequirement one[] = {c.requirement};
    EXPECT_EQ(outcome(require_foreign_keys(db, one)), c.expected) << c.requirement.column;
  }
}

TEST(ValidateIntegrityAndForeignKeysTest, CountsEveryViolatingRow) {
  // A database in memory has no file name for a second connection to open, so both checks run one
  // after the other on this connection.
  Connection db = Connection::open_memory().value();
  // Enforcement must be off, or the violating rows inserted later would be refused.
  ASSERT_TRUE(db.execute_script(
      "PRAGMA foreign_keys = OFF;"
      "CREATE TABLE parents (id TEXT PRIMARY KEY);"
      "CREATE TABLE children (a TEXT REFERENCES parents(id), b TEXT REFERENCES parents(id));"
      "INSERT INTO parents VALUES ('p');"
      "INSERT INTO children VALUES ('p', 'p'), (NULL, NULL);"));
  // The row of NULLs passes because a NULL key refers to nothing and so breaks nothing.
  EXPECT_EQ(outcome(validate_integrity_and_foreign_keys(db)), "ok");
  // One row that breaks two keys counts twice, as SQLite reports it.
  ASSERT_TRUE(db.execute_script("INSERT INTO children VALUES ('x', 'y'), ('p', 'z')"));
  // The row ('x', 'y') breaks both keys and ('p', 'z') only the second, so the count is 2 + 1 = 3.
  EXPECT_EQ(outcome(validate_integrity_and_foreign_keys(db)),
            "The database contains 3 foreign-key violation(s).");
}

// A file is taken as validated only while it stays exactly as it was: a change of any kind, in the file or
// in its log, is validated again, and a damaged file is refused although it passed before.
TEST(ValidateDatabaseTest, AFileChangedSinceItPassedIsValidatedAgain) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  build_file(path, kLatestSchemaVersion);
  // Only a full run that passes, on a file whose state is the same before and after, is
  // remembered; the next line depends on that.
  ASSERT_EQ(outcome(validate_database(path)), "ok");
  EXPECT_TRUE(already_validated(path));
  run(path, "DROP TABLE expenses");
  EXPECT_FALSE(already_validated(path));
  EXPECT_NE(outcome(validate_database(path)), "ok");

  const fs::path wal_file = dir / "wal.db";
  build_file(wal_file, kLatestSchemaVersion);
  // Stays open to the end of the test: closing the last connection would move the log into the
  // database file and delete the log.
  Connection writer = open_file(wal_file);
  // With automatic checkpoints off, later commits stay in the log and the main file keeps its
  // size, change time and header.
  ASSERT_EQ(outcome(writer.execute_script("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0")), "ok");
  ASSERT_EQ(outcome(validate_database(wal_file)), "ok");
  ASSERT_EQ(outcome(writer.execute_script("DROP TABLE machines")), "ok");
  EXPECT_FALSE(already_validated(wal_file)) << "the change lies in the log alone";
  // Validation reads the file together with its log, so it sees that machines is gone although the
  // main file still holds the table.
  EXPECT_NE(outcome(validate_database(wal_file)), "ok");
}

}  // namespace
}  // namespace wexlo::storage
