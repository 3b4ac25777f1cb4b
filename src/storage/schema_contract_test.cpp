// Tests of the schema contract: normalisation of definitions, reading of schema objects, and the comparison
// of a database with what a list of steps builds.
#include "storage/schema_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

// ---- normalize_schema_sql ----

struct NormalizeCase {
  // Raw SQL as bytes, which need not be valid UTF-8: the last two cases hold a stray 0xFF and a
  // lone lead byte.
  std::string input;
  std::string expected;
};

// The fixture holds no state. Each pair runs as a test of its own, so one wrong mapping does not
// hide the others.
class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

// Compares the tagged text byte for byte, so a change to the I{...}; Q{...}; or S{...}; form fails
// here even where two definitions would still compare equal to each other.
TEST_P(NormalizeTest, GivesTheCanonicalText) {
  EXPECT_EQ(normalize_schema_sql(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::Values(NormalizeCase{"", ""},
                      NormalizeCase{"CREATE TABLE t (a TEXT)", "I{create};I{table};I{t};(I{a};I{text};)"},
                      // Whitespace of every kind disappears, Unicode spaces included.
                      NormalizeCase{" \t\r\n\v\f a\u00a0\u2003\u3000\u0085b\u2028", "I{a};I{b};"},
                      NormalizeCase{"a=b", "I{a};=I{b};"}, NormalizeCase{"a = b", "I{a};=I{b};"},
                      // Words stay apart and numbers are words split at the dot.
                      NormalizeCase{"ab", "I{ab};"}, NormalizeCase{"a b", "I{a};I{b};"},
                      NormalizeCase{"1.5", "I{1};.I{5};"}, NormalizeCase{"1.0", "I{1};.I{0};"},
                      NormalizeCase{"1.00", "I{1};.I{00};"}, NormalizeCase{"$x_1", "I{$x_1};"},
                      NormalizeCase{"DEFAULT CURRENT_TIMESTAMP", "I{default};I{current_timestamp};"},
                      // Line comments run to the line feed, or to the end.
                      NormalizeCase{"a -- note\nb", "I{a};I{b};"}, NormalizeCase{"a --", "I{a};"},
                      NormalizeCase{"a -- end", "I{a};"}, NormalizeCase{"a - b", "I{a};-I{b};"},
                      NormalizeCase{"a-1", "I{a};-I{1};"},
                      // Block comments close only at an asterisk two characters after the slash.
                      NormalizeCase{"a /* b */ c", "I{a};I{c};"}, NormalizeCase{"a /* b", "I{a};"},
                      NormalizeCase{"a/**/b", "I{a};I{b};"}, NormalizeCase{"a/*/b*/c", "I{a};I{c};"},
                      NormalizeCase{"a/*/b", "I{a};"}, NormalizeCase{"a / b", "I{a};/I{b};"},
                      NormalizeCase{"a/*x*/*b", "I{a};*I{b};"},
                      // String literals are copied as they stand, doubled quotes included, and always closed.
                      NormalizeCase{"'It''s'", "S{'It''s'};"}, NormalizeCase{"'a''b'", "S{'a''b'};"},
                      NormalizeCase{"DEFAULT 'Admin'", "I{default};S{'Admin'};"},
                      NormalizeCase{"' A  -- /* x'", "S{' A  -- /* x'};"},
                      NormalizeCase{"'open", "S{'open};"}, NormalizeCase{"''", "S{''};"},
                      NormalizeCase{"'x'''", "S{'x'''};"},
                      // Quoted names: every quoting style, ASCII lower case, doubled closers reduced to one.
                      NormalizeCase{"\"Orders\"", "Q{orders};"}, NormalizeCase{"[orders]", "Q{orders};"},
                      NormalizeCase{"`ORDERS`", "Q{orders};"}, NormalizeCase{"\"\"", "Q{};"},
                      NormalizeCase{"\"a\"\"b\"", "Q{a\"b};"}, NormalizeCase{"[a]]b]", "Q{a]b};"},
                      NormalizeCase{"`a``b`", "Q{a`b};"}, NormalizeCase{"\"a b -- c\"", "Q{a b -- c};"},
                      NormalizeCase{"\"open", "Q{open};"}, NormalizeCase{"[a\"b]", "Q{a\"b};"},
                      NormalizeCase{"\"\u00c9X\"", "Q{\u00c9x};"},
                      // Bare words take the full Unicode lower-case mapping, one character alone at a time.
                      NormalizeCase{"\u00c9T\u00c9", "I{\u00e9t\u00e9};"},
                      NormalizeCase{"\u0130", "I{i\u0307};"},
                      NormalizeCase{"\u03a3\u03a3", "I{\u03c3\u03c3};"},
                      NormalizeCase{"\u0928\u093e\u0935", "I{\u0928\u093e\u0935};"},
                      NormalizeCase{"x\u00b2", "I{x\u00b2};"},
                      // Every other character stays, a semicolon included.
                      NormalizeCase{"(a,b);", "(I{a};,I{b};);"}, NormalizeCase{"a<>b", "I{a};<>I{b};"},
                      NormalizeCase{"a\u2192b", "I{a};\u2192I{b};"},
                      // Bytes that are not UTF-8 are kept one by one and never swallow what follows.
                      NormalizeCase{std::string("a\xff b"), std::string("I{a};\xffI{b};")},
                      NormalizeCase{std::string("\xc3"), std::string("\xc3")}));

// Shows both sides of the rule on one table: which edits the normalised text must ignore, and
// which it must still tell apart.
TEST(NormalizeSchemaSqlTest, ReformattedDefinitionsCompareEqual) {
  const std::string step =
      "CREATE TABLE IF NOT EXISTS orders (\n  id TEXT PRIMARY KEY,\n  status TEXT NOT NULL DEFAULT "
      "'received'\n)";
  // Changes letter case and spacing and adds both kinds of comment, but leaves 'received' alone
  // because literals keep their case. The \n after the first comment is needed: a line comment
  // runs to the line feed, so without it the rest of the definition would be dropped.
  const std::string reformatted =
      "create table if not exists Orders(id text primary key, -- the bill\n"
      "/* state */ STATUS Text Not Null Default 'received')";
  EXPECT_EQ(normalize_schema_sql(step), normalize_schema_sql(reformatted));

  // Each text departs from the step in one respect: the case of a literal, a quoted table name, no
  // IF NOT EXISTS, a trailing semicolon, a column type. The quoted name, for instance, gives
  // Q{orders}; where the step gives I{orders}; and so differs although SQLite would resolve both
  // to the same table.
  const std::vector<std::string> different = {
      "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, status TEXT NOT NULL DEFAULT 'Received')",
      "CREATE TABLE IF NOT EXISTS \"orders\" (id TEXT PRIMARY KEY, status TEXT NOT NULL DEFAULT 'received')",
      "CREATE TABLE orders (id TEXT PRIMARY KEY, status TEXT NOT NULL DEFAULT 'received')",
      "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, status TEXT NOT NULL DEFAULT 'received');",
      "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, status BLOB NOT NULL DEFAULT 'received')",
  };
  for (const std::string& text : different) {
    // The text is streamed into the failure message because the loop would otherwise not show
    // which variant was taken for equal.
    EXPECT_NE(normalize_schema_sql(step), normalize_schema_sql(text)) << text;
  }
}

// ---- schema_object_definitions and the contract ----

Connection memory() {
  // The callers count on an empty database from each call: the EmptyDatabase case, for one,
  // expects even the first object to be missing.
  return Connection::open_memory().value();
}

// The sentence of a failed check, or "ok"; never reads the error of a success.
std::string outcome(const Result<void>& result) {
  return result ? std::string("ok") : result.error();
}

// The file has to exist already, since create is off. SQLite refuses writes on such a connection,
// so a check that succeeds through it has not tried to change the file.
Connection read_only(const std::filesystem::path& path) {
  return Connection::open(path, OpenOptions{.read_only = true, .create = false}).value();
}

// Runs the scripts in order on one new in-memory database and hands that over to the caller.
Connection build(const std::vector<std::string>& scripts) {
  Connection db = memory();
  for (const std::string& script : scripts) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value and so compiles only in a
    // void function. A failing script is therefore reported and the later ones still run.
    EXPECT_TRUE(db.execute_script(script)) << script;
  }
  return db;
}

// The schema is chosen to make SQLite add objects of its own: AUTOINCREMENT brings
// sqlite_sequence, ANALYZE brings sqlite_stat1. The mixed-case names Orders and IDX_Code show that
// the keys are lowered.
TEST(SchemaObjectDefinitionsTest, KeysAreLowerCaseTypeAndNameAndSqliteObjectsAreLeftOut) {
  Connection db = build({
      "CREATE TABLE Orders (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE)",
      "CREATE INDEX IDX_Code ON Orders (code)",
      "CREATE VIEW open_orders AS SELECT id FROM Orders",
      "CREATE TRIGGER orders_touch AFTER INSERT ON Orders BEGIN SELECT 1; END",
      "INSERT INTO Orders (code) VALUES ('a')",
      "ANALYZE",
  });
  const SchemaObjectDefinitions definitions = schema_object_definitions(db).value();
  std::vector<std::string> keys;
  // The map is walked in key order, so the expected list has to be sorted too, whatever order the
  // objects were created in.
  for (const auto& [key, definition] : definitions) keys.push_back(key);
  // sqlite_sequence, sqlite_stat1 and the automatic index of the UNIQUE column never appear.
  EXPECT_EQ(keys, (std::vector<std::string>{"index:idx_code", "table:orders", "trigger:orders_touch",
                                            "view:open_orders"}));
  // The stored statement says IDX_Code and Orders; both come out lower-cased because bare words
  // are lowered inside the definition as well as in the key.
  EXPECT_EQ(definitions.at("index:idx_code"), "I{create};I{index};I{idx_code};I{on};I{orders};(I{code};)");
}

TEST(SchemaObjectDefinitionsTest, ReadFailuresAreSentences) {
  // Declared before the connection, so it is destroyed after it and the directory outlives the
  // open file.
  testing::TempDir dir;
  // SQLite opens a file lazily, so a file that is not a database fails at the query.
  testing::write_file(dir / "junk.db", std::string(4096, 'x'));
  Connection junk = read_only(dir / "junk.db");
  auto result = schema_object_definitions(junk);
  ASSERT_FALSE(result);
  // Only the start is compared, because what follows is the error text passed up from the database
  // layer.
  EXPECT_TRUE(result.error().starts_with("Could not inspect database schema definitions: "))
      << result.error();
}

// The base schema: two tables, one index, and one row for step 3 to carry over. The role check
// admits only 'admin', which step 3 widens, and "display" is quoted, so only a quoted spelling in
// the database under test can match it.
constexpr std::string_view kStep1 =
    "PRAGMA foreign_keys = ON;\n"
    "CREATE TABLE IF NOT EXISTS accounts (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  role TEXT NOT NULL DEFAULT 'admin' CHECK (role IN ('admin')),\n"
    "  \"display\" TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, account_id TEXT REFERENCES accounts(id), body "
    "TEXT);\n"
    "CREATE INDEX IF NOT EXISTS idx_notes_account ON notes (account_id);\n"
    "INSERT INTO accounts (id) VALUES ('first');\n";
// Adding a column makes SQLite extend the stored CREATE TABLE text of notes, so table:notes has a
// different definition from version 2 on. The UNIQUE label brings an automatic index, which the
// reading leaves out.
constexpr std::string_view kStep2 =
    "ALTER TABLE notes ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1));\n"
    "CREATE TABLE IF NOT EXISTS tags (id TEXT PRIMARY KEY, label TEXT UNIQUE);\n";
// A rebuild with foreign keys off, as the real rebuilding steps do it.
constexpr std::string_view kStep3 =
    "PRAGMA foreign_keys = OFF;\n"
    "CREATE TABLE accounts_new (id TEXT PRIMARY KEY, role TEXT NOT NULL DEFAULT 'admin' CHECK (role IN "
    "('admin', "
    "'staff')), \"display\" TEXT);\n"
    "INSERT INTO accounts_new SELECT id, role, display FROM accounts;\n"
    "DROP TABLE accounts;\n"
    "ALTER TABLE accounts_new RENAME TO accounts;\n"
    "PRAGMA foreign_keys = ON;\n";

// Passed explicitly to the check, so these tests do not depend on the application's own list from
// migration_steps().
const MigrationStep kSteps[] = {
    {kStep1, 1, "v1 notes"},
    {kStep2, 2, "v2 pins and tags"},
    {kStep3, 3, "v3 staff role"},
};

// The database under test as the steps build it, each script run on its own like the replay does.
Connection built_to(std::int64_t version) {
  // Running the steps matters more than reaching an equivalent schema. After the rename in step 3
  // SQLite stores the table name in quotes, so a hand-written CREATE TABLE accounts with the same
  // columns would not match version 3.
  Connection db = memory();
  for (const MigrationStep& step : kSteps) {
    // The same cut as in the replay: version 2 runs kStep1 and kStep2 and leaves out kStep3.
    if (step.version <= version) {
      EXPECT_TRUE(db.execute_script(step.sql)) << step.description;
    }
  }
  return db;
}

// The matching versions come first, then neighbouring versions in both directions. The mismatches
// also fix which object is named when several differ.
TEST(SchemaContractTest, AFileBuiltByTheStepsPassesItsOwnVersionOnly) {
  for (std::int64_t version = 1; version <= 3; ++version) {
    Connection db = built_to(version);
    EXPECT_TRUE(validate_schema_contract_version(db, version, kSteps)) << version;
  }
  // Against version 1 this database has two differences: notes has the extra pinned column and
  // tags is an extra table. Extra objects are looked for only after the expected ones have been
  // compared, so notes is reported.
  Connection v2 = built_to(2);
  EXPECT_EQ(outcome(validate_schema_contract_version(v2, 1, kSteps)),
            "The local database schema object table:notes has an incompatible definition.");
  // Version 3 expects the rebuilt accounts table with 'staff' in its check. The index, whose key
  // sorts before it, is the same in both versions, so accounts is the first difference.
  EXPECT_EQ(outcome(validate_schema_contract_version(v2, 3, kSteps)),
            "The local database schema object table:accounts has an incompatible definition.");
  // Here notes lacks pinned and tags is missing altogether. Both belong to the expected side, and
  // table:notes sorts before table:tags.
  Connection v1 = built_to(1);
  EXPECT_EQ(outcome(validate_schema_contract_version(v1, 2, kSteps)),
            "The local database schema object table:notes has an incompatible definition.");
}

// The comparison reads only sqlite_master, so removing the row that step 1 inserted and adding
// tags leaves the definitions as they were.
TEST(SchemaContractTest, RowsInTheFileDoNotMatter) {
  Connection db = built_to(3);
  ASSERT_TRUE(db.execute_script("DELETE FROM accounts; INSERT INTO tags VALUES ('t', 'x'), ('u', 'y');"));
  EXPECT_TRUE(validate_schema_contract_version(db, 3, kSteps));
}

// What may vary is letter case, spacing, comments and the style of quoting. [DISPLAY] and
// "display" both become Q{display}; while a bare display would become I{display}; and fail. The
// 'admin' literals keep their case for the same reason.
TEST(SchemaContractTest, ReformattedStatementsPass) {
  // SQLite keeps the statement from the object's name on, so IF NOT EXISTS is not part of the stored text.
  Connection db = build({
      "create table accounts(ID text primary key, ROLE text not null default 'admin' check(role in('admin')),"
      " [DISPLAY] text)",
      "CREATE   TABLE  IF NOT EXISTS NOTES ( id TEXT PRIMARY KEY , account_id TEXT REFERENCES Accounts ( id "
      ") ,\n"
      "-- what the note says\n body TEXT /* free text */ )",
      "create index IDX_NOTES_ACCOUNT on notes(account_id)",
  });
  EXPECT_TRUE(validate_schema_contract_version(db, 1, kSteps));
}

// A schema that departs from version 1 of kSteps, together with the sentence the check must give
// for it.
struct BrokenCase {
  // Also becomes the suffix of the test name, so it has to be unique among the cases and made of
  // letters, digits and underscores only.
  std::string name;
  std::vector<std::string> scripts;  // run on a database built to version 1
  // The whole sentence, compared for equality, so a change of wording in the check has to be
  // repeated here.
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenCase. Without it a failure would print the raw bytes of the parameter.
void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

class BrokenContractTest : public ::testing::TestWithParam<BrokenCase> {};

// The check stops at its first finding. It walks the expected keys in order, here
// index:idx_notes_account, table:accounts and table:notes, and looks for extra objects only when
// these three match.
TEST_P(BrokenContractTest, NamesTheFirstDifference) {
  // Starts empty and not from built_to, so a case's scripts have to create whatever it wants
  // present; anything they leave out counts as missing.
  Connection db = memory();
  // A script that fails ends the test here, since the difference found afterwards would not be the
  // one the case describes.
  for (const std::string& script : GetParam().scripts) ASSERT_TRUE(db.execute_script(script)) << script;
  auto result = validate_schema_contract_version(db, 1, kSteps);
  // Has to be fatal: the next line reads the error, which exists only when the check has failed.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().expected);
}

// This and the next two statements match version 1 of kSteps once normalised. A case that uses
// them therefore differs only in the statement it replaces, adds or leaves out.
const std::string kAccounts =
    "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, role TEXT NOT NULL DEFAULT 'admin' CHECK "
    "(role IN "
    "('admin')), \"display\" TEXT)";
// SQLite accepts a reference to a table that does not exist yet, which lets MissingBeforeExtra
// create notes without accounts.
const std::string kNotes =
    "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, account_id TEXT REFERENCES accounts(id), body "
    "TEXT)";
// Can only run after kNotes, because SQLite will not index a missing table. A case without notes
// therefore lacks this index too.
const std::string kIndex = "CREATE INDEX IF NOT EXISTS idx_notes_account ON notes (account_id)";

// The first six cases alter one expected object, the Extra ones add an object, and the rest leave
// some out. MissingBeforeExtra fixes the order of the two passes: table:aaa sorts before
// table:accounts, yet the missing accounts is reported because extra objects are looked for
// second. The lambda at the end takes the test name from the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenContractTest,
    ::testing::Values(
        BrokenCase{"QuotedTableName",
                   {"CREATE TABLE IF NOT EXISTS \"accounts\" (id TEXT PRIMARY KEY, role TEXT NOT NULL "
                    "DEFAULT 'admin' "
                    "CHECK (role IN ('admin')), \"display\" TEXT)",
                    kNotes, kIndex},
                   "The local database schema object table:accounts has an incompatible definition."},
        BrokenCase{
            "DefaultLiteralInOtherCase",
            {"CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, role TEXT NOT NULL DEFAULT 'Admin' "
             "CHECK (role IN ('admin')), \"display\" TEXT)",
             kNotes, kIndex},
            "The local database schema object table:accounts has an incompatible definition."},
        BrokenCase{
            "CheckLiteralChanged",
            {"CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, role TEXT NOT NULL DEFAULT 'admin' "
             "CHECK (role IN ('admin', 'staff')), \"display\" TEXT)",
             kNotes, kIndex},
            "The local database schema object table:accounts has an incompatible definition."},
        BrokenCase{"ColumnTypeChanged",
                   {kAccounts,
                    "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, account_id TEXT REFERENCES "
                    "accounts(id), "
                    "body BLOB)",
                    kIndex},
                   "The local database schema object table:notes has an incompatible definition."},
        BrokenCase{
            "ForeignKeyDropped",
            {kAccounts, "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, account_id TEXT, body TEXT)",
             kIndex},
            "The local database schema object table:notes has an incompatible definition."},
        BrokenCase{
            "IndexOnOtherColumn",
            {kAccounts, kNotes, "CREATE INDEX IF NOT EXISTS idx_notes_account ON notes (body)"},
            "The local database schema object index:idx_notes_account has an incompatible definition."},
        BrokenCase{"ExtraIndex",
                   {kAccounts, kNotes, kIndex, "CREATE INDEX idx_notes_body ON notes (body)"},
                   "The local database contains unsupported schema object index:idx_notes_body."},
        BrokenCase{"ExtraTable",
                   {kAccounts, kNotes, kIndex, "CREATE TABLE extra (a)"},
                   "The local database contains unsupported schema object table:extra."},
        BrokenCase{"ExtraView",
                   {kAccounts, kNotes, kIndex, "CREATE VIEW all_notes AS SELECT * FROM notes"},
                   "The local database contains unsupported schema object view:all_notes."},
        BrokenCase{"ExtraTrigger",
                   {kAccounts, kNotes, kIndex,
                    "CREATE TRIGGER notes_guard BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'no'); END"},
                   "The local database contains unsupported schema object trigger:notes_guard."},
        BrokenCase{"MissingIndex",
                   {kAccounts, kNotes},
                   "The local database is missing schema object index:idx_notes_account."},
        BrokenCase{"MissingTable",
                   {kAccounts, "CREATE TABLE extra (a)"},
                   // Both the index and the table are missing: the index's key sorts first.
                   "The local database is missing schema object index:idx_notes_account."},
        BrokenCase{"MissingBeforeExtra",
                   {kNotes, kIndex, "CREATE TABLE aaa (a)"},
                   "The local database is missing schema object table:accounts."},
        BrokenCase{
            "EmptyDatabase", {}, "The local database is missing schema object index:idx_notes_account."}),
    [](const auto& info) { return info.param.name; });

// ANALYZE creates sqlite_stat1 in the database under test but not in the replayed one. If the
// reading did not leave it out, the check would report it as an unsupported object.
TEST(SchemaContractTest, ExtraSqliteObjectsNeverCount) {
  // Version 2 is the first one with the tags table that the insert below needs.
  Connection db = built_to(2);
  ASSERT_TRUE(db.execute_script("INSERT INTO tags VALUES ('a', 'x'); ANALYZE;"));
  EXPECT_TRUE(validate_schema_contract_version(db, 2, kSteps));
}

// The list order is 1, 3, 2. For version 2 the replay runs a, passes over c and still runs b; if
// it stopped at c, table:b would be missing from the expected side and be reported as unsupported.
TEST(SchemaContractTest, StepsAboveTheVersionAreSkippedWithoutEndingTheWalk) {
  const MigrationStep out_of_order[] = {
      {"CREATE TABLE a (x)", 1, "v1 a"},
      {"CREATE TABLE c (x)", 3, "v3 c"},
      {"CREATE TABLE b (x)", 2, "v2 b"},
  };
  Connection db = build({"CREATE TABLE a (x)", "CREATE TABLE b (x)"});
  EXPECT_TRUE(validate_schema_contract_version(db, 2, out_of_order));
  // Now c is replayed too. The tables a and b are found first, because the comparison follows key
  // order and not step order, and c is the one missing.
  EXPECT_EQ(outcome(validate_schema_contract_version(db, 3, out_of_order)),
            "The local database is missing schema object table:c.");
}

// Fixes the order of work inside the check: the expected definitions are built first, and a
// failure there returns before the connection under test is queried.
TEST(SchemaContractTest, AFailingStepIsNamedAndTheFileIsNotRead) {
  // The second step fails because its table does not exist, which ends the replay before the
  // third. Its description, comma included, goes into the message as it stands.
  const MigrationStep failing[] = {
      {"CREATE TABLE a (x)", 1, "v1 a"},
      {"ALTER TABLE missing ADD COLUMN y", 4, "v4 advance payments, daily bills and tags"},
      {"CREATE TABLE never (x)", 5, "v5 never"},
  };
  // A file whose schema cannot even be read: the failed step must be what is reported.
  testing::TempDir dir;
  testing::write_file(dir / "junk.db", std::string(8192, 'x'));
  // Opening succeeds although the content is no database, so the failure is left for the first
  // query, which the check must not reach at version 5.
  Connection junk = read_only(dir / "junk.db");
  auto result = validate_schema_contract_version(junk, 5, failing);
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().starts_with("Could not prepare the v4 advance payments, daily bills and tags schema "
                                 "contract: no such table: missing"))
      << result.error();
  // Below the failing step's version the same file is read and its failure reported.
  result = validate_schema_contract_version(junk, 1, failing);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not inspect database schema definitions: "))
      << result.error();
}

// The child row is what gives the test its force: with an empty child table the drop would succeed
// even with foreign keys on. The versions jump from 1 to 3, which the replay accepts because it
// only compares each step's version with the limit.
TEST(SchemaContractTest, TheReplayRunsWithoutATransactionSoForeignKeySwitchesTakeEffect) {
  // Dropping a referenced table with foreign keys on would delete its rows first and fail on the child row;
  // the step switches them off, which works only outside a transaction.
  const MigrationStep rebuild[] = {
      {"CREATE TABLE parent (id TEXT PRIMARY KEY); CREATE TABLE child (parent_id TEXT NOT NULL REFERENCES "
       "parent(id));"
       "INSERT INTO parent VALUES ('p'); INSERT INTO child VALUES ('p');",
       1, "v1 parent"},
      {"PRAGMA foreign_keys = OFF; CREATE TABLE parent_new (id TEXT PRIMARY KEY, name TEXT);"
       "INSERT INTO parent_new (id) SELECT id FROM parent; DROP TABLE parent;"
       "ALTER TABLE parent_new RENAME TO parent; PRAGMA foreign_keys = ON;",
       3, "v3 rebuild parent"},
  };
  Connection db = memory();
  // Each script runs on its own with no transaction around it, as in the replay, so the switch has
  // to take effect here as well before the drop.
  for (const MigrationStep& step : rebuild) ASSERT_TRUE(db.execute_script(step.sql)) << step.description;
  // Both sides went through the same rename, so both store the name of parent in the same quoted
  // form and no parent_new is left on either.
  EXPECT_TRUE(validate_schema_contract_version(db, 3, rebuild));
}

// The replay writes only to its private in-memory database, so a connection without write access
// is enough for the file being checked.
TEST(SchemaContractTest, TheFileUnderTestIsOnlyRead) {
  testing::TempDir dir;
  {
    // The inner block ends the writer's life before the file is opened again, so the reader sees a
    // finished file that no other connection here holds open.
    Connection writer = Connection::open(dir / "test.db", OpenOptions{}).value();
    for (const MigrationStep& step : kSteps) ASSERT_TRUE(writer.execute_script(step.sql));
  }
  Connection reader = read_only(dir / "test.db");
  // A successful check walks both passes to the end, so this covers the whole comparison on a
  // read-only connection.
  EXPECT_TRUE(validate_schema_contract_version(reader, 3, kSteps));
  // The same connection serves a second check, now one that fails. The index is equal in both
  // versions, so accounts, rebuilt by step 3, is the first difference.
  EXPECT_EQ(outcome(validate_schema_contract_version(reader, 2, kSteps)),
            "The local database schema object table:accounts has an incompatible definition.");
}

}  // namespace
}  // namespace wexlo::storage
