// Retrying failed and uncertain print jobs.
#include "print_queue/retry.h"

#include <gtest/gtest.h>

#include "print_queue/queue_test_support.h"
#include "support/counter_fixture.h"
#include "support/private_cupsd.h"

namespace wexlo::print_queue {
namespace {

using json::Json;
using test::use_printers;
using testing::CounterFixture;
using testing::PrivateCupsd;

// Runs `counter_retry_print_job` on jobs stored directly in the state under test. Where a
// submission is expected, a private print server offers the queues `Front` and `Tags`; the tests
// that stop at a refusal or at unconfigured printers do without it. `order_with_job` leaves the
// marks of an earlier submission in the row, which shows whether a retry cleared them or a refusal
// kept them.
Json retry(std::string_view job, bool confirm) {
  return {{"jobId", job}, {"confirmUncertain", confirm}};
}

// Printer, system job id and error are filled in as if the job had been sent once, but no attempt
// row is asked for, so attempts counted later come from the retry.
void order_with_job(CounterFixture& counter, const std::string& state,
                    const std::string& order_status = "received") {
  testing::insert_order(counter, {.status = order_status});
  testing::insert_print_job(counter, {.id = "j-1",
                                      .state = state,
                                      .payload_json = test::bill_payload(),
                                      .printer_id = "Front",
                                      .os_job_id = "Front-1",
                                      .last_error = "earlier trouble"});
}

TEST(RetryPrintJob, FailedJobsAreSentAgainWithOrWithoutConfirmation) {
  // One server lasts through all four rounds, while each round has a fresh database and can use
  // `j-1` again.
  PrivateCupsd cups({"Front", "Tags"});
  for (bool confirm : {false, true}) {
    // The order's own status plays no part: a job of a cancelled order is sent as well.
    for (const char* order_status : {"received", "cancelled"}) {
      CounterFixture counter;
      order_with_job(counter, "failed", order_status);
      use_printers(counter, "Front", "Tags");
      Json job = counter.ok("counter_retry_print_job", retry("j-1", confirm));
      EXPECT_EQ(job["state"], "submitted") << confirm << order_status;
      EXPECT_EQ(job["lastError"], nullptr);
      ASSERT_TRUE(job["osJobId"].is_string());
      // Asks the print server about the job, so `submitted` is confirmed by more than the row in
      // the database.
      EXPECT_TRUE(cups.wait_for_job("Front", job["osJobId"].get<std::string>()));
      EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='print_retry_queued' AND "
                                "entity_id='j-1' AND actor_id=?",
                                counter.admin_id()),
                1);
    }
  }
}

TEST(RetryPrintJob, UncertainJobsNeedConfirmation) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  order_with_job(counter, "uncertain");
  use_printers(counter, "Front", "Tags");
  EXPECT_EQ(counter.error("counter_retry_print_job", retry("j-1", false)),
            "Inspect the printer output, then explicitly confirm before retrying an uncertain job.");
  // An accepted retry clears the error and the system job id, so finding both shows that the
  // refusal came before the update.
  EXPECT_EQ(counter.text("SELECT state||'/'||last_error||'/'||os_job_id FROM print_jobs"),
            "uncertain/earlier trouble/Front-1");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='print_retry_queued'"), 0);
  // The same job goes through once confirmed; the refused call left nothing in its way.
  EXPECT_EQ(counter.ok("counter_retry_print_job", retry("j-1", true))["state"], "submitted");
}

TEST(RetryPrintJob, OtherStatesAndUnknownJobsAreRefused) {
  CounterFixture counter;
  testing::insert_order(counter, {});
  // The state doubles as the job id, so each round has its own row.
  for (const char* state : {"pending", "submitting", "submitted"}) {
    testing::insert_print_job(counter, {.id = state, .state = state, .payload_json = test::bill_payload()});
    // Confirmation only opens the way for uncertain jobs; in these states it makes no difference.
    for (bool confirm : {false, true}) {
      EXPECT_EQ(counter.error("counter_retry_print_job", retry(state, confirm)),
                "Only failed or explicitly confirmed uncertain jobs can be retried.")
          << state;
    }
    EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id=?", std::string(state)), state);
  }
  // Skipped jobs are refused too, even with confirmation.
  testing::insert_print_job(counter, {.id = "held", .payload_json = test::bill_payload(), .skipped = true});
  EXPECT_EQ(counter.error("counter_retry_print_job", retry("held", true)),
            "Only failed or explicitly confirmed uncertain jobs can be retried.");
  EXPECT_EQ(counter.error("counter_retry_print_job", retry("nobody", true)), "Print job not found.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='print_retry_queued'"), 0);
}

TEST(RetryPrintJob, WithoutPrintersTheJobIsQueuedAndTheDispatchErrorAnswered) {
  CounterFixture counter;
  order_with_job(counter, "failed");
  // The retry is already committed when dispatch finds no printers, so the caller sees an error
  // although the job has been queued.
  EXPECT_EQ(counter.error("counter_retry_print_job", retry("j-1", false)),
            "Configure both bill and tag printers in Admin settings.");
  Json jobs = counter.ok("counter_list_print_jobs", {{"orderId", "o-1"}});
  EXPECT_EQ(jobs[0]["state"], "pending");
  EXPECT_EQ(jobs[0]["lastError"], nullptr);
  EXPECT_EQ(jobs[0]["osJobId"], nullptr);
  EXPECT_EQ(jobs[0]["printerId"], "Front") << "the destination of its last claim stays";
  // The audit entry was committed together with the new state, so the dispatch error does not undo
  // it.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='print_retry_queued'"), 1);
}

TEST(RetryPrintJob, AFailingNewSubmissionIsAnsweredAsTheFailedJob) {
  PrivateCupsd cups({"Front", "Tags"});
  // Stops the queue before the retry, so the job is accepted for retry and fails only when it is
  // submitted.
  cups.disable("Front");
  CounterFixture counter;
  order_with_job(counter, "failed");
  use_printers(counter, "Front", "Tags");
  // The command succeeds and the failure is in the job itself. The new error text replaces the
  // earlier one.
  Json job = counter.ok("counter_retry_print_job", retry("j-1", false));
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["lastError"], "Printer unavailable: Front");
  // The failed submission is still recorded as an attempt.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='j-1'"), 1);
}

}  // namespace
}  // namespace wexlo::print_queue
