/*
 * Checks the connection, statement and transaction layer against real SQLite, then the pool that
 * lends connections to several holders. The SQLite tests use a private in-memory database, or a
 * temporary file where the file itself matters. The pool tests rely on default pool options giving
 * one connection, so a second holder has to wait until the first gives it back, by release,
 * commit, rollback or leaving scope. Outcomes are mostly judged by reading rows back through SQL.
 * ASSERT guards results that later lines depend on, because it leaves the function at once, while
 * EXPECT carries on.
 */
#include "storage/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/pool.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

// Each call opens a separate database, so tests share no tables and need no cleanup.
Connection memory() {
  return Connection::open_memory().value();
}

TEST(SqliteTest, BoundParametersAreNeverSqlText) {
  Connection db = memory();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (name TEXT, n INTEGER, r REAL, b BLOB)"));
  // Pasted between quotes in the SQL text, this would close the literal, drop the table and
  // comment out the rest; bound, it has to come back unchanged.
  const std::string hostile = "x'); DROP TABLE t; --";
  // The explicit length 2 keeps the blob whole: built from the bare literal, the string would end
  // at the leading zero byte and be empty.
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?, ?, ?, ?)", hostile, 7, 2.5, Blob{std::string("\0\1", 2)}));
  auto row = db.query("SELECT name, n, r, b FROM t WHERE name = ?", hostile).value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.text("name").value(), hostile);
  EXPECT_EQ(row.integer("n").value(), 7);
  EXPECT_DOUBLE_EQ(row.real("r").value(), 2.5);
  EXPECT_EQ(row.blob("b").value().bytes, std::string("\0\1", 2));
  EXPECT_FALSE(row.step().value());
}

TEST(SqliteTest, EmptyTextBindsAsEmptyTextNeverAsNull) {
  Connection db = memory();
  // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
  // The first case would then give typeof "null" and a comparison that is NULL instead of 1; the
  // other two have a real pointer with length 0.
  struct Case {
    const char* name;
    std::string_view value;
  };
  const std::string empty;
  for (const Case& c : {Case{"view without storage", std::string_view()}, Case{"empty literal", ""},
                        Case{"empty string", empty}}) {
    auto row = db.query("SELECT typeof(?1) AS type, ?1 = '' AS empty", c.value).value();
    ASSERT_TRUE(row.step().value()) << c.name;
    EXPECT_EQ(row.text("type").value(), "text") << c.name;
    EXPECT_EQ(row.optional_integer("empty").value(), 1) << c.name;
  }
}

TEST(SqliteTest, APathBeginningWithFileIsAFileNeverAUri) {
  // SQLite would read "file:...?mode=memory" as a URI and open no file at all.
  testing::TempDir dir;
  // The name has to stay relative for its "file:" prefix to come first, so the test moves the
  // whole process into the temporary directory and keeps the old one to return to.
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::filesystem::path name = "file:laundry.db?mode=memory";
  {
    auto db = Connection::open(name, OpenOptions{});
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->execute_script("CREATE TABLE kept (x); INSERT INTO kept VALUES (1);"));
  }
  // Taken as a plain value here and checked only after the working directory is restored, since a
  // failed ASSERT would return early.
  const bool written = std::filesystem::exists(dir / name);
  // A read-only open cannot create the file, so success here, with the row found below, shows that
  // the first connection wrote to disk and not to memory.
  auto again = Connection::open(name, OpenOptions{.read_only = true, .create = false});
  std::filesystem::current_path(working);
  EXPECT_TRUE(written);
  ASSERT_TRUE(again) << again.error();
  auto rows = again->query("SELECT COUNT(*) AS c FROM kept");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_TRUE(rows->step().value());
  EXPECT_EQ(rows->integer("c").value(), 1);
  // Only a leading "file:" gets the "./" prefix; the same text later in a path is left alone.
  EXPECT_EQ(sqlite_file_name("/data/file:x.db"), "/data/file:x.db");
  EXPECT_EQ(sqlite_file_name("file:x.db"), "./file:x.db");
}

TEST(SqliteTest, TypedReadsRefuseNullAndOtherStorageClasses) {
  Connection db = memory();
  // One row carries a NULL, a text, an integer and a real, so each typed read can be tried against
  // a storage class it must refuse.
  auto row = db.query("SELECT NULL AS missing, 'text' AS word, 3 AS whole, 1.5 AS part").value();
  ASSERT_TRUE(row.step().value());
  EXPECT_FALSE(row.text("missing"));
  EXPECT_FALSE(row.integer("missing"));
  EXPECT_FALSE(row.integer("word"));
  EXPECT_FALSE(row.text("whole"));
  EXPECT_FALSE(row.integer("part"));
  EXPECT_FALSE(row.text("no_such_column"));
  EXPECT_EQ(row.optional_text("missing").value(), std::nullopt);
  EXPECT_EQ(row.optional_integer("whole").value(), 3);
  // The optional forms relax the rule for NULL alone; text read as an integer is still an error,
  // not an empty optional.
  EXPECT_FALSE(row.optional_integer("word"));
  EXPECT_DOUBLE_EQ(row.real("whole").value(), 3.0);  // an INTEGER reads as a REAL
  EXPECT_EQ(row.optional_integer(std::string("whole")).value(), 3);
}

TEST(SqliteTest, PrepareRefusesASecondStatementAndScriptsRunAll) {
  Connection db = memory();
  EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2"));
  // Trailing blanks after the semicolon do not count as a second statement.
  EXPECT_TRUE(db.prepare("SELECT 1;  "));
  ASSERT_TRUE(db.execute_script(
      "CREATE TABLE a (x); -- comment\nINSERT INTO a VALUES (1); INSERT INTO a VALUES (2);"));
  auto count = db.query("SELECT COUNT(*) AS c FROM a").value();
  ASSERT_TRUE(count.step().value());
  EXPECT_EQ(count.integer("c").value(), 2);
  // The second INSERT fails, and the error has to name the table, which shows that SQLite's own
  // description reaches the caller.
  auto failed = db.execute_script("INSERT INTO a VALUES (3); INSERT INTO missing VALUES (4);");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("missing"), std::string::npos);
}

TEST(SqliteTest, DroppedTransactionRollsBackAndCommitKeeps) {
  Connection db = memory();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (x INTEGER)"));
  {
    // The transaction belongs to the connection, so statements sent through `db` are part of it.
    // With no commit, the end of this block undoes the insert of 1.
    auto tx = Transaction::begin(db).value();
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?)", 1));
  }
  // Besides undoing the row, the drop must close the transaction, or the next BEGIN would fail as
  // nested.
  EXPECT_TRUE(db.autocommit());
  {
    auto tx = Transaction::begin(db, "BEGIN IMMEDIATE").value();
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?)", 2));
    ASSERT_TRUE(tx.commit());
  }
  auto rows = db.query("SELECT group_concat(x) AS xs FROM t").value();
  ASSERT_TRUE(rows.step().value());
  // Had the first insert survived, the list would read "1,2".
  EXPECT_EQ(rows.text("xs").value(), "2");
}

TEST(SqliteTest, AFullDatabaseOrDiskSaysThatTheDiskIsFull) {
  testing::TempDir dir;
  auto db = Connection::open(dir / "small.db", {});
  ASSERT_TRUE(db);
  // The page limit stands in for a full disk, as SQLite reports both with the same error code.
  // With its default 4096-byte pages, three pages hold 12288 bytes, far less than the 100000-byte
  // blob. The limit belongs to this connection, so the insert has to use it too.
  ASSERT_TRUE(db->execute_script("PRAGMA max_page_count = 3; CREATE TABLE t(v)"));
  auto full = db->execute("INSERT INTO t VALUES(zeroblob(100000))");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), kDiskFullText);
}

TEST(SqliteTest, ForeignKeysAreEnforcedByDefault) {
  Connection db = memory();
  // SQLite leaves foreign keys off unless each connection turns them on. Table p stays empty, so
  // the child row below has no parent and must be refused.
  ASSERT_TRUE(
      db.execute_script("CREATE TABLE p (id TEXT PRIMARY KEY); CREATE TABLE c (p TEXT REFERENCES p(id));"));
  EXPECT_FALSE(db.execute("INSERT INTO c VALUES (?)", "nobody"));
}

TEST(PoolTest, SingleConnectionIsLentToOneHolderAtATime) {
  testing::TempDir dir;
  PoolOptions options;
  // The second acquire below runs on the thread that holds the lease, so it can only end by timing
  // out; a short limit keeps the test quick.
  options.acquire_timeout = std::chrono::milliseconds(100);
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, options).value();
  {
    auto lease = pool->acquire().value();
    auto second = pool->acquire();
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("timed out"), std::string::npos);
  }
  EXPECT_TRUE(pool->acquire());
}

TEST(PoolTest, WaiterGetsTheConnectionWhenItComesBack) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, PoolOptions{}).value();
  auto lease = pool->acquire().value();
  // The lease moves into the thread, leaving the thread to end the hold while the main thread
  // waits in acquire.
  std::thread holder([lease = std::move(lease)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lease.release();
  });
  EXPECT_TRUE(pool->acquire());
  holder.join();
}

// Waiters are served in the order they came, and one that gives the connection back and asks again at once
// queues behind the others instead of winning again: each of several waiters that keep asking waits only for
// the holds in front of it.
TEST(PoolTest, WaitersAreServedFirstComeFirstServed) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, PoolOptions{}).value();
  constexpr int kWaiters = 4;
  constexpr int kRounds = 3;
  std::mutex order_mutex;
  std::vector<int> order;

  auto first_holder = pool->acquire().value();
  std::vector<std::thread> waiters;
  for (int id = 0; id < kWaiters; ++id) {
    // `id` is copied because the loop changes it; the rest is captured by reference and outlives
    // the threads, which are joined below.
    waiters.emplace_back([&, id] {
      for (int round = 0; round < kRounds; ++round) {
        auto lease = pool->acquire();
        ASSERT_TRUE(lease) << lease.error();
        {
          // The mutex guards the shared vector. The push happens while the lease is held, so the
          // recorded order is the order of lending.
          std::lock_guard guard(order_mutex);
          order.push_back(id);
        }
        // The hold gives the previous holder time to queue again before this one does. After
        // waiter 0 releases, waiter 1 holds while 0 lines up behind 3, so the next round starts
        // with 0 again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }  // given back here and asked for again at once
    });
    // The next waiter starts only once this one holds its ticket, so the order of arrival is known.
    while (pool->waiting_count() != static_cast<std::size_t>(id + 1)) std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a long hold in front of all of them
  first_holder.release();
  for (std::thread& waiter : waiters) waiter.join();

  // Four waiters and three rounds give 0, 1, 2, 3 three times over, twelve entries; a waiter that
  // won again at once would show up as a repeated id.
  std::vector<int> expected;
  for (int round = 0; round < kRounds; ++round)
    for (int id = 0; id < kWaiters; ++id) expected.push_back(id);
  EXPECT_EQ(order, expected);
}

// A waiter that gives up at its time-out leaves the line, and the ones behind it are still served.
TEST(PoolTest, AWaiterThatTimesOutLeavesTheLine) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{},
                                   PoolOptions{.acquire_timeout = std::chrono::milliseconds(100)})
                  .value();
  // Held until the other thread has given up, so its acquire can end only by time-out.
  auto holder = pool->acquire().value();
  std::thread impatient([&] {
    auto lease = pool->acquire();
    EXPECT_FALSE(lease);
  });
  while (pool->waiting_count() != 1) std::this_thread::yield();
  impatient.join();
  EXPECT_EQ(pool->waiting_count(), 0u);
  holder.release();
  // A place left behind by the timed-out waiter would block this acquire, even though the
  // connection is free.
  EXPECT_TRUE(pool->acquire());
}

TEST(PoolTest, CommitAndRollbackGiveTheConnectionBackAtOnce) {
  testing::TempDir dir;
  PoolOptions options;
  // If the connection were not given back, the acquires below would fail after a tenth of a second
  // instead of waiting for the default time-out.
  options.acquire_timeout = std::chrono::milliseconds(100);
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, options).value();
  ASSERT_TRUE(pool->acquire().value()->execute_script("CREATE TABLE t (x)"));
  {
    auto transaction = pool->begin().value();
    ASSERT_TRUE(transaction->execute("INSERT INTO t VALUES (?)", 1));
    ASSERT_TRUE(transaction.commit());
    // Reading back through the pool while the committed transaction is still in scope.
    auto lease = pool->acquire();
    ASSERT_TRUE(lease) << lease.error();
    // Declared after the lease, the statement is destroyed before it, while the connection is
    // still held.
    auto rows = lease.value()->query("SELECT COUNT(*) AS c FROM t").value();
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.integer("c").value(), 1);
  }
  {
    auto transaction = pool->begin().value();
    ASSERT_TRUE(transaction->execute("INSERT INTO t VALUES (?)", 2));
    ASSERT_TRUE(transaction.rollback());
    // The rolled-back transaction object is still in scope, so rollback itself must have returned
    // the connection, not the destructor.
    EXPECT_TRUE(pool->acquire());
  }
}

// After commit or rollback the transaction object no longer reaches the connection, which may already be
// another holder's: a statement sent through it fails at once (in debug builds it aborts), and the next
// holder's transaction neither gains nor loses anything by it.
TEST(PoolTest, ATransactionCannotBeUsedAfterItEnded) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, PoolOptions{}).value();
  ASSERT_TRUE(pool->acquire().value()->execute_script("CREATE TABLE t (x)"));
  // Lambdas without captures convert to function pointers, so both ways of ending run through the
  // same checks.
  const std::pair<const char*, Result<void> (*)(PooledTransaction&)> endings[] = {
      {"commit", [](PooledTransaction& tx) { return tx.commit(); }},
      {"rollback", [](PooledTransaction& tx) { return tx.rollback(); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    auto ended = pool->begin().value();
    ASSERT_TRUE(end(ended));
    EXPECT_FALSE(ended.is_open());

    // The pool's one connection now carries this new transaction. If a statement sent through
    // `ended` still reached it, it would join this transaction and be committed with it.
    auto next_holder = pool->begin().value();
    ASSERT_TRUE(next_holder->execute("INSERT INTO t VALUES (?)", 1));
#ifdef NDEBUG
    auto late = ended->execute("INSERT INTO t VALUES (?)", 2);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the transaction has already ended; take a new connection from the pool");
    EXPECT_FALSE(ended.connection().query("SELECT 1"));
    EXPECT_FALSE(ended->execute_script("DELETE FROM t"));
#else
    // The death test runs the statement in a child process, so the abort leaves this process and
    // the open transaction intact.
    EXPECT_DEATH((void)ended->execute("INSERT INTO t VALUES (?)", 2), "used after its commit or rollback");
#endif
    ASSERT_TRUE(next_holder.commit());
    auto rows = pool->acquire().value()->query("SELECT group_concat(x) AS xs FROM t").value();
    ASSERT_TRUE(rows.step().value());
    // A late insert that got through would give "1,2", and a late DELETE would leave no text to
    // read.
    EXPECT_EQ(rows.text("xs").value(), "1");
    // Empties the table so that the second ending starts from the same state and can expect "1"
    // again.
    ASSERT_TRUE(pool->acquire().value()->execute_script("DELETE FROM t"));
  }
}

TEST(PoolTest, TransactionLeftOpenIsRolledBackBeforeTheNextUser) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, PoolOptions{}).value();
  ASSERT_TRUE(pool->acquire().value()->execute_script("CREATE TABLE t (x)"));
  {
    auto lease = pool->acquire().value();
    // BEGIN goes in as plain SQL, with no transaction object to roll it back, so the cleanup is
    // left to the pool when the lease ends.
    ASSERT_TRUE(lease->execute_script("BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto lease = pool->acquire().value();
  EXPECT_TRUE(lease->autocommit());
  auto rows = lease->query("SELECT COUNT(*) AS c FROM t").value();
  ASSERT_TRUE(rows.step().value());
  EXPECT_EQ(rows.integer("c").value(), 0);
}

TEST(PoolTest, OpeningFailsAtOnceForAFileThatCannotBeOpened) {
  testing::TempDir dir;
  OpenOptions read_only;
  read_only.read_only = true;
  // A read-only connection cannot create the missing file, and the error must come from opening
  // the pool, not from the first acquire. The next check makes sure that no empty file was left
  // behind.
  EXPECT_FALSE(ConnectionPool::open(dir / "missing.db", read_only, PoolOptions{}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST(PoolTest, CloseRefusesNewLeases) {
  testing::TempDir dir;
  auto pool = ConnectionPool::open(dir / "a.db", OpenOptions{}, PoolOptions{}).value();
  pool->close();
  EXPECT_TRUE(pool->is_closed());
  // The connection is free, as nothing was ever leased, so the refusal comes from the pool being
  // closed and not from a wait.
  EXPECT_FALSE(pool->acquire());
}

}  // namespace
}  // namespace wexlo::storage
