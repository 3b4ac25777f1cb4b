// Dispatch: bill before tags, each job submitted once even when two dispatches race, and every outcome of a
// hand-off recorded on its job and its attempt.
#include "print_queue/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <thread>

#include "core/runtime.h"
#include "core/time.h"
#include "print_queue/queue_test_support.h"
#include "support/counter_fixture.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace wexlo::print_queue {
namespace {

using json::Json;
using namespace std::chrono_literals;
using printing::PrintError;
using printing::PrintErrorKind;
using printing::SubmissionCertainty;
using printing::SubmissionReceipt;
using test::order_with_bill_and_tags;
using test::use_printers;
using testing::CounterFixture;
using testing::PrivateCupsd;

// The tag ids printed in a PDF ("ID T7" lines), in the order they are read, and its number of pages.
std::pair<std::vector<std::string>, std::size_t> printed_ids(const std::filesystem::path& folder,
                                                             const std::string& pdf) {
  const std::string text = printing::test::pdf_text(folder, pdf);
  std::vector<std::string> ids;
  // The group leaves out the "ID " prefix, so "ID T7" yields "T7".
  const std::regex id(R"(ID (T\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1]);
  }
  // Pages are counted by the form feeds in the extracted text, one for each page.
  return {ids, static_cast<std::size_t>(std::ranges::count(text, '\f'))};
}

// Both ends are included: tag_ids(31, 150) gives the 120 ids from T31 to T150.
std::vector<std::string> tag_ids(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i <= to; ++i) ids.push_back("T" + std::to_string(i));
  return ids;
}

// Turns each job into "id:state", such as "bill-1:failed". Because the result is sorted, expected
// lists must be written in alphabetical order.
std::vector<std::string> states_of(const Json& jobs) {
  std::vector<std::string> states;
  for (const Json& job : jobs)
    states.push_back(job["id"].get<std::string>() + ":" + job["state"].get<std::string>());
  std::ranges::sort(states);  // jobs saved at one instant come in no fixed order
  return states;
}

// Checks outcome_of() alone, with results built by hand and neither a database nor a print system.
// Between them the cases cover certain and uncertain receipts, with and without a warning, and
// four kinds of error, of which only kSubmissionUncertain gives "uncertain".
TEST(DispatchOutcome, EveryResultOfAHandOffMapsToItsState) {
  using Result = printing::PrintResult<SubmissionReceipt>;
  struct Case {
    const char* name;
    Result result;
    Outcome outcome;
  };
  const Case cases[] = {
      {"accepted",
       SubmissionReceipt{"t", "Front-3", std::nullopt, SubmissionCertainty::kCertain},
       {"submitted", "Front-3", std::nullopt}},
      {"accepted with a warning",
       SubmissionReceipt{"t", "Front-3", "low paper", SubmissionCertainty::kCertain},
       {"submitted", "Front-3", "low paper"}},
      {"accepted but doubtful",
       SubmissionReceipt{"t", "Front-4", "CUPS process exited after launch: x",
                         SubmissionCertainty::kUncertain},
       {"uncertain", "Front-4", "CUPS process exited after launch: x"}},
      {"doubtful without a warning",
       SubmissionReceipt{"t", "Front-5", std::nullopt, SubmissionCertainty::kUncertain},
       {"uncertain", "Front-5", "Operating system accepted submission but paper output is uncertain."}},
      {"may have printed",
       std::unexpected(PrintError{PrintErrorKind::kSubmissionUncertain, "late"}),
       {"uncertain", std::nullopt, "Print submission is uncertain: late"}},
      {"printer unavailable",
       std::unexpected(PrintError{PrintErrorKind::kPrinterUnavailable, "Front"}),
       {"failed", std::nullopt, "Printer unavailable: Front"}},
      {"adapter failed",
       std::unexpected(PrintError{PrintErrorKind::kAdapterFailed, "no lp"}),
       {"failed", std::nullopt, "Print adapter failed: no lp"}},
      {"invalid request",
       std::unexpected(PrintError{PrintErrorKind::kInvalidRequest, "bad"}),
       {"failed", std::nullopt, "Invalid print request: bad"}},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_of(c.result), c.outcome) << c.name;
}

// Follows one order through the whole path against a private CUPS scheduler: claim, hand-off,
// stored outcome, attempt rows and audit entries. It ends with a second dispatch, which must
// change nothing.
TEST(Dispatch, PrintsTheBillThenTheTagsOnceEach) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  use_printers(counter, "Front", "Tags");

  Json jobs = counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  ASSERT_EQ(jobs.size(), 2u);
  for (const Json& job : jobs) {
    EXPECT_EQ(job["state"], "submitted") << json::write(job);
    EXPECT_EQ(job["lastError"], nullptr);
  }
  // The two jobs may come in either order, so they are told apart by id.
  const Json bill = jobs[0]["id"] == "bill-1" ? jobs[0] : jobs[1];
  const Json tags = jobs[0]["id"] == "bill-1" ? jobs[1] : jobs[0];
  EXPECT_EQ(bill["printerId"], "Front");
  EXPECT_EQ(tags["printerId"], "Tags");
  // The waits come before the counts below: a job accepted by the scheduler may not have been
  // delivered yet.
  ASSERT_TRUE(cups.wait_for_job("Front", bill["osJobId"].get<std::string>()));
  auto strip = cups.wait_for_job("Tags", tags["osJobId"].get<std::string>());
  ASSERT_TRUE(strip);
  // Only the strip's width of 50 is checked here; its length is checked in the test of long
  // strips.
  EXPECT_NE(strip->options.find("media=Custom.50x"), std::string::npos) << strip->options;
  EXPECT_EQ(cups.delivered("Front"), 1u);
  EXPECT_EQ(cups.delivered("Tags"), 1u);

  // The bill's hand-off was finished before the tag strip was claimed.
  const auto bill_finished = core::parse_timestamp(
      *counter.text("SELECT finished_at FROM print_job_attempts WHERE print_job_id='bill-1'"));
  // This time is taken as claim() starts, and the bill's as finish() starts. The two may be equal
  // when the clock does not move between them, so the comparison allows that.
  const auto tags_claimed = core::parse_timestamp(
      *counter.text("SELECT attempted_at FROM print_job_attempts WHERE print_job_id='tags-1'"));
  ASSERT_TRUE(bill_finished && tags_claimed);
  EXPECT_LE(*bill_finished, *tags_claimed);
  // Both attempts must carry the print system's job id and no error, as their jobs do.
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE state='submitted' AND os_job_id IS NOT "
                      "NULL AND error IS NULL"),
      2);
  // Each job writes one entry per action, so two jobs give two entries for the start and two for
  // the finish, all under the signed-in actor.
  for (const char* action : {"print_dispatch_started", "print_dispatch_finished"}) {
    EXPECT_EQ(
        counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action=? AND entity_type='print_job' AND "
                        "actor_id=?",
                        action, counter.admin_id()),
        2)
        << action;
  }

  // Nothing is pending any more: a second dispatch submits nothing.
  EXPECT_EQ(counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}}), jobs);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts"), 2);
}

// Two dispatches of the whole order and one of the tags alone compete for the same jobs. Which
// call wins a job is left open; the test asks only that each job has a single winner.
TEST(Dispatch, TwoDispatchesAtOnceSubmitEachJobOnce) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  use_printers(counter, "Front", "Tags");

  auto first = counter.start("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  auto second = counter.start("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  auto third = counter.start("counter_dispatch_print_job", {{"jobId", "tags-1"}});
  // Losing a race is not an error: claim() answers nullopt, the loser moves on and returns the
  // jobs as they stand at that moment.
  for (auto* answer : {&first, &second, &third}) EXPECT_TRUE(answer->get().has_value());

  // An attempt row is written only by the dispatch whose claim succeeds, so one row means one
  // winner.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='bill-1'"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='tags-1'"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs WHERE state='submitted'"), 2);
  std::this_thread::sleep_for(2s);  // a second copy, had one been sent, would have arrived by now
  EXPECT_EQ(cups.delivered("Front"), 1u);
  EXPECT_EQ(cups.delivered("Tags"), 1u);
}

// Covers jobs that pending_ids() must not list: one held back by its skipped flag and one already
// submitted. Both are answered as they are, by order and by id.
TEST(Dispatch, SkippedBillsAndFinishedJobsAreLeftAlone) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  testing::insert_order(counter, {});
  testing::insert_print_job(counter, {.id = "held", .payload_json = test::bill_payload(), .skipped = true});
  testing::insert_print_job(counter, {.id = "done",
                                      .kind = "tags",
                                      .state = "submitted",
                                      .payload_json = test::tags_payload(),
                                      .printer_id = "Tags",
                                      .os_job_id = "Tags-9"});

  // Nothing to dispatch: the printer profiles are not even needed.
  EXPECT_EQ(states_of(counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}})),
            (std::vector<std::string>{"done:submitted", "held:skipped"}));
  // A job with the skipped flag is answered with the state "skipped".
  EXPECT_EQ(counter.ok("counter_dispatch_print_job", {{"jobId", "held"}})["state"], "skipped");
  EXPECT_EQ(counter.ok("counter_dispatch_print_job", {{"jobId", "done"}})["osJobId"], "Tags-9");
  // An unknown order is simply an order without jobs and gives an empty list, while an unknown job
  // id is an error because its order cannot be looked up.
  EXPECT_EQ(counter.ok("counter_dispatch_print_jobs", {{"orderId", "no-such-order"}}), Json::array());
  EXPECT_EQ(counter.error("counter_dispatch_print_job", {{"jobId", "no-such-job"}}), "Print job not found.");
  // No attempt row shows that neither job was claimed, not even for a moment.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts"), 0);
  EXPECT_EQ(cups.delivered("Front") + cups.delivered("Tags"), 0u);
}

// The missing profiles are noticed before the first claim, so the error leaves no trace: no
// printer on the jobs and no audit entry.
TEST(Dispatch, WithoutPrinterProfilesPendingJobsStayPending) {
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  EXPECT_EQ(counter.error("counter_dispatch_print_jobs", {{"orderId", "o-1"}}),
            "Configure both bill and tag printers in Admin settings.");
  EXPECT_EQ(counter.error("counter_dispatch_print_job", {{"jobId", "tags-1"}}),
            "Configure both bill and tag printers in Admin settings.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs WHERE state='pending' AND printer_id IS NULL"),
            2);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='print_job'"), 0);
  // With the session locked the same call fails differently, because the sign-in is checked before
  // the jobs and the profiles are looked at.
  counter.session().lock();
  EXPECT_EQ(counter.error("counter_dispatch_print_jobs", {{"orderId", "o-1"}}),
            "Log in before using the local counter.");
}

// An unreadable bill is failed inside claim() itself, without a hand-off, and must not keep the
// order's tags from printing.
TEST(Dispatch, AnUnreadableDocumentFailsItsJobWithoutAnAttempt) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  // The payload is well-formed JSON, but its kind is not one that the print document accepts.
  counter.execute(
      "UPDATE print_jobs SET payload_json='{\"kind\":\"receipt\",\"document\":{}}' WHERE id='bill-1'");
  use_printers(counter, "Front", "Tags");

  Json jobs = counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  const Json& bill = jobs[0]["id"] == "bill-1" ? jobs[0] : jobs[1];
  EXPECT_EQ(bill["state"], "failed");
  EXPECT_TRUE(bill["lastError"].get<std::string>().starts_with("The saved print document is unreadable: "))
      << bill["lastError"];
  // The text must be longer than the fixed prefix, which shows that the parser's own reason was
  // added to it.
  EXPECT_GT(bill["lastError"].get<std::string>().size(),
            std::string("The saved print document is unreadable: ").size());
  // The printer is written only by the update that claims a job, which this bill never reached.
  // The same goes for its attempt row and audit entries.
  EXPECT_EQ(bill["printerId"], nullptr);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='bill-1'"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_id='bill-1'"), 0);
  // The loop went on after the failed bill.
  EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id='tags-1'"), "submitted");
}

// A printer that takes no jobs fails only its own job. The first order shows this for a disabled
// printer, the second for one the scheduler does not know.
TEST(Dispatch, AnUnavailableBillPrinterFailsTheBillAndStillPrintsTheTags) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  order_with_bill_and_tags(counter, "o-2", "202612190002");
  cups.disable("Front");
  use_printers(counter, "Front", "Tags");
  Json jobs = counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  EXPECT_EQ(states_of(jobs), (std::vector<std::string>{"bill-1:failed", "tags-1:submitted"}));
  const Json& bill = jobs[0]["id"] == "bill-1" ? jobs[0] : jobs[1];
  EXPECT_EQ(bill["lastError"], "Printer unavailable: Front");
  EXPECT_EQ(bill["osJobId"], nullptr);
  // The attempt stores the same error text as the job, since finish() writes both from one
  // outcome.
  EXPECT_EQ(
      counter.text("SELECT error FROM print_job_attempts WHERE print_job_id='bill-1' AND state='failed'"),
      "Printer unavailable: Front");

  // A printer removed after the profiles were saved is just as unavailable.
  use_printers(counter, "Gone", "Tags");
  Json second = counter.ok("counter_dispatch_print_job", {{"jobId", "bill-2"}});
  EXPECT_EQ(second["state"], "failed");
  EXPECT_EQ(second["lastError"], "Printer unavailable: Gone");
  // The printer's id is stored although it cannot be used: claim() writes it before the hand-off
  // finds the printer missing.
  EXPECT_EQ(second["printerId"], "Gone");
  EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id='tags-2'"), "pending") << "only the one job";
}

// Outcomes that need a CUPS client behaving in ways a real scheduler does not.
TEST(Dispatch, OutcomesOfMisbehavingClientsAreStoredOnJobAndAttempt) {
  testing::TempDir folder;
  const std::string lpstat = test::fake_lpstat(folder.path(), {"Front", "Tags", "Slow"});
  struct Case {
    const char* name;
    std::string lp_body;
    std::string printer;
    std::optional<std::chrono::milliseconds> deadline;
    std::string state;
    std::optional<std::string> os_job_id;
    std::string error;
  };
  // Once lp has started, a failure leaves doubt: exit status 1 without a job id is still
  // "uncertain", and a job id printed before the failure is kept. Only an lp that could not be
  // started gives "failed". In the deadline case the script sleeps 3 seconds against a limit of
  // 300 ms.
  const Case cases[] = {
      {"no job id", "cat >/dev/null; exit 0", "Front", std::nullopt, "uncertain", std::nullopt,
       "Print submission is uncertain: CUPS returned success without an OS job identifier"},
      {"failing lp", "cat >/dev/null; echo 'lp: Forbidden' >&2; exit 1", "Front", std::nullopt, "uncertain",
       std::nullopt, "Print submission is uncertain: CUPS process exited after launch: lp: Forbidden"},
      {"job id, then a failure",
       "cat >/dev/null; echo 'request id is Front-42 (1 file(s))'; echo 'lp: lost' >&2; exit 2", "Front",
       std::nullopt, "uncertain", "Front-42", "CUPS process exited after launch: lp: lost"},
      {"deadline passed", "sleep 3", "Slow", 300ms, "uncertain", std::nullopt,
       "Print submission is uncertain: The print system did not answer in time. Check the printer queue "
       "before "
       "retrying."},
      {"lp missing", "", "Front", std::nullopt, "failed", std::nullopt, ""},
  };
  core::Runtime runtime;
  int index = 0;
  for (const Case& c : cases) {
    // A new database for each case, so "bill-1" is pending again every time.
    CounterFixture counter;
    order_with_bill_and_tags(counter);
    use_printers(counter, c.printer, "Tags");
    // An empty body stands for a path where no lp exists. The other cases get scripts of their
    // own, from lp-1 to lp-4.
    const std::string lp =
        c.lp_body.empty()
            ? (folder.path() / "missing-lp").string()
            : printing::test::script(folder.path() / ("lp-" + std::to_string(++index)), c.lp_body);
    printing::SubmitOptions options{.clients = {.lpstat = lpstat, .lp = lp}, .deadline = c.deadline};
    // Called directly and not through the command, because the command has no way to pass submit
    // options.
    auto job = dispatch_job(counter.state(), counter.session(), runtime, "bill-1", options);
    ASSERT_TRUE(job) << c.name << ": " << job.error();
    EXPECT_EQ(job->state, c.state) << c.name;
    EXPECT_EQ(job->os_job_id, c.os_job_id) << c.name;
    ASSERT_TRUE(job->last_error) << c.name;
    // The reason after this prefix comes from the system, so only the beginning is compared.
    if (c.error.empty()) {
      EXPECT_TRUE(job->last_error->starts_with("Print adapter failed: could not start CUPS lp: "))
          << *job->last_error;
    } else {
      EXPECT_EQ(*job->last_error, c.error) << c.name;
    }
    // The job id is compared with IS, which also matches NULL to NULL; with an equals sign the
    // cases without a job id would find no row.
    EXPECT_EQ(
        counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='bill-1' AND state=? AND "
                        "error=? AND os_job_id IS ? AND finished_at IS NOT NULL",
                        c.state, *job->last_error, c.os_job_id),
        1)
        << c.name;
  }
}

// 150 tags of 30 mm are longer than the tag printer's longest strip: they print as one job of two equal
// strips, every tag once and in order, and a reprint of most of them prints the same way.
TEST(Dispatch, TagsLongerThanOneStripPrintAsOneJobOfSeveralStrips) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  testing::TempDir folder;
  testing::insert_order(counter, {});
  printing::TagDocument tags = test::tags_of(150);
  // The length is in tenths of a millimetre, so 300 is 30 mm and 150 tags need 4500 mm.
  tags.tag_length_tenths_mm = 300;
  testing::insert_print_job(
      counter, {.id = "tags-1", .kind = "tags", .payload_json = printing::PrintDocument{tags}.to_json()});
  use_printers(counter, "Front", "Tags");

  Json jobs = counter.ok("counter_dispatch_print_jobs", {{"orderId", "o-1"}});
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0]["state"], "submitted") << json::write(jobs[0]);
  auto strip = cups.wait_for_job("Tags", jobs[0]["osJobId"].get<std::string>());
  ASSERT_TRUE(strip);
  EXPECT_EQ(cups.delivered("Tags"), 1u);
  // Each strip is 75 tags and the leader: 2260 mm.
  EXPECT_NE(strip->options.find("media=Custom.50x2260.0mm"), std::string::npos) << strip->options;
  const auto [ids, pages] = printed_ids(folder.path(), strip->bytes);
  // Comparing whole lists checks the order as well, and catches a tag that is missing or printed
  // twice where the strips meet.
  EXPECT_EQ(ids, tag_ids(1, 150));
  EXPECT_EQ(pages, 2u);

  // A reprint of 120 chosen tags: two strips of 60.
  Json chosen = Json::array();
  // Leaves out T1 to T30, so the reprint must follow the chosen ids and not simply repeat the
  // first job.
  for (const std::string& id : tag_ids(31, 150)) chosen.push_back(id);
  Json reprint =
      counter.ok("counter_reprint_output",
                 {{"orderId", "o-1"}, {"kind", "tags"}, {"pieceIds", chosen}, {"requestId", "again"}});
  // The reprint is a job of its own, still pending after the command that made it, so it is
  // dispatched by its id.
  Json printed = counter.ok("counter_dispatch_print_job", {{"jobId", reprint["id"]}});
  ASSERT_EQ(printed["state"], "submitted") << json::write(printed);
  auto again = cups.wait_for_job("Tags", printed["osJobId"].get<std::string>());
  ASSERT_TRUE(again);
  // 60 tags of 30 mm are 1800 mm, and the leader adds 10 mm, as it does to the 2250 mm of 75 tags
  // above.
  EXPECT_NE(again->options.find("media=Custom.50x1810.0mm"), std::string::npos) << again->options;
  const auto [reprinted, reprinted_pages] = printed_ids(folder.path(), again->bytes);
  EXPECT_EQ(reprinted, tag_ids(31, 150));
  EXPECT_EQ(reprinted_pages, 2u);
}

// Closing the program while the bill's lp hangs: the bill ends uncertain within a short grace, long before
// its two-minute deadline, its lp is killed and reaped, and the tag strip, never claimed, stays pending.
TEST(Dispatch, ClosingTheProgramDuringAHungSubmissionEndsItAndLeavesTheRestPending) {
  testing::TempDir folder;
  const std::filesystem::path pid_file = folder.path() / "pid";
  const std::string lpstat = test::fake_lpstat(folder.path(), {"Front", "Tags"});
  // The script writes down its own process id and then replaces itself with sleep through exec.
  // The id therefore stays that of the hung process, and the test can check that this very process
  // is gone.
  const std::string lp = printing::test::script(
      folder.path() / "lp", "echo $$ > '" + pid_file.string() + "'; cat > /dev/null; exec sleep 600");
  CounterFixture counter;
  order_with_bill_and_tags(counter);
  use_printers(counter, "Front", "Tags");
  core::Runtime runtime;
  // The grace of 300 ms keeps the test short. The deadline is left at its default, so it cannot be
  // what ends the hung lp.
  const printing::SubmitOptions options{.clients = {.lpstat = lpstat, .lp = lp, .stop_grace = 300ms},
                                        .deadline = std::nullopt};
  // The dispatch blocks on the hung lp, so it runs on a thread of its own while the test closes
  // the runtime.
  auto dispatching = std::async(std::launch::async, [&] {
    return dispatch_jobs_filter(counter.state(), counter.session(), runtime, "o-1", std::nullopt, options);
  });
  // The id appears only once lp is running, which means the bill has been claimed. Closing any
  // earlier could leave the bill pending as well.
  const pid_t pid = printing::test::wait_for_pid(pid_file);
  ASSERT_GT(pid, 0);
  auto closing = std::async(std::launch::async, [&] { runtime.shutdown(); });
  // Sixty seconds is generous for a slow machine, yet well short of both the two-minute deadline
  // and the script's sleep of 600 seconds.
  ASSERT_EQ(closing.wait_for(60s), std::future_status::ready) << "closing waits for the hung lp";
  auto jobs = dispatching.get();
  // Being cut short by closing is not an error of the call: the bill's outcome is stored, the loop
  // stops, and the order's jobs are answered as usual.
  ASSERT_TRUE(jobs) << jobs.error();
  EXPECT_TRUE(printing::test::gone(pid));
  EXPECT_EQ(counter.text("SELECT state||' '||last_error FROM print_jobs WHERE id='bill-1'"),
            "uncertain Print submission is uncertain: " + std::string(printing::kClosedDuringLp));
  EXPECT_EQ(counter.text("SELECT state FROM print_jobs WHERE id='tags-1'"), "pending");
  // No attempt row shows that the tags were never claimed, and not claimed and then put back.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_job_attempts WHERE print_job_id='tags-1'"), 0);
}

}  // namespace
}  // namespace wexlo::print_queue
