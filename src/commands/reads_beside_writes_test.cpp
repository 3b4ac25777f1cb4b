// Read commands beside a write transaction that another thread holds open on the writer connection: each
// answers at once from the last commit (it never waits for the writer), shows none of the open transaction's
// rows, and shows them as soon as the transaction commits.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "orders/order_test_support.h"
#include "storage/database_state.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::commands {
namespace {

using json::Json;

// A counter write transaction opened by a thread of its own, with `write` run in it, and held open until the
// test commits it or lets it go (then it rolls back).
class HeldWrite {
 public:
  using Write = std::function<Result<void>(storage::PooledTransaction&)>;

  // Returns only after the thread has reported, so by then the transaction is held open with its
  // statements run, or `open()` holds the first error. The transaction lives on the thread's
  // stack, which keeps it open while the thread waits in `finish.get()`. `state` is captured by
  // reference and must outlive this object.
  HeldWrite(const storage::DatabaseState& state, Write write) {
    std::promise<Result<void>> opened;
    // Taken before the promise is moved into the thread's lambda; afterwards `opened` has no state
    // to get a future from.
    std::future<Result<void>> opened_future = opened.get_future();
    thread_ = std::thread([&state, write = std::move(write), opened = std::move(opened),
                           finish = finish_.get_future(), this]() mutable {
      // The transaction is begun, committed and dropped on this one thread, never on the test's.
      auto transaction = state.begin_counter_write();
      Result<void> written = transaction ? write(*transaction) : fail(transaction.error());
      // Wakes the constructor while `transaction` is still in scope, so the test goes on beside an
      // open write.
      opened.set_value(written);
      const bool commit = finish.get();
      // If one of the three is missing, nothing is committed: `committed_` keeps its initial error
      // and the transaction ends with the lambda.
      if (transaction && written && commit) committed_ = transaction->commit();
    });
    open_ = opened_future.get();
  }
  // The thread holds `this` and writes `committed_` through it, so the object must stay at one
  // address. Deleting the copies also leaves it without moves.
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;
  // Does nothing after `commit()`. On an early exit, such as a failed ASSERT, it releases and
  // joins the thread, because destroying a joinable std::thread ends the program.
  ~HeldWrite() { end(false); }

  // Whether the transaction was opened and every statement of `write` ran in it.
  const Result<void>& open() const { return open_; }
  // Reads `committed_` only after the join, so the thread has finished writing it. If the
  // transaction never opened, the answer is the error "not committed".
  Result<void> commit() {
    end(true);
    return committed_;
  }

 private:
  void end(bool commit) {
    // A second call must stop here: setting the same promise twice throws.
    if (!thread_.joinable()) return;
    finish_.set_value(commit);
    thread_.join();
  }

  std::promise<bool> finish_;
  std::thread thread_;
  Result<void> open_;
  // The thread starts in the constructor's body, when all members are initialised, so it can write
  // this one although it is declared last.
  Result<void> committed_ = fail("not committed");
};

// The shop every read command below can see something of: a saved order with a payment and its print jobs, a
// second order, the seeded catalogue and settings.
struct ReadsBesideWritesTest : ::testing::Test {
  // Builds the committed state that the `before` answers are taken from. The first order goes
  // through the commands, so its related rows exist too; the second is a bare row.
  ReadsBesideWritesTest() {
    const Json saved =
        orders::testing::save(counter, orders::testing::save_request(counter, orders::testing::shirts()));
    order_id = saved["orderId"].get<std::string>();
    counter.ok(
        "counter_record_payment",
        {{"orderId", order_id},
         {"input",
          {{"amountMinor", 2000}, {"method", "cash"}, {"reference", nullptr}, {"idempotencyKey", "pay-1"}}}});
    customer_id = *counter.text("SELECT customer_id FROM orders WHERE id=?", order_id);
    // Needed beside the first order because the held write puts the two in different states: one
    // with a trash request, one already trashed.
    testing::insert_order(counter, {.id = "o-2",
                                    .order_number = "202612190002",
                                    .received_at = "2026-12-19 05:10:00",
                                    .total_amount = 300});
  }

  // What the held transaction changes: one thing that every read command below shows.
  Result<void> write_everything(storage::PooledTransaction& transaction) {
    // Runs on the HeldWrite thread while the test's thread waits in the constructor, so the
    // fixture is not used by two threads at once.
    const std::string admin = counter.admin_id();
    const std::string at = "2026-12-19T05:40:00.000Z";
    // Each statement below is wrapped in TRY, so the first failure returns at once and reaches the
    // test through `HeldWrite::open()`.
    auto run = [&](std::string_view sql, auto... params) -> Result<void> {
      return transaction->execute(sql, params...);
    };
    TRY(run("UPDATE app_settings SET value='Held Shop' WHERE key='shop_name'"));
    // OR REPLACE makes this work whether or not the key already has a row.
    TRY(run(
        "INSERT OR REPLACE INTO app_settings(key,value,updated_at) VALUES('backup_last_error','disk full',?)",
        at));
    TRY(run("UPDATE counter_accounts SET full_name='Held Admin' WHERE id=?", admin));
    TRY(run("UPDATE garments SET name_en='Held Shirt' WHERE id='g-shirt'"));
    TRY(
        run("INSERT INTO counter_discounts(id,scope,percent_bp,label,active,created_at,updated_at) "
            "VALUES('held-rule','all',500,'Held',1,?,?)",
            at, at));
    TRY(run("UPDATE customers SET name='Held Customer' WHERE id=?", customer_id));
    TRY(
        run("INSERT INTO expenses(id,expense_date,category,amount,payment_method,created_by,created_at,"
            "updated_at,origin_device_id) VALUES('held-expense','2026-12-19','Soap',50,'cash',?,?,?,'test')",
            admin, at, at));
    // A quantity of 1 against a minimum of 5 puts the new item below its minimum from the start.
    TRY(run(
        "INSERT INTO inventory_items(id,name,current_quantity,unit,minimum_quantity,created_at,updated_at,"
        "origin_device_id) VALUES('held-item','Held soap',1,'kg',5,?,?,'test')",
        at, at));
    TRY(
        run("INSERT INTO machines(id,name,machine_type,created_at,updated_at,origin_device_id) "
            "VALUES('held-machine','Held washer','washer',?,?,'test')",
            at, at));
    // Only the request columns are set here, for the list of trash requests; `trashed_at` is set
    // on the other order, for the list of trashed ones.
    TRY(run(
        "UPDATE orders SET trash_requested_at=?,trash_requested_by=?,trash_request_reason='held' WHERE id=?",
        at, admin, order_id));
    TRY(run("UPDATE orders SET trashed_at=?,trashed_by=? WHERE id='o-2'", at, admin));
    TRY(run("UPDATE order_pieces SET tagged=0 WHERE order_id=?", order_id));
    TRY(run("UPDATE print_jobs SET last_error='Held error' WHERE order_id=?", order_id));
    // Changes the method as well as the amount, so a read that shows either one differs.
    TRY(run("UPDATE payments SET method='upi',amount=amount+5 WHERE order_id=?", order_id));
    TRY(run(
        "INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES('bill','Held-Bill',?,?),"
        "('tags','Held-Tags',?,?)",
        at, admin, at, admin));
    // Success only means that the statements ran; the commit is left to HeldWrite.
    return {};
  }

  orders::testing::PinnedCounter counter;
  std::string order_id;
  std::string customer_id;
};

// One call to repeat in all three rounds; its index in `reads` is also the index of its first
// answer in `before`.
struct ReadCommand {
  std::string name;
  Json args;
};

TEST_F(ReadsBesideWritesTest, ReadCommandsAnswerFromTheLastCommitWhileAWriteIsHeldOpen) {
  // The range takes in 2026-12-19, the day on which the second order was received and the held
  // expense is dated.
  const Json sales = {{"from", "2026-12-01T00:00"}, {"to", "2027-01-01T00:00"}};
  // A command added here also needs a change in `write_everything` that it shows, or the last loop
  // fails for it.
  const std::vector<ReadCommand> reads = {
      {"counter_bootstrap", Json::object()},
      {"counter_list_staff", Json::object()},
      {"counter_get_shop_settings", Json::object()},
      {"counter_get_catalogue", Json::object()},
      {"counter_list_discounts", Json::object()},
      {"counter_quote_order", {{"input", orders::testing::shirts()}}},
      {"counter_preview_draft_bill", {{"input", orders::testing::shirts()}}},
      {"counter_preview_order_bill", {{"orderId", order_id}}},
      {"counter_get_order_pieces", {{"orderId", order_id}}},
      {"counter_list_print_jobs", {{"orderId", order_id}}},
      {"counter_get_printer_profiles", Json::object()},
      {"counter_search_customers", {{"query", "Asha"}}},
      {"counter_list_customers", {{"search", ""}, {"offset", 0}, {"limit", 50}}},
      {"counter_get_customer", {{"customerId", customer_id}}},
      {"counter_list_trash_requests", Json::object()},
      {"counter_list_trashed_orders", Json::object()},
      {"counter_list_expenses", {{"filter", Json::object()}}},
      {"counter_list_inventory", Json::object()},
      {"counter_list_machines", Json::object()},
      {"counter_dashboard_overview", Json::object()},
      {"counter_sales_summary", {{"filter", sales}}},
      {"counter_sales_series", {{"filter", sales}, {"bucket", "day"}}},
      {"counter_sales_orders", {{"filter", sales}, {"offset", 0}, {"limit", 10}}},
      {"counter_sales_transactions", {{"filter", sales}, {"offset", 0}, {"limit", 10}}},
      {"counter_sales_staff_options", Json::object()},
      {"counter_daily_report", Json::object()},
  };
  std::vector<std::string> before;
  for (const ReadCommand& read : reads) {
    auto answer = counter.call(read.name, read.args);
    // Stops the test instead of going on, because a skipped answer would shift the indexes of
    // `before` against `reads`.
    ASSERT_TRUE(answer) << read.name << ": " << answer.error();
    before.push_back(*answer);
  }

  // A local of the test body, so it is destroyed, and its thread joined, before the fixture
  // members that the lambda uses.
  HeldWrite held(counter.state(), [this](storage::PooledTransaction& t) { return write_everything(t); });
  // Without this check a write that failed would leave nothing to hide, and the comparisons below
  // would pass for no reason.
  ASSERT_TRUE(held.open()) << held.open().error();
  // A read that queued behind the held writer would fail with the pool's time-out instead of answering.
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto answer = counter.call(reads[i].name, reads[i].args);
    ASSERT_TRUE(answer) << reads[i].name << ": " << answer.error();
    EXPECT_EQ(*answer, before[i]) << reads[i].name << " shows rows of a transaction that has not committed";
  }

  // Returns after the thread has committed and been joined, so the reads below start after the
  // commit.
  ASSERT_TRUE(held.commit());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto answer = counter.call(reads[i].name, reads[i].args);
    ASSERT_TRUE(answer) << reads[i].name << ": " << answer.error();
    // Also gives the equality above its meaning: a read that the write does not touch would pass
    // there but fail here.
    EXPECT_NE(*answer, before[i]) << reads[i].name << " does not show the write that just committed";
  }
}

}  // namespace
}  // namespace wexlo::commands
