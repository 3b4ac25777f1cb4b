// The memory index on its own: what it names for rows written and not yet committed, which reads may use a
// build, what happens when another connection commits, and that its order-text candidates hold every order
// that SQLite's LIKE finds, whatever the texts hold.
#include "storage/memory_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/background_threads.h"
#include "core/counter_helpers.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

using namespace std::chrono_literals;

bool holds(const std::vector<std::int64_t>& rows, std::int64_t rowid) {
  return std::find(rows.begin(), rows.end(), rowid) != rows.end();
}

// A database with its index thread running, and rows written without the parents the schema asks for.
class IndexedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.emplace(DatabaseState::open(dir_.path() / kDatabaseFileName));
    ASSERT_TRUE(state_->usable()) << state_->unusable_reason();
    ASSERT_TRUE(state_->start_memory_index(threads_));
    ASSERT_TRUE(index().wait_until_ready(30s));
  }
  void TearDown() override { threads_.stop_and_join(); }

  MemoryIndex& index() { return *state_->memory_index(); }

  // Inserts an order line of `order_id` on `connection`; its rowid.
  static std::int64_t insert_line(Connection& connection, std::string_view id, std::string_view order_id) {
    auto done = connection.execute(
        "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,created_at) "
        "VALUES(?,?,'Shirt','Wash','piece','2026-12-19T05:00:00.000Z')",
        id, order_id);
    EXPECT_TRUE(done) << done.error();
    return connection.last_insert_rowid();
  }

  // The writer connection with the foreign keys off for the span of the test's lease.
  struct Writer {
    explicit Writer(PooledConnection lease) : lease(std::move(lease)) {
      (void)this->lease->execute_script("PRAGMA foreign_keys = OFF");
    }
    ~Writer() { (void)lease->execute_script("PRAGMA foreign_keys = ON"); }
    PooledConnection lease;
  };
  Writer writer() { return Writer(state_->writer_pool().value()->acquire().value()); }

  testing::TempDir dir_;
  std::optional<DatabaseState> state_;
  core::BackgroundThreads threads_;
};

TEST_F(IndexedDatabase, ARowIsNamedFromTheMomentItIsWrittenInsideItsTransaction) {
  Writer w = writer();
  ASSERT_TRUE(w.lease->execute_script("BEGIN"));
  const std::int64_t rowid = insert_line(*w.lease, "i-1", "o-1");
  const std::optional<IndexView> inside = IndexView::for_writer(*w.lease);
  ASSERT_TRUE(inside);
  EXPECT_TRUE(holds(inside->rows(IndexedKey::kOrderItems, "o-1"), rowid));
  EXPECT_FALSE(holds(inside->rows(IndexedKey::kOrderItems, "o-2"), rowid));
  ASSERT_TRUE(w.lease->execute_script("COMMIT"));

  auto read = state_->begin_indexed_read();
  ASSERT_TRUE(read) << read.error();
  ASSERT_NE(read->view(), nullptr);
  EXPECT_TRUE(holds(read->view()->rows(IndexedKey::kOrderItems, "o-1"), rowid));
  // A read-only connection is not the writer's: it has no index of its own.
  EXPECT_FALSE(IndexView::for_writer(read->connection()));
}

// A build that starts while a write transaction is open cannot see its rows in its snapshot; they must come
// along from what the writer had already written.
TEST_F(IndexedDatabase, ABuildDuringAnOpenWriteStillNamesItsRows) {
  Writer w = writer();
  ASSERT_TRUE(w.lease->execute_script("BEGIN"));
  const std::int64_t rowid = insert_line(*w.lease, "i-1", "o-1");
  index().drop();
  ASSERT_TRUE(index().wait_until_ready(30s));
  ASSERT_TRUE(w.lease->execute_script("COMMIT"));
  EXPECT_TRUE(holds(index().view_for_writer()->rows(IndexedKey::kOrderItems, "o-1"), rowid));
}

TEST_F(IndexedDatabase, AReadWhoseSnapshotIsOlderThanTheBuildDoesNotUseIt) {
  const std::uint64_t before = index().epoch();
  EXPECT_TRUE(index().view_since(before));
  index().drop();
  EXPECT_FALSE(index().ready());
  ASSERT_TRUE(index().wait_until_ready(30s));
  EXPECT_EQ(index().builds(), 2u);
  EXPECT_FALSE(index().view_since(before));
  EXPECT_TRUE(index().view_since(index().epoch()));
}

TEST_F(IndexedDatabase, ACommitFromAnotherConnectionDropsTheIndexUntilItIsRebuilt) {
  auto other = Connection::open(dir_.path() / kDatabaseFileName, OpenOptions{.foreign_keys = false});
  ASSERT_TRUE(other) << other.error();
  const std::int64_t rowid = insert_line(*other, "i-9", "o-9");
  {
    // Lending the writer connection is where it is noticed, before anything reads through the index.
    Writer w = writer();
    EXPECT_FALSE(IndexView::for_writer(*w.lease));
  }
  ASSERT_TRUE(index().wait_until_ready(30s));
  EXPECT_EQ(index().builds(), 2u);
  EXPECT_TRUE(holds(index().view_for_writer()->rows(IndexedKey::kOrderItems, "o-9"), rowid));

  // Without any write the background check notices within seconds.
  insert_line(*other, "i-10", "o-9");
  for (int i = 0; i < 300 && index().builds() < 3; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(index().builds(), 3u);
}

TEST_F(IndexedDatabase, OrderCandidatesHoldEveryOrderThatLikeFinds) {
  {
    Writer w = writer();
    // Names in mixed case, letters beyond ASCII, LIKE's own signs, text that is not UTF-8, a NUL inside a
    // text, and values that are not text at all.
    const char* rows[] = {
        "('a','202612190001','Asha PATIL','9876543210')",
        "('b','202612190002','Émile Zola','9123456789')",
        "('c','202612190003','50% off_sale\\x','9000000001')",
        "('d','202612190004',CAST(x'ff41736861' AS TEXT),'9000000002')",
        "('e','202612190005','Meera' || char(0) || 'Shah','9000000003')",
        "('f','202612190006',x'41736861','9000000004')",
        "('g','AB12190007','Ravi','98 765 43210')",
    };
    for (const char* row : rows) {
      ASSERT_TRUE(w.lease->execute(
          std::string(
              "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
              "created_by,created_at,updated_at,origin_device_id) SELECT column1,column2,column3,"
              "column4,'piece','2026-12-19T05:00:00.000Z','u','t','t','d' FROM (VALUES ") +
          row + ")"));
    }
  }
  // Both ways: the build's copy, and rows the writer added after it.
  for (const bool rebuilt : {false, true}) {
    if (rebuilt) {
      index().drop();
      ASSERT_TRUE(index().wait_until_ready(30s));
    }
    const std::optional<IndexView> view = index().view_for_writer();
    ASSERT_TRUE(view);
    auto reader = state_->reader_pool().value()->acquire().value();
    const char* queries[] = {"patil",  "PATIL", "asha",     "émile", "ÉMILE",  "%",
                             "50%",    "_",     "off_sale", "\\",    "\\x",    "98765",
                             "765 43", "ab12",  "shah",     "meera", "190001", "0001"};
    for (const char* query : queries) {
      const std::string pattern = core::like_contains(query);
      const std::optional<std::string> literal = like_contains_literal(pattern);
      ASSERT_TRUE(literal) << query;
      auto found = reader->query(
          "SELECT rowid FROM orders WHERE order_number LIKE ?1 ESCAPE '\\' OR customer_phone LIKE ?1 ESCAPE "
          "'\\' OR customer_name LIKE ?1 ESCAPE '\\'",
          pattern);
      ASSERT_TRUE(found) << found.error();
      std::set<std::int64_t> matched;
      while (found->step().value()) matched.insert(found->integer_at(0));
      const std::optional<std::vector<std::int64_t>> candidates =
          view->orders_matching({*literal}, std::nullopt);
      ASSERT_TRUE(candidates) << query;
      for (std::int64_t rowid : matched)
        EXPECT_TRUE(holds(*candidates, rowid)) << query << " misses " << rowid;
    }
    // A bill number named exactly: that order and none whose bill only contains it.
    auto exact = view->orders_matching({"zzz"}, std::string("202612190001"));
    ASSERT_TRUE(exact);
    auto bill = reader->query("SELECT rowid FROM orders WHERE id='a'").value();
    ASSERT_TRUE(bill.step().value());
    EXPECT_TRUE(holds(*exact, bill.integer_at(0)));
  }
}

TEST(LikeContainsLiteral, ReadsOnlyPlainContainsPatterns) {
  const struct {
    std::string pattern;
    std::optional<std::string> literal;
  } cases[] = {
      {"%abc%", "abc"},
      {"%AbC%", "abc"},
      {"%a\\%b\\_c\\\\%", "a%b_c\\"},
      {"%É%", "É"},
      {"%%", ""},
      {"%a_c%", std::nullopt},
      {"%a%c%", std::nullopt},
      {"abc%", std::nullopt},
      {"%abc", std::nullopt},
      {"%abc\\", std::nullopt},
      {std::string("%ab\0cd%", 7), std::nullopt},  // SQLite reads "%ab": not a contains pattern
      {"%" + std::string(49'998, 'a') + "%", std::string(49'998, 'a')},
      {"%" + std::string(49'999, 'a') + "%", std::nullopt},  // too long for SQLite's LIKE
  };
  for (const auto& c : cases)
    EXPECT_EQ(like_contains_literal(c.pattern), c.literal) << c.pattern.substr(0, 20);
}

TEST(RowidList, IsAJsonArray) {
  EXPECT_EQ(rowid_list({}), "[]");
  EXPECT_EQ(rowid_list({1, -2, 9223372036854775807}), "[1,-2,9223372036854775807]");
}

// The order the writer pool's observer relies on when a connection is replaced: the new one is open (its
// starting point taken) before the old one is looked at for the last time.
TEST(ConnectionPoolObserver, AReplacementOpensBeforeTheOldConnectionRetires) {
  struct Recorder : ConnectionObserver {
    std::vector<std::string> events;
    void opened(Connection&) override { events.push_back("opened"); }
    void lent(Connection&) override { events.push_back("lent"); }
    void retiring(Connection&) override { events.push_back("retiring"); }
  };
  testing::TempDir dir;
  auto recorder = std::make_shared<Recorder>();
  auto pool =
      ConnectionPool::open(dir.path() / "x.db", OpenOptions{},
                           PoolOptions{.max_lifetime = std::chrono::milliseconds(0), .observer = recorder});
  ASSERT_TRUE(pool) << pool.error();
  { auto lease = (*pool)->acquire(); }
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"opened", "opened", "retiring", "lent"}));
  // A connection that acquire would replace is never lent by try_acquire.
  EXPECT_FALSE((*pool)->try_acquire());
}

}  // namespace
}  // namespace wexlo::storage
