// Saves and payments survive the process being killed. The headless runner gets a burst of order saves (some
// with an advance), a single payment and a split payment, is stopped with SIGKILL once a random number of
// them has committed and a random moment more (twice right after the first commit, whose answer was never
// read), started again, and sent the same requests with the same submission keys. After every round: each
// day's bill numbers run from 1 without a gap or a repeat and the day's sequence stands one past the last;
// each key holds exactly one order or one payment; the paid sums add up; and every row the killed process
// committed is still there, unchanged.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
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
constexpr std::string_view kQuoteMoved =
    "Rates or the promised time changed. Review the refreshed quote before saving.";

Json answer_of(testing::CommandRunner& runner, const Json& request) {
  std::optional<std::string> line = runner.request(json::write(request));
  if (!line) {
    ADD_FAILURE() << "no answer to " << json::write(request).substr(0, 200);
    return nullptr;
  }
  return json::read(*line, json::RepeatedKeys::kRefuse).value_or(Json());
}

Json ok(testing::CommandRunner& runner, const Json& request) {
  Json answer = answer_of(runner, request);
  EXPECT_TRUE(answer.contains("ok")) << json::write(request).substr(0, 200) << ": " << json::write(answer);
  return answer.value("ok", Json());
}

Json command(std::string_view cmd, Json args) {
  return {{"cmd", cmd}, {"args", std::move(args)}};
}

storage::Connection open_database(const std::filesystem::path& config) {
  return storage::Connection::open(config / "com.wexlo.counter" / "laundry.db", {.create = false}).value();
}

template <class... Params>
std::int64_t integer(storage::Connection& db, std::string_view sql, const Params&... params) {
  storage::Statement statement = db.query(sql, params...).value();
  EXPECT_TRUE(statement.step().value()) << sql;
  return statement.integer_at(0);
}

std::set<std::string> texts(storage::Connection& db, std::string_view sql) {
  storage::Statement statement = db.query(sql).value();
  std::set<std::string> out;
  while (statement.step().value()) out.insert(statement.text_at(0));
  return out;
}

Json draft(int shirts) {
  return {{"customer", {{"name", "Meera Joshi"}, {"phone", "98765 43210"}}},
          {"items", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"quantity", shirts}}}}};
}

// The save request of `order` under `key`, at the quote the runner gives now.
Json save_request(testing::CommandRunner& runner, const Json& order, const std::string& key,
                  std::optional<std::int64_t> advance) {
  Json input = order;
  input["idempotencyKey"] = key;
  input["reviewedQuote"] = ok(runner, command("counter_quote_order", {{"input", order}}));
  if (advance) input["payment"] = {{"amountMinor", *advance}, {"method", "cash"}, {"reference", nullptr}};
  return command("counter_save_order", {{"input", std::move(input)}});
}

// What the rounds sent, to check the database against after each one.
struct Sent {
  std::set<std::string> save_keys;
  std::map<std::string, std::int64_t> payment_keys;  // key -> amount
  std::map<std::string, std::int64_t> split_keys;    // key -> cash + UPI
  std::int64_t advances = 0;                         // number of saves that carried one
  std::int64_t held_numbers = 0;                     // orders written straight into the file, no key
};

// Every row committed so far is still there, with the same id and values; the rows there now are added.
void keep_committed_rows(storage::Connection& db, std::set<std::string>& committed) {
  const std::set<std::string> now = texts(
      db,
      "SELECT 'order '||id||' '||order_number||' '||ifnull(idempotency_key,'-') FROM orders UNION ALL SELECT "
      "'payment "
      "'||id||"
      "' '||order_id||' '||amount||' '||kind FROM payments UNION ALL SELECT 'piece '||id||' '||short_id FROM "
      "order_pieces UNION ALL SELECT 'job '||id||' '||order_id FROM print_jobs UNION ALL SELECT 'audit '||id "
      "FROM counter_audit");
  for (const std::string& row : committed) EXPECT_TRUE(now.contains(row)) << "lost: " << row;
  committed.insert(now.begin(), now.end());
}

void check_database(const std::filesystem::path& config, const Sent& sent, const std::string& base_order,
                    std::set<std::string>& committed, const std::string& round) {
  SCOPED_TRACE(round);
  storage::Connection db = open_database(config);

  // Bill numbers: per shop day, 1 to n exactly once each, and the sequence one past n, where n is the last
  // number a save took. Numbers held beforehand fill their places; those the day has not reached yet wait.
  struct Day {
    std::vector<std::int64_t> numbers;
    std::vector<std::int64_t> held;
  };
  std::map<std::string, Day> days;
  for (const std::string& row : texts(
           db,
           "SELECT order_number||(CASE WHEN idempotency_key IS NULL THEN ' held' ELSE '' END) FROM orders")) {
    Day& day = days[row.substr(0, 8)];
    (row.ends_with(" held") ? day.held : day.numbers).push_back(std::stoll(row.substr(8)));
  }
  for (auto& [day, found] : days) {
    if (found.numbers.empty()) continue;
    const std::int64_t last = *std::max_element(found.numbers.begin(), found.numbers.end());
    for (std::int64_t held : found.held) {
      if (held < last) found.numbers.push_back(held);
    }
    std::sort(found.numbers.begin(), found.numbers.end());
    for (std::size_t i = 0; i < found.numbers.size(); ++i) {
      EXPECT_EQ(found.numbers[i], static_cast<std::int64_t>(i) + 1) << "bill numbers of " << day;
    }
    EXPECT_EQ(integer(db, "SELECT next_number FROM order_day_sequences WHERE day=?", day), last + 1) << day;
  }

  // One order per save key, one payment per payment key, two per split key, nothing else.
  for (const std::string& key : sent.save_keys) {
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM orders WHERE idempotency_key=?", key), 1) << key;
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM counter_order_requests WHERE idempotency_key=?", key), 1)
        << key;
  }
  EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM orders"),
            static_cast<std::int64_t>(sent.save_keys.size()) + sent.held_numbers);
  std::int64_t base_paid = 0;
  for (const auto& [key, amount] : sent.payment_keys) {
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key), 1) << key;
    if (key.starts_with("base-")) base_paid += amount;
  }
  for (const auto& [key, amount] : sent.split_keys) {
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM counter_split_payment_requests WHERE request_id=?", key), 1)
        << key;
    base_paid += amount;
  }
  EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM payments"),
            sent.advances + static_cast<std::int64_t>(sent.payment_keys.size() + 2 * sent.split_keys.size()));
  EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM payments WHERE kind='advance'"), sent.advances);
  EXPECT_EQ(integer(db, "SELECT CAST(ROUND(SUM(amount)*100) AS INTEGER) FROM payments WHERE order_id=?",
                    base_order),
            base_paid);
  // Every payment is counted in its order's status: none of these orders is paid in full or beyond.
  EXPECT_EQ(
      integer(db,
              "SELECT COUNT(*) FROM orders o WHERE payment_status<>CASE WHEN EXISTS(SELECT 1 FROM payments "
              "p WHERE p.order_id=o.id) THEN 'partially_paid' ELSE 'unpaid' END"),
      0);

  keep_committed_rows(db, committed);

  storage::Statement check = db.query("PRAGMA integrity_check").value();
  ASSERT_TRUE(check.step().value());
  EXPECT_EQ(check.text_at(0), "ok");
}

// How many of a round's five requests (three saves, a payment, a split) have committed.
std::int64_t committed_in_round(storage::Connection& db, const std::string& tag) {
  return integer(db,
                 "SELECT (SELECT COUNT(*) FROM counter_order_requests WHERE idempotency_key IN (?1,?2,?3))+"
                 "(SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?4)+"
                 "(SELECT COUNT(*) FROM counter_split_payment_requests WHERE request_id=?5)",
                 tag + "-save-a", tag + "-save-b", tag + "-save-c", "base-pay-" + tag, "base-split-" + tag);
}

TEST(SaveAndPayCrashSafetyTest, KilledDuringSavesAndPaymentsThenResent) {
  testing::TempDir config;
  std::string admin_id;
  std::string base_order;
  Sent sent;
  auto sign_in = [&](testing::CommandRunner& runner) {
    ok(runner, command("counter_login", {{"userId", admin_id}, {"pin", kPin}}));
  };
  {
    testing::CommandRunner runner(config.path());
    admin_id =
        ok(runner, command("counter_setup_admin", {{"input", {{"fullName", "Asha"}, {"pin", kPin}}}}))["id"];
    sign_in(runner);
    // The order that the rounds' payments settle bit by bit: ten shirts, far more than they add up to.
    const Json base = ok(runner, save_request(runner, draft(10), "base-order", std::nullopt));
    base_order = base["orderId"];
    sent.save_keys.insert("base-order");
    ASSERT_EQ(runner.wait(), 0);
    // Orders already holding numbers that the day's sequence will reach (one alone, then two in a row), as
    // after a sequence row older than the orders: the saves must step over them, not stop at them.
    const std::string day = base["orderNumber"].get<std::string>().substr(0, 8);
    storage::Connection db = open_database(config.path());
    for (const char* sequence : {"0004", "0010", "0011"}) {
      ASSERT_TRUE(db.execute(
          "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,"
          "expected_ready_at,total_amount,subtotal,created_by,created_at,updated_at,origin_device_id) "
          "VALUES(?1,?1,'Held','9876543210','piece','2026-02-01T08:00:00.000Z','2026-02-03T08:00:00.000Z',"
          "10,10,?2,'2026-02-01T08:00:00.000Z','2026-02-01T08:00:00.000Z','dev')",
          day + sequence, admin_id));
      ++sent.held_numbers;
    }
  }
  std::set<std::string> committed;
  check_database(config.path(), sent, base_order, committed, "set-up");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> committed_before_kill(0, 4);
  std::uniform_int_distribution<int> jitter_us(0, 3000);
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string tag = "r" + std::to_string(round);
    std::vector<Json> requests;
    std::string how;
    {
      testing::CommandRunner runner(config.path());
      sign_in(runner);
      requests.push_back(save_request(runner, draft(1 + round % 3), tag + "-save-a", std::nullopt));
      requests.push_back(save_request(runner, draft(2), tag + "-save-b", std::int64_t{1000}));
      requests.push_back(command("counter_record_payment", {{"orderId", base_order},
                                                            {"input",
                                                             {{"amountMinor", 100 + round},
                                                              {"method", round % 2 ? "upi" : "cash"},
                                                              {"idempotencyKey", "base-pay-" + tag}}}}));
      requests.push_back(command(
          "counter_record_split_payment",
          {{"orderId", base_order},
           {"input",
            {{"cashMinor", 50}, {"upiMinor", 70 + round}, {"idempotencyKey", "base-split-" + tag}}}}));
      requests.push_back(save_request(runner, draft(3), tag + "-save-c", std::int64_t{500}));

      // The kill waits for a random number of the five requests to commit (so it falls at every stage
      // whatever the speed of the machine), then a random moment more. Rounds 1 and 5 wait for exactly one
      // and kill at once: a commit whose answer was never read, for certain.
      const bool lost_answer = round == 1 || round == 5;
      const int target = lost_answer ? 1 : committed_before_kill(random);
      const int jitter = lost_answer ? 0 : jitter_us(random);
      for (const Json& request : requests) runner.send(json::write(request));
      {
        storage::Connection db = open_database(config.path());
        for (int i = 0; i < 10000 && committed_in_round(db, tag) < target; ++i)
          std::this_thread::sleep_for(200us);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(jitter));
      how = "killed " + std::to_string(jitter) + "us after " + std::to_string(target) + " of 5 had committed";
      ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
      EXPECT_EQ(runner.wait(), -1);
    }
    {
      // What the killed process committed is what the restarted one must keep (not write again anew).
      SCOPED_TRACE(tag + ", " + how);
      storage::Connection db = open_database(config.path());
      keep_committed_rows(db, committed);
    }
    sent.save_keys.insert({tag + "-save-a", tag + "-save-b", tag + "-save-c"});
    sent.payment_keys["base-pay-" + tag] = 100 + round;
    sent.split_keys["base-split-" + tag] = 50 + 70 + round;
    sent.advances += 2;

    {
      testing::CommandRunner runner(config.path());
      sign_in(runner);
      // Resent after the restart in the order first sent, then once more: the second time writes nothing.
      std::vector<Json> views;
      for (Json& request : requests) {
        Json answer = answer_of(runner, request);
        if (answer.value("error", "") == kQuoteMoved) {
          // The shop day turned between the quote and the save: that save never committed, so its key is
          // still free and goes with the new quote.
          const Json& input = request["args"]["input"];
          Json order = {{"customer", input["customer"]}, {"items", input["items"]}};
          std::optional<std::int64_t> advance;
          if (input.contains("payment")) advance = input["payment"]["amountMinor"].get<std::int64_t>();
          request = save_request(runner, order, input["idempotencyKey"].get<std::string>(), advance);
          answer = answer_of(runner, request);
        }
        EXPECT_TRUE(answer.contains("ok")) << tag << ", " << how << ": " << json::write(answer);
        views.push_back(answer.value("ok", Json()));
      }
      for (std::size_t i = 0; i < requests.size(); ++i) {
        const Json again = ok(runner, requests[i]);
        EXPECT_EQ(again["orderId"], views[i]["orderId"]);
        if (requests[i]["cmd"] == "counter_save_order") {
          EXPECT_EQ(again["orderNumber"], views[i]["orderNumber"]) << tag;
        }
      }
      ASSERT_EQ(runner.wait(), 0);
    }
    check_database(config.path(), sent, base_order, committed, tag + ", " + how);
  }
}

}  // namespace
}  // namespace wexlo::payments
