// Clearing all orders: the typed confirmation, the backup from just before, what goes and what stays, and no
// write lost to a clearing that runs at the same time.
#include "lifecycle/clear_all_orders.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "payments/order_rows_for_tests.h"
#include "storage/pool.h"
#include "support/counter_fixture.h"
#include "support/files.h"

namespace wexlo::lifecycle {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using wexlo::testing::CounterFixture;
using wexlo::testing::names_in;

// Checks that clearing the order book removes what it should, keeps the rest, and leaves a backup
// holding what was removed. The helpers insert rows with plain SQL and open backup files as
// databases of their own, so live and saved contents can be compared. The first tests run the
// command alone, covering the confirmation, a failed backup and a staged restore. The last two run
// it against a second thread that keeps writing, and check that no acknowledged write disappears
// from both places.
constexpr const char* kStamp = "2026-01-05T10:00:00+00:00";

// The customer code is derived from the id, so each customer gets a distinct one; the phone number
// is the same for all of them.
void add_customer(CounterFixture& counter, const std::string& id) {
  counter.execute(
      "INSERT INTO customers(id,customer_code,name,phone,created_at,updated_at,origin_device_id) "
      "VALUES(?,?,?,'9800000000',?,?,'counter')",
      id, "C-" + id, "Customer " + id, kStamp, kStamp);
}

// Adds an order with one line and one payment, so that clearing has dependent rows to remove as
// well. The customer must already have been added by the caller.
void add_order(CounterFixture& counter, const std::string& id, const std::string& customer, bool trashed) {
  // The order and the payment name 'legacy' as their user. OR IGNORE lets this run for each order,
  // although the user can be inserted only once.
  counter.execute(
      "INSERT OR IGNORE INTO local_users(id,full_name,pin_hash,pin_salt,created_at,updated_at) "
      "VALUES('legacy','Legacy','x','x',?,?)",
      kStamp, kStamp);
  counter.execute(
      "INSERT INTO orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
      "total_amount,created_by,created_at,updated_at,origin_device_id,trashed_at) "
      "VALUES(?,?,?,'Name','9800000000','piece',?,100,'legacy',?,?,'counter',?)",
      id, "B-" + id, customer, kStamp, kStamp, kStamp,
      trashed ? std::optional<std::string>(kStamp) : std::nullopt);
  counter.execute(
      "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
      "created_at) VALUES(?,?,'Shirt','Wash','piece',1,100,100,?)",
      id + "-line", id, kStamp);
  counter.execute(
      "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
      "origin_device_id) VALUES(?,?,50,'cash',?,'legacy',?,?,'counter')",
      id + "-pay", id, kStamp, kStamp, kStamp);
}

// Opens the file read-only through its own pool, so the count comes from the backup itself and not
// from the live database. A file that cannot be opened or a query without a row throws, which
// fails the test.
std::int64_t count_in(const fs::path& file, std::string_view sql) {
  auto pool = storage::ConnectionPool::open(file, {.read_only = true}, {});
  if (!pool) throw std::runtime_error(pool.error());
  auto lease = (*pool)->acquire();
  auto statement = (*lease)->query(sql);
  if (!statement || !*statement->step()) throw std::runtime_error("no count");
  return statement->integer_at(0);
}

// Reads the first column of each row from a backup file. Returning a set makes the later
// membership checks direct, and its size equals the row count when the values are unique, as ids
// are.
std::set<std::string> texts_in(const fs::path& file, std::string_view sql) {
  auto pool = storage::ConnectionPool::open(file, {.read_only = true}, {});
  if (!pool) throw std::runtime_error(pool.error());
  auto lease = (*pool)->acquire();
  auto statement = (*lease)->query(sql);
  std::set<std::string> out;
  while (statement && *statement->step()) out.insert(statement->text_at(0));
  return out;
}

// Starts each test with three customers, two orders, a day counter and two discount rules. The mix
// is deliberate: a customer without orders, a trashed order and a shop-wide rule would each expose
// a clearing that is too narrow or too wide.
class ClearAllOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    add_customer(counter_, "c1");
    add_customer(counter_, "c2");
    add_customer(counter_, "lonely");  // a customer without orders goes too
    add_order(counter_, "o1", "c1", false);
    add_order(counter_, "o2", "c2", true);  // trashed orders go too
    counter_.execute("INSERT INTO order_day_sequences(day,next_number) VALUES('20260105',3)");
    // Any shop-wide rule already present is removed first, so exactly one exists afterwards and
    // the later count of 1 is certain.
    counter_.execute("DELETE FROM counter_discounts WHERE scope='all'");
    counter_.execute(
        "INSERT INTO counter_discounts(id,scope,customer_id,percent_bp,created_at,updated_at) VALUES"
        "('shop','all',NULL,500,?,?),('mine','customer','c1',1000,?,?)",
        kStamp, kStamp, kStamp, kStamp);
  }
  // Keeps only names ending in .db, so other files in the backup folder do not affect the counts.
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    for (const std::string& name : names_in(counter_.folder() / "backups")) {
      if (name.ends_with(".db")) out.push_back(name);
    }
    return out;
  }
  CounterFixture counter_;
};

TEST_F(ClearAllOrders, OnlyTheWordClearConfirmsAndARefusalTakesNoBackup) {
  // Case, a full stop and inner spaces all count as a wrong word; only spaces around it are
  // forgiven, as the next test shows.
  for (const char* typed : {"clear", "Clear", "CLEAR.", "", "C L E A R"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(counter_.error("counter_clear_all_orders", {{"confirmation", typed}}),
              "Type CLEAR to confirm clearing every order.");
  }
  // An empty folder shows that a wrong word is refused before any backup work starts.
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM orders"), 2);

  // The word is right this time, so the role alone causes the refusal, and locking the counter
  // then gives the login message instead.
  json::Json staff = counter_.create_staff("Ravi Staff", "2468");
  counter_.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter_.error("counter_clear_all_orders", {{"confirmation", "CLEAR"}}),
            "Administrator access is required to clear all orders.");
  counter_.ok("counter_lock");
  EXPECT_EQ(counter_.error("counter_clear_all_orders", {{"confirmation", "CLEAR"}}),
            "Log in before using the local counter.");
  EXPECT_TRUE(backups().empty());
}

// Follows one successful clearing from the answer to the tables, the backup file and the audit
// row, then clears the empty book once more.
TEST_F(ClearAllOrders, ClearsTheOrderBookAfterABackupThatHoldsIt) {
  // The spaces and the newline around the word are trimmed before it is compared.
  const json::Json cleared = counter_.ok("counter_clear_all_orders", {{"confirmation", "  CLEAR \n"}});
  EXPECT_EQ(cleared["orders"], 2);
  // Three customers are counted, including the one without orders.
  EXPECT_EQ(cleared["customers"], 3);
  const std::string backup = cleared["backupPath"].get<std::string>();
  ASSERT_EQ(backups().size(), 1u);
  // The path in the answer must name the one backup file that is really in the folder.
  EXPECT_EQ(fs::path(backup).filename(), backups()[0]);

  for (const char* table : {"orders", "order_items", "payments", "customers", "order_day_sequences"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(counter_.integer(fmt::format("SELECT COUNT(*) FROM {}", table)), 0);
  }
  // The shop-wide rule survives; the total of 1 on the next line shows that the customer's own
  // rule is gone.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_discounts WHERE scope='all'"), 1);
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_discounts"), 1);
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_accounts"), 1);

  // The backup is the book from just before.
  EXPECT_EQ(count_in(backup, "SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(count_in(backup, "SELECT COUNT(*) FROM customers"), 3);
  EXPECT_EQ(count_in(backup, "SELECT COUNT(*) FROM payments"), 2);

  // The audit row carries the backup path and both counts. Its keys are written in sorted order,
  // so the expected text is built with the same sorted writer.
  EXPECT_EQ(counter_.text("SELECT details_json FROM counter_audit WHERE action='orders_cleared' AND "
                          "entity_type='order' AND entity_id='all'"),
            json::write_sorted({{"backup", backup}, {"customers", 3}, {"orders", 2}}));
  // The backup counts as the last backup.
  EXPECT_TRUE(counter_.text("SELECT value FROM app_settings WHERE key='backup_last_at'"));

  // An empty book clears again, with a backup of its own.
  const json::Json again = counter_.ok("counter_clear_all_orders", {{"confirmation", "CLEAR"}});
  EXPECT_EQ(again["orders"], 0);
  EXPECT_EQ(again["customers"], 0);
  // The second clearing removed nothing but still took a backup, which must not replace the first
  // file.
  EXPECT_EQ(backups().size(), 2u);
}

TEST_F(ClearAllOrders, AFailedBackupClearsNothing) {
  // A plain file takes the place of the folder, so creating the backup directory fails.
  fs::remove_all(counter_.folder() / "backups");
  wexlo::testing::write_file(counter_.folder() / "backups", "a file where the folder belongs");
  EXPECT_THAT(
      counter_.error("counter_clear_all_orders", {{"confirmation", "CLEAR"}}),
      StartsWith("Nothing was cleared, because the backup failed: Could not create the backup directory: "));
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM customers"), 3);
  // With no snapshot the clearing never begins, so the audit row is absent along with any
  // deletion.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit WHERE action='orders_cleared'"), 0);
}

// The backup comes before the write transaction, and a staged restore is refused only when that
// transaction begins. One backup file therefore remains although both orders are still there.
TEST_F(ClearAllOrders, WithARestoreStagedTheBackupIsTakenAndTheGateRefuses) {
  wexlo::testing::write_file(counter_.folder() / storage::kPendingRestoreFileName, "staged");
  EXPECT_EQ(counter_.error("counter_clear_all_orders", {{"confirmation", "CLEAR"}}),
            "A restore is staged. Close and reopen the app before writing.");
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM orders"), 2);
}

// Calls the function directly, because the broken state is not the one the fixture's commands use.
// The session comes from the working counter and passes the role check, so the first failure is
// the request for the writer pool.
TEST(ClearAllOrdersUnusable, TheBackupStepFailsFirst) {
  CounterFixture counter;
  storage::DatabaseState broken =
      storage::DatabaseState::failed(counter.database_path(), "It is broken.", std::nullopt, false);
  auto cleared = clear_all_orders(broken, counter.session(), "CLEAR");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Nothing was cleared, because the backup failed: It is broken.");
}

// Customers written through the write gate while the clearing runs: each one is either in the backup and
// cleared with the rest, or written after the clearing and still there; none is lost.
TEST_F(ClearAllOrders, AWriteSentDuringTheClearingIsInTheBackupOrKeptNeverLost) {
  // The flag is atomic because both threads use it. The list of committed ids needs no lock: the
  // writer alone touches it until the join.
  std::atomic<bool> clearing_done = false;
  std::vector<std::string> committed;
  std::thread writer([&] {
    // Writing goes on while the clearing runs, and at least five attempts are made even if the
    // clearing finishes first.
    for (int i = 0; !clearing_done.load() || i < 5; ++i) {
      auto transaction = counter_.state().begin_counter_write();
      // A transaction that could not begin wrote nothing, so its id is not recorded and no promise
      // about it is checked later.
      if (!transaction) continue;
      const std::string id = fmt::format("w{}", i);
      if (!(*transaction)
               ->execute("INSERT INTO "
                         "customers(id,customer_code,name,phone,created_at,updated_at,origin_device_id) "
                         "VALUES(?,?,'W','9800000000',?,?,'counter')",
                         id, "C-" + id, kStamp, kStamp)) {
        continue;
      }
      // An id counts only once its commit has succeeded, since the test is about writes the caller
      // was told had been kept.
      if (transaction->commit()) committed.push_back(id);
      if (i > 2000) break;
    }
  });
  // Gives the writer a head start so that some commits are likely to precede the backup. The
  // checks hold for any interleaving and do not depend on this delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const json::Json cleared = counter_.ok("counter_clear_all_orders", {{"confirmation", "CLEAR"}});
  clearing_done = true;
  // The join must come before the committed list is read, because it both ends the writing and
  // makes the list safe to use from this thread.
  writer.join();
  const std::set<std::string> in_backup =
      texts_in(cleared["backupPath"].get<std::string>(), "SELECT id FROM customers");
  std::set<std::string> live;
  for (const std::string& id : committed) {
    if (counter_.integer("SELECT COUNT(*) FROM customers WHERE id=?", id) == 1) live.insert(id);
  }
  ASSERT_FALSE(committed.empty());
  for (const std::string& id : committed) {
    SCOPED_TRACE(id);
    // Unequal booleans mean exactly one is true. Both false would be a lost customer; both true
    // would be one that was saved but not cleared.
    EXPECT_NE(in_backup.contains(id), live.contains(id)) << "in the backup or kept, exactly one of the two";
  }
  // The clearing counts its customers after the snapshot. Equality with the backup, the fixture's
  // three included, shows that no write landed between the two.
  EXPECT_EQ(cleared["customers"], static_cast<std::int64_t>(in_backup.size()));
}

// A payment recorded while the clearing runs: each one the counter was told was recorded is in the backup
// (and cleared with its order); every other one was refused. None is recorded and lost.
TEST_F(ClearAllOrders, APaymentSentDuringTheClearingIsInTheBackupOrRefused) {
  // The total is far above what the test can pay. At most 2001 payments of 100 minor units come to
  // 2001, against 100000, so no payment is refused for exceeding the bill.
  payments::testing::insert_order(counter_, "o-pay", 100000.0);
  // Each call uses a fresh idempotency key, which is what the backup is later searched for.
  auto pay = [&](const std::string& key) {
    return counter_.call(
        "counter_record_payment",
        {{"orderId", "o-pay"},
         {"input",
          {{"amountMinor", 100}, {"method", "cash"}, {"reference", nullptr}, {"idempotencyKey", key}}}});
  };
  std::vector<std::string> recorded;
  // One payment is made before the thread starts, so the backup holds at least one whatever the
  // timing.
  ASSERT_TRUE(pay("before"));
  recorded.push_back("before");
  std::atomic<bool> clearing_done = false;
  std::vector<std::string> refused;
  std::thread payer([&] {
    // The loop stops at 2000 payments at the latest, and otherwise runs until the clearing has
    // ended and three attempts have been made.
    for (int i = 0; i < 2000 && (!clearing_done.load() || i < 3); ++i) {
      const std::string key = fmt::format("k{}", i);
      // Sorts keys by what the caller was told, so both lists reflect the command's answers and
      // not the state of the tables.
      if (pay(key)) {
        recorded.push_back(key);
      } else {
        refused.push_back(key);
      }
    }
  });
  const json::Json cleared = counter_.ok("counter_clear_all_orders", {{"confirmation", "CLEAR"}});
  clearing_done = true;
  payer.join();
  const std::set<std::string> in_backup =
      texts_in(cleared["backupPath"].get<std::string>(), "SELECT request_id FROM counter_payment_requests");
  for (const std::string& key : recorded) EXPECT_TRUE(in_backup.contains(key)) << key;
  // Together with the check above, equal sizes make the two sets identical: a payment that was
  // refused must not turn up in the backup.
  EXPECT_EQ(in_backup.size(), recorded.size());
  EXPECT_FALSE(refused.empty()) << "payments after the clearing find no order";
  // No live payment may remain, not even one recorded just before the backup was taken.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM payments"), 0);
}

}  // namespace
}  // namespace wexlo::lifecycle
