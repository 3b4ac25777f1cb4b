// Start-up recovery: jobs that a stopped program left in the middle of a submission are marked uncertain.
#include "print_queue/recovery.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/time.h"
#include "print_queue/queue_test_support.h"
#include "storage/sqlite.h"
#include "support/command_runner.h"
#include "support/counter_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::print_queue {
namespace {

using json::Json;
using namespace std::chrono_literals;
using testing::CounterFixture;

// Exercises start-up recovery at three levels: on rows written straight into a fixture database,
// on a database state that cannot be used, and on a real program process killed in mid-submission.
// The first two tests call `recover_submitting` directly, while the last one starts the program
// again and reads what that start left behind. Its runs share one config directory, and each
// runner or connection is closed before the next one opens the same database.
TEST(RecoverSubmitting, MarksEverySubmittingJobAndAttemptOfEveryOrder) {
  CounterFixture counter;
  // Two orders give four jobs. The stuck ones are a bill and a tag strip from different orders, so
  // a recovery limited to one order or one kind would count one instead of two.
  test::order_with_bill_and_tags(counter);
  test::order_with_bill_and_tags(counter, "o-2", "202612190002");
  counter.execute(
      "UPDATE print_jobs SET state='submitting',printer_id='Front' WHERE id IN ('bill-1','tags-2')");
  // A job that has already failed must keep its own state and error text.
  counter.execute("UPDATE print_jobs SET state='failed',last_error='jammed' WHERE id='tags-1'");
  for (const char* job : {"bill-1", "tags-2"}) {
    // `finished_at` is left out and so starts as NULL; the end time found later can come only from
    // recovery.
    counter.execute(
        "INSERT INTO print_job_attempts(id,print_job_id,attempted_at,state) "
        "VALUES(?,?,'2026-12-19T05:00:00+00:00',"
        "'submitting')",
        std::string("a-") + job, std::string(job));
  }
  // A finished attempt of a stuck job. Attempts have to be picked by their own state, not through
  // their job, or this end time would be overwritten.
  counter.execute(
      "INSERT INTO print_job_attempts(id,print_job_id,attempted_at,finished_at,state,os_job_id) "
      "VALUES('a-old','bill-1','2026-12-18T05:00:00+00:00','2026-12-18T05:00:01+00:00','submitted','Front-1'"
      ")");

  // With the clock held, the written time is known exactly: half a second becomes `.500` with the
  // offset `+00:00`. The real clock is back before the second recovery below.
  core::set_now_for_testing(core::parse_timestamp("2026-12-20T04:00:00.5Z"));
  ASSERT_TRUE(recover_submitting(counter.state()));
  core::set_now_for_testing(std::nullopt);

  // Having `printer_id` in the filter shows that recovery keeps the destination of the interrupted
  // submission.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs WHERE state='uncertain' AND last_error=? AND "
                            "updated_at='2026-12-20T04:00:00.500+00:00' AND printer_id='Front'",
                            std::string(kEndedDuringSubmission)),
            2);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE state='uncertain' AND error=? AND "
                            "finished_at='2026-12-20T04:00:00.500+00:00'",
                            std::string(kEndedDuringSubmission)),
            2);
  EXPECT_EQ(counter.text("SELECT state||'/'||last_error FROM print_jobs WHERE id='tags-1'"), "failed/jammed");
  EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id='bill-2'"), "pending");
  EXPECT_EQ(counter.text("SELECT state||'/'||finished_at FROM print_job_attempts WHERE id='a-old'"),
            "submitted/2026-12-18T05:00:01+00:00");
  // Recovery takes no session and so has no actor to name; no audit entry is expected.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='print_job'"), 0);

  // Nothing left to mark: it commits without changing anything.
  ASSERT_TRUE(recover_submitting(counter.state()));
  // The clock runs normally by now, so a second pass that touched these rows would change
  // `updated_at` and lower the count.
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM print_jobs WHERE updated_at='2026-12-20T04:00:00.500+00:00'"), 2);

  // The queue lists them among the jobs needing attention, and only a confirmed retry re-queues them.
  Json queue = counter.ok("counter_list_print_jobs");
  ASSERT_EQ(queue.size(), 4u);
  std::vector<std::string> attention;
  for (int i = 0; i < 4; ++i)
    attention.push_back(queue[i]["id"].get<std::string>() + ":" + queue[i]["state"].get<std::string>());
  // Sorted so that the check does not depend on the order in which the queue lists its jobs.
  std::ranges::sort(attention);
  EXPECT_EQ(attention, (std::vector<std::string>{"bill-1:uncertain", "bill-2:pending", "tags-1:failed",
                                                 "tags-2:uncertain"}));
  EXPECT_EQ(counter.error("counter_retry_print_job", {{"jobId", "bill-1"}, {"confirmUncertain", false}}),
            "Inspect the printer output, then explicitly confirm before retrying an uncertain job.");
}

// The reason given when the state was made must come back word for word, with nothing put before
// it.
TEST(RecoverSubmitting, AnUnusableDatabaseIsReportedAndNothingElse) {
  auto state = storage::DatabaseState::unavailable("The database is locked by another program.");
  auto result = recover_submitting(state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The database is locked by another program.");
}

// Sends one command as a line of JSON and parses the reply. With no reply the test is marked
// failed but goes on with a null value; a reply that cannot be parsed, or that repeats a key, also
// turns into an empty value, so the caller's own check fails next.
Json answer(testing::CommandRunner& runner, std::string_view cmd, const Json& args) {
  std::optional<std::string> line = runner.request(json::write(Json{{"cmd", cmd}, {"args", args}}));
  if (!line) {
    ADD_FAILURE() << "no answer to " << cmd;
    return nullptr;
  }
  return json::read(*line, json::RepeatedKeys::kRefuse).value_or(Json());
}

// The program is killed while `lp` is still taking a bill; the next start marks that bill uncertain.
TEST(RecoverSubmitting, AProgramKilledDuringASubmissionLeavesTheJobUncertainAtTheNextStart) {
  testing::TempDir config;
  testing::TempDir bin;
  // The fake `lp` writes its process id here. The file appearing shows that the submission has
  // begun, and its content lets the test stop that process later.
  const std::filesystem::path lp_pid = bin.path() / "lp.pid";
  test::fake_lpstat(bin.path(), {"Front", "Tags"});
  // `exec` lets `sleep` take over the shell's process id, so the id written by `$$` is the one to
  // kill. The sleep holds the submission open.
  printing::test::script(bin.path() / "lp",
                         "cat >/dev/null; echo $$ > '" + lp_pid.string() + "'; exec sleep 60");
  // The temporary directory comes first, so these scripts are found before the real tools, while
  // `cat` and `sleep` still come from the rest of PATH.
  const std::map<std::string, std::string> environment = {
      {"PATH",
       bin.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};

  std::string admin_id;
  {
    // The first run creates the database and its admin, and must have ended before the test opens
    // the file itself.
    testing::CommandRunner runner(config.path(), environment);
    admin_id = answer(runner, "counter_setup_admin",
                      {{"input", {{"fullName", "Asha"}, {"pin", "1357"}}}})["ok"]["id"];
    ASSERT_EQ(runner.wait(), 0);
  }
  const std::filesystem::path database = config.path() / "com.wexlo.counter" / "laundry.db";
  {
    storage::Connection db = storage::Connection::open(database, {.create = false}).value();
    ASSERT_TRUE(db.execute(
        "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,total_amount,"
        "subtotal,created_by,created_at,updated_at,origin_device_id) VALUES('o-1','202612190001','Meera',"
        "'9876543210','piece','2026-12-19T05:00:00.000Z',100,100,?,'2026-12-19T05:00:00.000Z',"
        "'2026-12-19T05:00:00.000Z','dev')",
        admin_id));
    // Stored as pending, so the `submitting` seen later was written by the program.
    ASSERT_TRUE(
        db.execute("INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at) "
                   "VALUES('bill-1','o-1',"
                   "'bill','pending',?,'2026-12-19T05:00:00.000Z','2026-12-19T05:00:00.000Z')",
                   test::bill_payload()));
    // Dispatch wants a bill printer and a tag printer configured, even though only a bill is
    // queued here.
    for (const char* kind : {"bill", "tags"}) {
      ASSERT_TRUE(
          db.execute("INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES(?,?,?,?)",
                     std::string(kind), std::string(kind) == "bill" ? "Front" : "Tags",
                     "2026-12-19T05:00:00+00:00", admin_id));
    }
  }

  {
    testing::CommandRunner runner(config.path(), environment);
    ASSERT_TRUE(answer(runner, "counter_login", {{"userId", admin_id}, {"pin", "1357"}}).contains("ok"));
    // Sent without waiting for an answer, because the kill has to land while the dispatch is still
    // running.
    runner.send(json::write(Json{{"cmd", "counter_dispatch_print_jobs"}, {"args", {{"orderId", "o-1"}}}}));
    // Looks every 50 ms for at most 30 seconds. The file is noticed soon after `lp` starts its
    // 60-second sleep, so the kill falls inside the submission.
    for (int i = 0; i < 600 && !std::filesystem::exists(lp_pid); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(lp_pid)) << "lp never started";
    // SIGKILL cannot be caught, so the program gets no chance to record an outcome.
    ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
    EXPECT_EQ(runner.wait(), -1);
  }
  pid_t lp = 0;
  std::ifstream(lp_pid) >> lp;
  // The child is a process of its own and is stopped separately. The id stays 0 if the file could
  // not be read, and `kill` with 0 would signal the test's own process group.
  if (lp > 0) ::kill(lp, SIGKILL);
  {
    storage::Connection db = storage::Connection::open(database, {.create = false}).value();
    // Without this look between the runs, the last checks could not tell recovery from a program
    // that wrote `uncertain` before it died.
    storage::Statement row = db.query("SELECT state FROM print_jobs WHERE id='bill-1'").value();
    ASSERT_TRUE(row.step().value());
    EXPECT_EQ(row.text_at(0), "submitting") << "the kill came while the bill was being handed over";
  }

  // Starting the program is what runs the recovery. The new process has no session, so a login
  // comes before the list.
  testing::CommandRunner runner(config.path(), environment);
  ASSERT_TRUE(answer(runner, "counter_login", {{"userId", admin_id}, {"pin", "1357"}}).contains("ok"));
  const Json jobs = answer(runner, "counter_list_print_jobs", {{"orderId", "o-1"}})["ok"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["state"], "uncertain");
  EXPECT_EQ(jobs[0]["lastError"], kEndedDuringSubmission);
  EXPECT_EQ(jobs[0]["printerId"], "Front");
  ASSERT_EQ(runner.wait(), 0);
  storage::Connection db = storage::Connection::open(database, {.create = false}).value();
  // The time of a real run cannot be predicted, so the query only asks whether an end time was
  // set, which SQLite answers as 1 or 0.
  storage::Statement attempt =
      db.query("SELECT state,error,finished_at IS NOT NULL FROM print_job_attempts").value();
  ASSERT_TRUE(attempt.step().value());
  EXPECT_EQ(attempt.text_at(0), "uncertain");
  EXPECT_EQ(attempt.text_at(1), kEndedDuringSubmission);
  EXPECT_EQ(attempt.integer_at(2), 1);
}

}  // namespace
}  // namespace wexlo::print_queue
