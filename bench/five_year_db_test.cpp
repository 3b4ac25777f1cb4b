// The benchmark data generator, run on a small shop: the file passes the program's own validation and its
// rows keep the rules that order entry, payments and the lifecycle keep.
#include "bench/five_year_db.h"

#include <gtest/gtest.h>

#include <string>

#include "core/time.h"
#include "storage/sqlite.h"
#include "storage/validation.h"
#include "support/temp_dir.h"

namespace wexlo::bench {
namespace {

// The tests of this suite share one generated database. It is built once, before the first of
// them, and each test reads it through a read-only connection of its own, so no test can change
// the rows another one counts.
class SmallShop : public ::testing::Test {
 protected:
  // The folder must exist before path() is called, because path() dereferences dir_. 6000 orders
  // over 45 days is about 133 a day; the last shop day is 2026-12-31, so the first is 2026-11-17.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    auto built = build_shop_database(path(), ShopDataOptions{.orders = 6000, .days = 45, .seed = 7});
    ASSERT_TRUE(built) << built.error();
  }
  // Runs after the last test, when each fixture object and the connection it held are already
  // gone.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Usable only between SetUpTestSuite and TearDownTestSuite, while dir_ is not null.
  static std::filesystem::path path() { return *dir_ / "laundry.db"; }

  // A failed ASSERT here makes GoogleTest skip the test body, so a body never runs with db_ still
  // empty.
  void SetUp() override {
    auto opened = storage::Connection::open(path(), storage::OpenOptions{.read_only = true, .create = false});
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(*opened));
  }

  // Gives the first column of the query's first row, so it suits aggregates, which return a row
  // even over no data. A query that cannot be prepared gives -1, which also fails both the "equals
  // 0" and the "greater than 0" checks of the callers.
  std::int64_t integer(std::string_view sql) {
    auto statement = db_->query(sql);
    EXPECT_TRUE(statement) << statement.error();
    if (!statement) return -1;
    auto row = statement->step();
    // The first half catches an error while stepping, the second a step that ended without a row.
    EXPECT_TRUE(row && *row) << sql;
    return statement->integer_at(0);
  }

  static testing::TempDir* dir_;
  // Optional because the connection is opened in SetUp, after the fixture has been constructed.
  std::optional<storage::Connection> db_;
};

testing::TempDir* SmallShop::dir_ = nullptr;

TEST_F(SmallShop, PassesTheProgramsValidation) {
  auto valid = storage::validate_database(path());
  EXPECT_TRUE(valid) << valid.error();
  // Must match the order count passed in SetUpTestSuite. It also shows that validation ran on a
  // filled shop and not on an empty schema.
  EXPECT_EQ(integer("SELECT COUNT(*) FROM orders"), 6000);
}

// Each rule is a query that counts offenders, so zero means the rule holds. Such a query also
// gives zero when no row of its kind exists; the variety test below covers that by requiring
// cancelled, ready, split and other rows to be present.
TEST_F(SmallShop, RowsKeepTheirRules) {
  struct Case {
    const char* rule;
    // Where a LEFT JOIN may find no partner, the comparison is mostly IS NOT: with <> a NULL side
    // gives NULL, WHERE drops the row and the missing partner goes uncounted. Comparing a
    // condition with EXISTS by <> checks both directions at once: a ready order with an unscanned
    // piece counts, and so does a piece scanned for packing while its order is still in washing.
    const char* violations;  // counts the rows that break the rule
  };
  // Worked values: three bills in a day need a highest sequence of 3 and a next number of 4;
  // sequences 1, 2, 4 give count 3 against top 4 and are reported. 19800 seconds is India's 5 h 30
  // min, so 20:00 UTC belongs to the next shop day. Amounts are rounded to whole hundredths before
  // comparing, so floating-point residue does not count: a total of 500.00 with 200.00 live is
  // 20000 of 50000, partially paid. 1798725600 is kFiveYearNow in Unix seconds and must change
  // with it.
  const Case cases[] = {
      {"bill numbers are the shop day of receipt and its sequence, without gaps",
       "SELECT COUNT(*) FROM (SELECT substr(order_number, 1, 8) AS day, COUNT(*) AS n, "
       "MAX(CAST(substr(order_number, 9) AS INTEGER)) AS top FROM orders GROUP BY day) d "
       "LEFT JOIN order_day_sequences s ON s.day = d.day WHERE d.n <> d.top OR s.next_number IS NOT d.n + 1"},
      {"the bill number's day is the India day of received_at",
       "SELECT COUNT(*) FROM orders WHERE substr(order_number, 1, 8) <> "
       "strftime('%Y%m%d', CAST(strftime('%s', received_at) AS INTEGER) + 19800, 'unixepoch')"},
      {"every order has lines, and its subtotal is their sum",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT order_id, SUM(line_total_minor) AS s FROM "
       "order_items "
       "GROUP BY order_id) i ON i.order_id = o.id WHERE CAST(ROUND(o.subtotal * 100) AS INTEGER) IS NOT i.s"},
      {"total is subtotal less discount",
       "SELECT COUNT(*) FROM orders WHERE CAST(ROUND(total_amount * 100) AS INTEGER) <> "
       "CAST(ROUND(subtotal * 100) AS INTEGER) - CAST(ROUND(discount_amount * 100) AS INTEGER)"},
      {"pieces are numbered 1 to N and carry N, the sum of the quantities",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT order_id, CAST(SUM(quantity) AS INTEGER) AS q FROM "
       "order_items GROUP BY order_id) i ON i.order_id = o.id LEFT JOIN (SELECT order_id, COUNT(*) AS n, "
       "MAX(position) AS top, MIN(total) AS low, MAX(total) AS high FROM order_pieces GROUP BY order_id) p "
       "ON "
       "p.order_id = o.id WHERE p.n IS NOT i.q OR p.top <> p.n OR p.low <> p.n OR p.high <> p.n"},
      {"tag ids are the bill number without the century, a hyphen and the position",
       "SELECT COUNT(*) FROM order_pieces p JOIN orders o ON o.id = p.order_id "
       "WHERE p.short_id <> substr(o.order_number, 3) || '-' || p.position"},
      {"tagged pieces come before untagged ones, and ironing alone is untagged",
       "SELECT COUNT(*) FROM order_pieces p WHERE (p.tagged = 1) <> (p.service_id <> 'svc-iron') OR "
       "(p.tagged = 1 AND p.position > (SELECT COUNT(*) FROM order_pieces q WHERE q.order_id = p.order_id "
       "AND "
       "q.tagged = 1))"},
      {"payment status follows the live payments",
       "SELECT COUNT(*) FROM (SELECT o.status, CAST(ROUND(o.total_amount * 100) AS INTEGER) AS t, "
       "COALESCE((SELECT SUM(CAST(ROUND(amount * 100) AS INTEGER)) FROM payments p WHERE p.order_id = o.id "
       "AND "
       "p.voided_at IS NULL), 0) AS paid, o.payment_status AS ps FROM orders o) WHERE ps <> CASE WHEN status "
       "= "
       "'cancelled' THEN 'unpaid' WHEN t = 0 OR paid = t THEN 'paid' WHEN paid > t THEN 'overpaid' WHEN paid "
       ">= 1 "
       "THEN 'partially_paid' ELSE 'unpaid' END"},
      {"a cancelled order has no live payment and one cancellation row",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT entity_id, COUNT(*) AS n FROM counter_audit WHERE "
       "action "
       "= 'order_cancelled' GROUP BY entity_id) a ON a.entity_id = o.id WHERE (o.status = 'cancelled') <> "
       "(a.n IS NOT NULL) OR a.n > 1 OR (o.status = 'cancelled' AND EXISTS (SELECT 1 FROM payments p WHERE "
       "p.order_id = o.id AND p.voided_at IS NULL))"},
      {"a collected order was moved through the stages and collected once",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT entity_id, COUNT(*) AS n FROM counter_audit WHERE "
       "action "
       "= 'order_status_changed' GROUP BY entity_id) a ON a.entity_id = o.id WHERE o.status = 'collected' "
       "AND "
       "(a.n IS NULL OR a.n < 2 OR NOT EXISTS (SELECT 1 FROM counter_collection_requests c WHERE c.order_id "
       "= "
       "o.id))"},
      {"a collected order owes nothing",
       "SELECT COUNT(*) FROM orders WHERE status = 'collected' AND payment_status NOT IN ('paid', "
       "'overpaid')"},
      {"every order has one save row and its request key",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT entity_id, COUNT(*) AS n FROM counter_audit WHERE "
       "action "
       "= 'order_saved' GROUP BY entity_id) a ON a.entity_id = o.id WHERE a.n IS NOT 1 OR NOT EXISTS (SELECT "
       "1 "
       "FROM counter_order_requests r WHERE r.idempotency_key = o.idempotency_key AND r.order_id = o.id)"},
      {"a bill job per order, a tag job exactly when a piece is tagged",
       "SELECT COUNT(*) FROM orders o LEFT JOIN (SELECT order_id, SUM(kind = 'bill') AS bills, SUM(kind = "
       "'tags') AS tags FROM print_jobs GROUP BY order_id) j ON j.order_id = o.id WHERE j.bills IS NOT 1 OR "
       "j.tags <> EXISTS (SELECT 1 FROM order_pieces p WHERE p.order_id = o.id AND p.tagged = 1)"},
      {"every piece of a ready or collected order was scanned at packing, and of a collected one at "
       "hand-over",
       "SELECT COUNT(*) FROM order_pieces p JOIN orders o ON o.id = p.order_id WHERE "
       "(o.status IN ('ready', 'collected')) <> EXISTS (SELECT 1 FROM piece_matches m WHERE m.order_id = "
       "p.order_id AND m.piece_id = p.id AND m.stage = 'packing') OR (o.status = 'collected') <> EXISTS "
       "(SELECT 1 FROM piece_matches m WHERE m.order_id = p.order_id AND m.piece_id = p.id AND m.stage = "
       "'collection')"},
      {"a match names a piece of its own order",
       "SELECT COUNT(*) FROM piece_matches m LEFT JOIN order_pieces p ON p.id = m.piece_id WHERE p.order_id "
       "IS NOT m.order_id"},
      {"nothing happens after the data set's now",
       "SELECT (SELECT COUNT(*) FROM orders WHERE CAST(strftime('%s', updated_at) AS INTEGER) > 1798725600) "
       "+ "
       "(SELECT COUNT(*) FROM payments WHERE CAST(strftime('%s', updated_at) AS INTEGER) > 1798725600) + "
       "(SELECT COUNT(*) FROM counter_audit WHERE CAST(strftime('%s', created_at) AS INTEGER) > 1798725600) "
       "+ (SELECT COUNT(*) FROM piece_matches WHERE CAST(strftime('%s', matched_at) AS INTEGER) > "
       "1798725600)"},
  };
  // EXPECT, not ASSERT, so one broken rule does not hide the results of those after it.
  for (const Case& c : cases) EXPECT_EQ(integer(c.violations), 0) << c.rule;
}

// Needs at least one row of each kind, without fixing how many, so the generator's proportions can
// shift. A rare kind can still vanish if the suite's seed, order count or number of days changes.
TEST_F(SmallShop, HoldsTheVarietyReportsAndQueuesMeet) {
  struct Case {
    const char* what;
    const char* count;
  };
  const Case cases[] = {
      {"cash", "SELECT COUNT(*) FROM payments WHERE method = 'cash'"},
      {"upi", "SELECT COUNT(*) FROM payments WHERE method = 'upi'"},
      {"card", "SELECT COUNT(*) FROM payments WHERE method = 'card'"},
      {"bank transfer", "SELECT COUNT(*) FROM payments WHERE method = 'bank_transfer'"},
      {"advances", "SELECT COUNT(*) FROM payments WHERE kind = 'advance'"},
      {"voided payments", "SELECT COUNT(*) FROM payments WHERE voided_at IS NOT NULL"},
      {"split payments", "SELECT COUNT(*) FROM counter_split_payment_requests"},
      {"cancelled orders", "SELECT COUNT(*) FROM orders WHERE status = 'cancelled'"},
      {"trashed orders", "SELECT COUNT(*) FROM orders WHERE trashed_at IS NOT NULL"},
      {"orders still in process",
       "SELECT COUNT(*) FROM orders WHERE status IN ('received', 'washing', 'ironing')"},
      {"ready orders", "SELECT COUNT(*) FROM orders WHERE status = 'ready'"},
      {"manual discounts", "SELECT COUNT(*) FROM counter_audit WHERE action = 'order_manual_discount'"},
      {"customer discounts",
       "SELECT COUNT(*) FROM orders WHERE discount_type = 'percentage' AND discount_value > 0"},
      {"returning customers",
       "SELECT COUNT(*) FROM customers c WHERE (SELECT COUNT(*) FROM orders o WHERE "
       "o.customer_id = c.id) > 1"},
      {"untagged pieces", "SELECT COUNT(*) FROM order_pieces WHERE tagged = 0"},
      {"packing checklists", "SELECT COUNT(*) FROM piece_matches WHERE stage = 'packing'"},
      {"hand-over checklists", "SELECT COUNT(*) FROM piece_matches WHERE stage = 'collection'"},
      {"skipped bills", "SELECT COUNT(*) FROM print_jobs WHERE skipped = 1"},
      {"pending jobs", "SELECT COUNT(*) FROM print_jobs WHERE state = 'pending' AND skipped = 0"},
      {"failed jobs", "SELECT COUNT(*) FROM print_jobs WHERE state = 'failed'"},
      {"expenses", "SELECT COUNT(*) FROM expenses"},
      {"low stock",
       "SELECT COUNT(*) FROM inventory_items WHERE minimum_quantity > 0 AND current_quantity <= "
       "minimum_quantity"},
  };
  for (const Case& c : cases) EXPECT_GT(integer(c.count), 0) << c.what;
}

// Every row of every table as text, in rowid order.
std::string dump(storage::Connection& db) {
  std::string out;
  // Sorting by name makes the order of the dump independent of the order in which tables were
  // created.
  auto tables = db.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  EXPECT_TRUE(tables) << tables.error();
  while (tables && *tables->step()) {
    const std::string table = tables->text_at(0);
    // The quotes keep a table name that is also an SQL keyword valid. Sorting by rowid fixes the
    // row order, which SQL otherwise leaves open; a table declared WITHOUT ROWID would make this
    // query fail.
    auto rows = db.query("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    EXPECT_TRUE(rows) << rows.error();
    // The name heads its rows, so identical rows under another table still make the dumps differ.
    out += table + "\n";
    while (rows && *rows->step()) {
      for (int i = 0; i < rows->column_count(); ++i) {
        out += rows->column_type(i) == storage::ValueType::kNull ? std::string("NULL") : rows->text_at(i);
        // The separator keeps column borders visible: 1 and 23 become "1|23|", while 12 and 3
        // become "12|3|".
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

// Builds the same small shop twice and compares the full contents. A value drawn from the real
// clock or from unseeded randomness would make the two dumps differ.
TEST(ShopData, TheSameSeedGivesTheSameRows) {
  testing::TempDir dir;
  std::string dumps[2];
  for (int run = 0; run < 2; ++run) {
    // Each run gets its own folder because build_shop_database requires that the file does not
    // exist yet.
    const auto folder = dir / std::to_string(run);
    std::filesystem::create_directories(folder);
    auto built =
        build_shop_database(folder / "laundry.db", ShopDataOptions{.orders = 400, .days = 6, .seed = 11});
    ASSERT_TRUE(built) << built.error();
    auto db = storage::Connection::open(folder / "laundry.db",
                                        storage::OpenOptions{.read_only = true, .create = false});
    ASSERT_TRUE(db) << db.error();
    dumps[run] = dump(*db);
  }
  // Two empty dumps would also be equal, so a minimum size shows that there was real content to
  // compare.
  EXPECT_GT(dumps[0].size(), 100'000u);
  // Comparing inside EXPECT_TRUE keeps a failure to this short message; EXPECT_EQ would print the
  // long dumps themselves.
  EXPECT_TRUE(dumps[0] == dumps[1]) << "two builds with one seed differ";
}

}  // namespace
}  // namespace wexlo::bench
