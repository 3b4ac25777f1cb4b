// A payment survives the process being killed: the headless runner is stopped with SIGKILL at a random
// moment right after a payment request was sent, started again, and the same request replayed. Every round
// (one of them only once the payment was committed) ends with exactly one payment for its key, the right paid
// sum and status, and nothing committed lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "core/json.h"
#include "storage/sqlite.h"
#include "support/command_runner.h"
#include "support/temp_dir.h"

namespace wexlo::payments {
namespace {

using json::Json;
using namespace std::chrono_literals;

constexpr std::string_view kPin = "1357";

// A missing answer is recorded as a failure and returned as null; a line that doesn't parse comes
// back as null too, and ok() then reports it.
Json answer_of(testing::CommandRunner& runner, const Json& request) {
  std::optional<std::string> line = runner.request(json::write(request));
  if (!line) {
    ADD_FAILURE() << "no answer to " << json::write(request);
    return nullptr;
  }
  return json::read(*line, json::RepeatedKeys::kRefuse).value_or(Json());
}

Json ok(testing::CommandRunner& runner, std::string_view cmd, const Json& args) {
  Json answer = answer_of(runner, {{"cmd", cmd}, {"args", args}});
  EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << json::write(answer);
  return answer.value("ok", Json());
}

// With create off, a wrong path fails here instead of opening a new, empty database.
storage::Connection open_database(const std::filesystem::path& config) {
  return storage::Connection::open(config / "com.wexlo.counter" / "laundry.db", {.create = false}).value();
}

// Meant for queries that return a row in every case, such as COUNT(*), since a missing row fails
// the test.
std::int64_t integer(storage::Connection& db, std::string_view sql, std::string_view param) {
  storage::Statement statement = db.query(sql, param).value();
  EXPECT_TRUE(statement.step().value());
  return statement.integer_at(0);
}

TEST(PaymentCrashSafetyTest, KilledRightAfterAPaymentWasSentThenReplayed) {
  testing::TempDir config;
  std::string admin_id;
  {
    testing::CommandRunner runner(config.path());
    admin_id = ok(runner, "counter_setup_admin", {{"input", {{"fullName", "Asha"}, {"pin", kPin}}}})["id"];
    // The first process must have ended normally before the order is written straight into its
    // database.
    ASSERT_EQ(runner.wait(), 0);
  }
  {
    storage::Connection db = open_database(config.path());
    ASSERT_TRUE(db.execute(
        "INSERT INTO "
        "orders(id,order_number,customer_name,customer_phone,order_type,received_at,expected_ready_at,"
        "total_amount,subtotal,created_by,created_at,updated_at,origin_device_id) "
        "VALUES('order-1','B-1','Meera',"
        "'9876543210','piece','2026-02-01T08:00:00.000Z','2026-02-03T08:00:00.000Z',1000,1000,?,"
        "'2026-02-01T08:00:00.000Z','2026-02-01T08:00:00.000Z','dev')",
        admin_id));
  }

  std::mt19937 random(std::random_device{}());
  // Up to 60 ms, so over the rounds the kill can land before, during or after the write.
  std::uniform_int_distribution<int> delay_us(0, 60000);
  constexpr int kRounds = 6;
  // Six rounds come to 6 * 12345 = 74070 paise, below the order's 100000, so no round is refused
  // for its amount and the status stays partially paid throughout.
  constexpr std::int64_t kAmount = 12345;
  for (int round = 0; round < kRounds; ++round) {
    // A new key for each round makes it a new payment, while the replay within the round reuses
    // the key.
    const std::string key = "crash-key-" + std::to_string(round);
    const Json request = {
        {"cmd", "counter_record_payment"},
        {"args",
         {{"orderId", "order-1"},
          {"input",
           {{"amountMinor", kAmount}, {"method", round % 2 ? "upi" : "cash"}, {"idempotencyKey", key}}}}}};
    // Round 0 kills straight after sending; round 1 waits for the commit instead of a delay.
    const int delay = round == 0 ? 0 : delay_us(random);
    {
      testing::CommandRunner runner(config.path());
      ok(runner, "counter_login", {{"userId", admin_id}, {"pin", kPin}});
      // Only sends: waiting for the answer here would mean the payment was always finished before
      // the kill.
      runner.send(json::write(request));
      if (round == 1) {
        // Once killed after the commit, before its answer could be read: the lost-answer case for certain.
        storage::Connection db = open_database(config.path());
        // At most 1000 waits of 5 ms, about five seconds, so a commit that never comes can't hang
        // the test.
        for (int i = 0; i < 1000; ++i) {
          // This is a separate connection, so it sees the key's row only once the runner's
          // transaction has committed.
          if (integer(db, "SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key) == 1)
            break;
          std::this_thread::sleep_for(5ms);
        }
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
      }
      // SIGKILL can't be caught, so the runner gets no chance to finish or roll back by itself.
      ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
      // -1 stands for an end by signal; an exit code would mean the runner had stopped before the
      // kill.
      EXPECT_EQ(runner.wait(), -1);
    }
    {
      testing::CommandRunner runner(config.path());
      ok(runner, "counter_login", {{"userId", admin_id}, {"pin", kPin}});
      const Json view = ok(runner, "counter_record_payment", request["args"]);
      // The sum is the same whether the killed process had committed or not: in round 2 it is 3 *
      // 12345 = 37035. A lost payment would give less, a doubled one more.
      EXPECT_EQ(view["paidMinor"], kAmount * (round + 1))
          << "round " << round << ", killed after " << delay << "us";
      EXPECT_EQ(view["payments"].size(), static_cast<std::size_t>(round + 1));
      EXPECT_EQ(view["paymentStatus"], "partially_paid");
      // A second replay in the same process writes nothing either.
      EXPECT_EQ(json::write(ok(runner, "counter_record_payment", request["args"])), json::write(view));
      ASSERT_EQ(runner.wait(), 0);
    }
    storage::Connection db = open_database(config.path());
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key), 1)
        << round;
    // One audit row per round so far, so a replay that wrote a second one would show even with the
    // paid sum right.
    EXPECT_EQ(
        integer(db, "SELECT COUNT(*) FROM counter_audit WHERE action='payment_recorded' AND entity_id=?",
                "order-1"),
        round + 1);
  }
  storage::Connection db = open_database(config.path());
  storage::Statement check = db.query("PRAGMA integrity_check").value();
  ASSERT_TRUE(check.step().value());
  // SQLite answers a single "ok" row when it finds no damage, and otherwise describes the
  // problems.
  EXPECT_EQ(check.text_at(0), "ok");
}

}  // namespace
}  // namespace wexlo::payments
