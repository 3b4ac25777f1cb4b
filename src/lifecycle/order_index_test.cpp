// The memory index against the plain statements. With the index in its test mode every read of an order's
// view, print jobs and search is answered both ways and a difference fails the read; on top of that, after
// each step every order's view is read both ways here and compared. The steps: a seeded random run of every
// command that writes orders (saving, editing, payments, split payments, voids, stages, cancelling,
// checklists, collection, hand-over, trash and restore, reprints, dispatch and retry), with a clock that now
// and then goes back, a restore of a backup and a clearing of all orders among them; and a program killed
// in the middle of its writes, whose file is opened again and compared.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "core/background_threads.h"
#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/json.h"
#include "core/time.h"
#include "lifecycle/order_search.h"
#include "orders/saved_order.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/command_runner.h"
#include "support/counter_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::lifecycle {
namespace {

using json::Json;
using namespace std::chrono_literals;

using Rows = std::vector<std::vector<std::string>>;

// Every row of `sql` as texts (NULL as ""), on the read-only pool.
Rows rows_of(const storage::DatabaseState& state, std::string_view sql) {
  Rows out;
  auto lease = state.reader_pool().value()->acquire();
  EXPECT_TRUE(lease) << lease.error();
  if (!lease) return out;
  auto statement = (*lease)->query(sql);
  EXPECT_TRUE(statement) << statement.error();
  while (statement && statement->step().value_or(false)) {
    std::vector<std::string> row;
    for (int i = 0; i < statement->column_count(); ++i) row.push_back(statement->text_at(i));
    out.push_back(std::move(row));
  }
  return out;
}

// Reads every order's view and a set of searches both ways, through the index and by the plain statements,
// after waiting for the index to be in use.
void expect_both_ways(const storage::DatabaseState& state, const staff::CounterSession& session,
                      std::string_view step) {
  ASSERT_TRUE(state.memory_index()->wait_until_ready(60s)) << step;
  auto read = state.begin_indexed_read();
  ASSERT_TRUE(read) << read.error();
  ASSERT_NE(read->view(), nullptr) << step << ": the index is not used";
  std::vector<std::string> queries = {"98", "asha", "PATIL", "meera shah", "9123", "zzz"};
  for (const auto& row : rows_of(state, "SELECT id,order_number FROM orders ORDER BY rowid")) {
    auto fast = orders::read_saved(read->connection(), read->view(), row[0]);
    auto plain = orders::read_saved(read->connection(), nullptr, row[0]);
    ASSERT_TRUE(fast) << step << ": " << fast.error();
    ASSERT_TRUE(plain) << step << ": " << plain.error();
    ASSERT_TRUE(*fast && *plain);
    EXPECT_EQ(json::write(json::encode(**fast)), json::write(json::encode(**plain))) << step << " " << row[0];
    queries.push_back(row[1]);
    queries.push_back(row[1].substr(0, 8));
  }
  for (const auto& row : rows_of(state, "SELECT short_id FROM order_pieces ORDER BY rowid DESC LIMIT 5")) {
    queries.push_back(row[0]);
  }
  for (const std::string& query : queries) {
    for (const char* filter : {"all", "open", "balance_due"}) {
      auto found = search_orders(state, session, query, 0, 100, std::string(filter));
      EXPECT_TRUE(found) << step << " " << query << ": " << found.error();
    }
    // A bill number and a tag id are answered from the index's candidates, not by the plain statement.
    if (query.size() >= 10) {
      EXPECT_TRUE(search_candidates(*read->view(), ListScope::make(query, core::now_utc())))
          << step << " " << query;
    }
  }
}

// The random run on one fixture: picks one writing command at a time with arguments drawn from the orders
// as they stand, and checks everything both ways after each.
class RandomWork {
 public:
  RandomWork() { start_index(); }
  ~RandomWork() { threads_->stop_and_join(); }

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      tick();
      const int pick = static_cast<int>(random_() % 100);
      std::string what;
      if (step == steps / 3) {
        what = restore();
      } else if (step == 2 * steps / 3) {
        what = clear_all();
      } else if (pick < 22 || orders().empty()) {
        what = save();
      } else {
        what = on_an_order(pick);
      }
      expect_both_ways(counter_.state(), counter_.session(), fmt::format("step {} ({})", step, what));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  void start_index() {
    threads_ = std::make_unique<core::BackgroundThreads>();
    ASSERT_TRUE(counter_.state().start_memory_index(*threads_));
    counter_.state().memory_index()->set_checking(true);
  }

  // The clock moves on a few minutes a step; now and then it is set back an hour, as a shop PC's is.
  void tick() {
    now_ += std::chrono::minutes(1 + random_() % 30);
    if (random_() % 25 == 0) now_ -= 1h;
    core::set_now_for_testing(now_);
  }

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  template <class T>
  const T& one_of(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  // A command whose refusal is part of the game; a database error or a disagreement of the index is not.
  void send(std::string_view name, const Json& args) {
    commands::Answer answer = counter_.call(name, args);
    if (!answer) {
      EXPECT_EQ(answer.error().find("memory index"), std::string::npos) << name << ": " << answer.error();
      EXPECT_EQ(answer.error().find("database error"), std::string::npos) << name << ": " << answer.error();
    }
  }

  Rows orders() {
    return rows_of(
        counter_.state(),
        "SELECT id,status,trashed_at IS NOT NULL,trash_requested_at IS NOT NULL,"
        "CAST(ROUND(total_amount*100) AS INTEGER)-IFNULL((SELECT SUM(CAST(ROUND(amount*100) AS INTEGER)) "
        "FROM payments p WHERE p.order_id=o.id AND p.voided_at IS NULL),0) FROM orders o");
  }

  Json draft() {
    static const std::vector<std::pair<std::string, std::string>> kCells = {
        {"g-shirt", "svc-iron"}, {"g-shirt", "svc-wash"},     {"g-saree", "svc-dry-clean"},
        {"g-coat", "svc-iron"},  {"g-blouse", "svc-wash"},    {"g-bedsheet-single", "svc-wash"},
        {"g-saree", "svc-iron"}, {"g-shirt", "svc-dry-clean"}};
    static const std::vector<std::pair<std::string, std::string>> kCustomers = {
        {"Asha Patil", "98765 43210"},
        {"Meera Shah", "+91 91234 56789"},
        {"Ravi Kale", "9000012345"},
        {"asha patil", "9876543210"}};
    std::set<std::size_t> cells;
    const std::size_t lines = 1 + below(3);
    while (cells.size() < lines) cells.insert(below(kCells.size()));
    Json items = Json::array();
    for (std::size_t cell : cells) {
      Json item = {
          {"garmentId", kCells[cell].first}, {"serviceId", kCells[cell].second}, {"quantity", 1 + below(3)}};
      if (below(5) == 0) item["unitPriceOverrideMinor"] = 500 + 100 * below(20);
      items.push_back(std::move(item));
    }
    const auto& customer = one_of(kCustomers);
    Json order = {{"customer", {{"name", customer.first}, {"phone", customer.second}}}, {"items", items}};
    if (below(4) == 0) order["manualDiscountMinor"] = 100 * below(5);
    return order;
  }

  std::string key(std::string_view what) { return fmt::format("{}-{}", what, ++keys_); }

  std::string save() {
    Json input = draft();
    input["idempotencyKey"] = key("save");
    input["reviewedQuote"] = counter_.ok("counter_quote_order", {{"input", draft_without_extras(input)}});
    const std::int64_t total = input["reviewedQuote"]["totalMinor"].get<std::int64_t>();
    if (total > 0 && below(3) == 0) {
      input["payment"] = {
          {"amountMinor", 1 + static_cast<std::int64_t>(below(static_cast<std::size_t>(total)))},
          {"method", below(2) ? "cash" : "upi"},
          {"reference", below(2) ? Json("UTR 1") : Json()}};
    }
    if (below(4) == 0) {
      input["printPreferences"] = {{"printBill", below(2) == 0},
                                   {"tags",
                                    {{{"garmentId", input["items"][0]["garmentId"]},
                                      {"serviceId", input["items"][0]["serviceId"]},
                                      {"tagged", below(2) == 0}}}}};
    }
    send("counter_save_order", {{"input", input}});
    return "save";
  }

  static Json draft_without_extras(const Json& input) {
    Json order = {{"customer", input["customer"]}, {"items", input["items"]}};
    if (input.contains("manualDiscountMinor")) order["manualDiscountMinor"] = input["manualDiscountMinor"];
    return order;
  }

  std::string on_an_order(int pick) {
    const auto order = one_of(orders());
    const std::string& id = order[0];
    const std::string& status = order[1];
    const std::int64_t balance = std::stoll(order[4]);
    const Rows pieces =
        rows_of(counter_.state(), "SELECT short_id FROM order_pieces WHERE order_id='" + id + "'");
    std::vector<std::string> codes;
    for (const auto& row : pieces) codes.push_back(row[0]);
    if (pick < 32) {
      Json input = draft();
      const Json priced = counter_.ok("counter_quote_order", {{"input", input}});
      input["reason"] = "Customer asked";
      input["reviewedTotalMinor"] = priced["totalMinor"];
      send("counter_edit_order", {{"orderId", id}, {"input", input}});
      return "edit";
    }
    if (pick < 42) {
      send("counter_record_payment", {{"orderId", id},
                                      {"input",
                                       {{"amountMinor", std::max<std::int64_t>(1, balance / 2)},
                                        {"method", below(2) ? "card" : "cash"},
                                        {"reference", nullptr},
                                        {"idempotencyKey", key("pay")}}}});
      return "payment";
    }
    if (pick < 47) {
      send("counter_record_split_payment", {{"orderId", id},
                                            {"input",
                                             {{"cashMinor", std::max<std::int64_t>(1, balance / 3)},
                                              {"upiMinor", 1},
                                              {"idempotencyKey", key("split")}}}});
      return "split payment";
    }
    if (pick < 52) {
      const Rows live = rows_of(counter_.state(),
                                "SELECT id FROM payments WHERE voided_at IS NULL AND order_id='" + id + "'");
      if (live.empty()) return "no payment to void";
      send("counter_void_payment",
           {{"orderId", id}, {"paymentId", one_of(live)[0]}, {"reason", "Wrong method"}});
      return "void";
    }
    if (pick < 62) {
      static const std::vector<std::string> kNext = {"washing",       "drying",  "ironing",
                                                     "quality_check", "packing", "ready"};
      send("counter_update_order_status",
           {{"orderId", id}, {"status", below(3) == 0 ? "ready" : one_of(kNext)}});
      return "stage";
    }
    if (pick < 65) {
      send("counter_cancel_order", {{"orderId", id}, {"reason", "Customer changed their mind"}});
      return "cancel";
    }
    if (pick < 72) {
      std::vector<std::string> scanned;
      for (const std::string& code : codes) {
        if (below(4) != 0) scanned.push_back(code);
      }
      send("counter_match_order_pieces",
           {{"orderId", id}, {"stage", below(3) == 0 ? "collection" : "packing"}, {"pieceIds", scanned}});
      return "checklist";
    }
    if (pick < 76) {
      Json payment = nullptr;
      if (balance > 0) {
        payment = {{"amountMinor", balance},
                   {"method", "upi"},
                   {"reference", nullptr},
                   {"idempotencyKey", key("collect-pay")}};
      }
      if (status != "ready") send("counter_update_order_status", {{"orderId", id}, {"status", "ready"}});
      send("counter_collect_order",
           {{"orderId", id}, {"pieceIds", codes}, {"requestId", key("collect")}, {"payment", payment}});
      return "collect";
    }
    if (pick < 80) {
      const Rows lines = rows_of(counter_.state(), "SELECT id FROM order_items WHERE order_id='" + id + "'");
      if (lines.empty()) return "no line to hand over";
      send("counter_hand_over_items", {{"orderId", id}, {"itemIds", {one_of(lines)[0]}}});
      return "hand-over";
    }
    if (pick < 88) {
      if (order[2] == "1") {
        send("counter_restore_order", {{"orderId", id}});
        return "restore from the trash";
      }
      if (order[3] == "0")
        send("counter_request_order_trash", {{"orderId", id}, {"reason", "Entered twice"}});
      send("counter_trash_order", {{"orderId", id}});
      return "trash";
    }
    if (pick < 94) {
      if (below(2) == 0 || codes.empty()) {
        send("counter_reprint_output",
             {{"orderId", id}, {"kind", "bill"}, {"pieceIds", Json::array()}, {"requestId", key("reprint")}});
      } else {
        send("counter_reprint_output", {{"orderId", id},
                                        {"kind", "tags"},
                                        {"pieceIds", {codes.front()}},
                                        {"requestId", key("reprint")}});
      }
      return "reprint";
    }
    if (pick < 97) {
      send("counter_dispatch_print_jobs", {{"orderId", id}});
      return "dispatch";
    }
    const Rows failed =
        rows_of(counter_.state(),
                "SELECT id FROM print_jobs WHERE state IN ('failed','uncertain') AND order_id='" + id + "'");
    if (failed.empty()) return "nothing to retry";
    send("counter_retry_print_job", {{"jobId", one_of(failed)[0]}, {"confirmUncertain", true}});
    return "retry";
  }

  // A backup now, more work, then the backup restored at a restart: the index starts again from the file.
  std::string restore() {
    const Json backup = counter_.ok("counter_backup_now");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(counter_.folder() / "backups")) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty());
    if (files.empty()) return "restore";
    const std::filesystem::path chosen = outside_.path() / "chosen.db";
    std::filesystem::copy_file(files.back(), chosen, std::filesystem::copy_options::overwrite_existing);
    save();
    save();
    send("counter_restore_backup", {{"sourcePath", chosen.string()}});
    threads_->stop_and_join();
    counter_.restart();
    counter_.sign_in_admin();
    start_index();
    return "restore";
  }

  std::string clear_all() {
    const std::uint64_t builds = counter_.state().memory_index()->builds();
    send("counter_clear_all_orders", {{"confirmation", "CLEAR"}});
    // Every row it had is gone: the index is built again.
    for (int i = 0; i < 600 && counter_.state().memory_index()->builds() == builds; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(counter_.state().memory_index()->builds(), builds);
    return "clear all";
  }

  testing::TempDir outside_;
  testing::CounterFixture counter_;
  std::unique_ptr<core::BackgroundThreads> threads_;
  std::mt19937_64 random_{20261219};
  core::Instant now_ = *core::parse_timestamp("2026-12-19T05:30:00.000Z");
  int keys_ = 0;
};

TEST(MemoryIndexBothWays, ARandomRunOfEveryWritingCommandReadsTheSameBothWays) {
  RandomWork work;
  work.run(240);
}

Json answer_of(testing::CommandRunner& runner, std::string_view cmd, const Json& args) {
  std::optional<std::string> line = runner.request(json::write(Json{{"cmd", cmd}, {"args", args}}));
  if (!line) return nullptr;
  return json::read(*line, json::RepeatedKeys::kRefuse).value_or(Json());
}

// The program is killed while it saves orders and takes payments; its file, opened again, gives the same
// answers both ways once the index is built from it.
TEST(MemoryIndexBothWays, AfterTheProgramIsKilledMidWriteBothWaysStillAgree) {
  testing::TempDir config;
  const std::filesystem::path file = config.path() / "com.wexlo.counter" / storage::kDatabaseFileName;
  std::string admin;
  {
    testing::CommandRunner runner(config.path());
    admin = answer_of(runner, "counter_setup_admin",
                      {{"input", {{"fullName", "Asha"}, {"pin", "1357"}}}})["ok"]["id"];
    ASSERT_FALSE(admin.empty());
    ASSERT_TRUE(answer_of(runner, "counter_login", {{"userId", admin}, {"pin", "1357"}}).contains("ok"));
    const Json order = {{"customer", {{"name", "Meera Shah"}, {"phone", "9123456789"}}},
                        {"items",
                         {{{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"quantity", 2}},
                          {{"garmentId", "g-saree"}, {"serviceId", "svc-iron"}, {"quantity", 1}}}}};
    const Json quote = answer_of(runner, "counter_quote_order", {{"input", order}})["ok"];
    // A stream of saves with advances, written without waiting for the answers, killed once the first few
    // have been answered.
    for (int i = 0; i < 200; ++i) {
      Json input = order;
      input["idempotencyKey"] = fmt::format("kill-{}", i);
      input["reviewedQuote"] = quote;
      input["payment"] = {{"amountMinor", 100 + i}, {"method", "cash"}};
      runner.send(json::write(Json{{"cmd", "counter_save_order"}, {"args", {{"input", input}}}}));
    }
    for (int answered = 0; answered < 5; ++answered) ASSERT_TRUE(runner.read_line());
    ::kill(runner.pid(), SIGKILL);
    runner.wait();
  }

  storage::DatabaseState state = storage::DatabaseState::open(file);
  ASSERT_TRUE(state.usable()) << state.unusable_reason();
  const std::size_t saved = rows_of(state, "SELECT id FROM orders").size();
  EXPECT_GE(saved, 5u);
  EXPECT_LT(saved, 200u) << "the program was not stopped in the middle of its writes";
  core::BackgroundThreads threads;
  ASSERT_TRUE(state.start_memory_index(threads));
  state.memory_index()->set_checking(true);
  staff::CounterSession session;
  ASSERT_TRUE(session.set({admin, "admin"}));
  expect_both_ways(state, session, "after the kill");
  threads.stop_and_join();
}

}  // namespace
}  // namespace wexlo::lifecycle
