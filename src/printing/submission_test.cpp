// Submission: deadlines, the order of the checks, one submission per printer, and the worker thread.
#include "printing/submission.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/background_threads.h"
#include "core/runtime.h"
#include "printing/print_test_support.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace wexlo::printing {
namespace {

using namespace std::chrono_literals;
using test::one_tag;
using test::script;
using test::two_piece_bill;

// Pins the formula at its edges: no pieces still give the base 120 seconds, 419 stay just under
// the limit with 1796, and 420 reach it. A bill of 300 items keeps 120, as only tags lengthen the
// wait.
TEST(SubmissionDeadline, GrowsWithTheTagsUpToHalfAnHour) {
  EXPECT_EQ(submission_deadline(PrintDocument{two_piece_bill()}), 120s);
  BillDocument long_bill = two_piece_bill();
  long_bill.items.assign(300, long_bill.items[0]);
  EXPECT_EQ(submission_deadline(PrintDocument{long_bill}), 120s);
  const std::pair<std::size_t, std::chrono::seconds> cases[] = {{0, 120s},    {10, 160s},   {419, 1796s},
                                                                {420, 1800s}, {500, 1800s}, {5000, 1800s}};
  for (const auto& [pieces, seconds] : cases) {
    TagDocument tags = one_tag();
    // Only the number of pieces counts for the deadline, so default-made pieces will do.
    tags.pieces.resize(pieces);
    EXPECT_EQ(submission_deadline(PrintDocument{tags}), seconds) << pieces;
  }
}

// Covers the ways a started worker can end for its caller: a receipt, the work's own error passed
// on unchanged, no answer in time, and an exception.
TEST(RunWithDeadline, ResultTimeoutAndFault) {
  core::BackgroundThreads threads;
  auto ok = run_with_deadline(threads, 5s, [](const core::StopSignal&) {
    return PrintResult<SubmissionReceipt>(
        SubmissionReceipt{"t", "J-1", std::nullopt, SubmissionCertainty::kCertain});
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->os_job_id, "J-1");

  auto refused = run_with_deadline(threads, 5s, [](const core::StopSignal&) {
    return PrintResult<SubmissionReceipt>(invalid_request("nope"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (PrintError{PrintErrorKind::kInvalidRequest, "nope"}));

  auto release = std::make_shared<std::promise<void>>();
  // The worker blocks on the gate, so the 50 ms always run out first. The gate is a shared_future
  // because std::function needs a callable that can be copied, and a plain future can't be.
  auto late =
      run_with_deadline(threads, 50ms, [gate = release->get_future().share()](const core::StopSignal&) {
        gate.wait();
        return PrintResult<SubmissionReceipt>(
            SubmissionReceipt{"t", "late", std::nullopt, SubmissionCertainty::kCertain});
      });
  // Lets the late worker finish. Its receipt reaches nobody, since the caller has already returned
  // with the uncertain error.
  release->set_value();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().display(),
            "Print submission is uncertain: The print system did not answer in time. Check the printer queue "
            "before "
            "retrying.");

  // The return type is spelled out because a body that only throws would be deduced as void, which
  // doesn't fit the expected function type.
  auto fault = run_with_deadline(threads, 5s, [](const core::StopSignal&) -> PrintResult<SubmissionReceipt> {
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(fault);
  EXPECT_EQ(
      fault.error().display(),
      "Print submission is uncertain: The print worker stopped unexpectedly. Check the printer queue before "
      "retrying.");
}

// Both halves end without the work being run and expect the adapter-failed kind, which marks a job
// that surely wasn't sent. They differ in the text: no thread to be had, or the program already
// closing.
TEST(RunWithDeadline, NoThreadNoSubmission) {
  // The constructor is given a thread maker that throws what std::thread throws when the system
  // has no thread left.
  core::BackgroundThreads threads([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  bool ran = false;
  auto result = run_with_deadline(threads, 5s, [&ran](const core::StopSignal&) {
    ran = true;
    return PrintResult<SubmissionReceipt>(invalid_request("ran"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Print adapter failed: could not start the print worker: no thread could be started");
  EXPECT_FALSE(ran);

  core::BackgroundThreads stopped;
  // Stopped before the call, so the start is refused and stopping() chooses the closing text.
  stopped.stop_and_join();
  EXPECT_EQ(run_with_deadline(
                stopped, 5s,
                [](const core::StopSignal&) { return PrintResult<SubmissionReceipt>(invalid_request("x")); })
                .error(),
            (PrintError{PrintErrorKind::kAdapterFailed,
                        "Wexlo was closed before this job was sent to the printer."}));
}

TEST(BusyPrinters, OneSlotPerPrinter) {
  auto slot = busy_printers::try_acquire("Slot-A");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(busy_printers::is_busy("Slot-A"));
  EXPECT_FALSE(busy_printers::try_acquire("Slot-A"));
  // The slot returned here is a temporary that dies at the end of this statement, which is why
  // Slot-B is free again on the next line.
  EXPECT_TRUE(busy_printers::try_acquire("Slot-B"));
  EXPECT_FALSE(busy_printers::is_busy("Slot-B"));
  slot.reset();
  EXPECT_FALSE(busy_printers::is_busy("Slot-A"));
}

// Fake clients: an lpstat that lists Front (idle), Back (disabled) and Side (idle), and an lp per test.
class Submission : public ::testing::Test {
 protected:
  // The fake lpstat also creates the file "listed", which lets a test tell whether printers were
  // listed at all.
  Submission() {
    clients_.lpstat = script(dir_ / "lpstat",
                             "touch '" + (dir_ / "listed").string() +
                                 "'\necho 'printer Front is idle.  enabled since today'\n"
                                 "echo 'printer Back disabled since today -'\necho 'printer Side is idle.'");
  }
  // Writes to the same path each time, so a later call replaces the script for the submissions
  // that follow. Call it before submit, as clients_ is copied into each submission.
  void lp(const std::string& body) { clients_.lp = script(dir_ / "lp", body); }
  // Leaves lp_grace at its default of ten seconds. Tests that need a shorter grace call
  // submit_document themselves.
  PrintResult<SubmissionReceipt> submit(const std::string& printer, PrintDocument document,
                                        std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
    return submit_document(runtime_, {printer, std::move(document)}, {clients_, deadline});
  }
  // Polls for up to 400 * 25 ms = 10 seconds. Needed after a timeout, when submit has returned but
  // the worker still holds the slot.
  bool wait_until_free(const std::string& printer) {
    for (int i = 0; i < 400 && busy_printers::is_busy(printer); ++i) std::this_thread::sleep_for(25ms);
    return !busy_printers::is_busy(printer);
  }

  testing::TempDir dir_;
  linux_adapter::CupsClients clients_;
  // Declared last and therefore destroyed first, while the folder with the scripts still exists.
  core::Runtime runtime_;
};

TEST_F(Submission, InvalidDocumentIsRefusedBeforeAnyClientRuns) {
  lp("echo 'request id is Front-1'");
  BillDocument bill = two_piece_bill();
  // A lone space rather than an empty string, to show that a blank name counts as empty.
  bill.customer_name = " ";
  auto result = submit("Front", PrintDocument{bill});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Invalid print request: customer name cannot be empty");
  // The missing marker file proves that validation ended the submission before lpstat was started.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "listed"));
}

TEST_F(Submission, PrinterMustBeListedAndAvailableBeforeItIsBusy) {
  lp("cat > /dev/null; echo 'request id is Front-1'");
  struct Case {
    std::string printer;
    std::string error;
  };
  // With Back both disabled and held, the expected text is the bare id without "still running",
  // which fixes the order of the two checks. The "front" case shows that ids are compared with
  // their case.
  auto held = busy_printers::try_acquire("Back");  // unavailable wins over busy
  const Case cases[] = {{"Nowhere", "Printer unavailable: Nowhere"},
                        {"front", "Printer unavailable: front"},
                        {"Back", "Printer unavailable: Back"}};
  for (const Case& c : cases) {
    auto result = submit(c.printer, PrintDocument{two_piece_bill()});
    ASSERT_FALSE(result) << c.printer;
    EXPECT_EQ(result.error().display(), c.error);
  }
  // The test holds the slot itself, so the refusal doesn't depend on the timing of a running lp.
  // Once it is dropped, the same submission goes through and leaves the printer free.
  auto front = busy_printers::try_acquire("Front");
  auto busy = submit("Front", PrintDocument{two_piece_bill()});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(),
            "Printer unavailable: Front: the previous print to this printer is still running");
  front.reset();
  auto free = submit("Front", PrintDocument{two_piece_bill()});
  ASSERT_TRUE(free) << free.error().display();
  EXPECT_EQ(free->os_job_id, "Front-1");
  EXPECT_FALSE(busy_printers::is_busy("Front"));
}

// The fake lp reads its whole input before it fails, so the job may have got through and the
// expected kind is uncertain. The slot must be released on this path as well, or the printer would
// refuse every later job.
TEST_F(Submission, FailedSubmissionFreesThePrinter) {
  lp("cat > /dev/null; echo 'lp: broken' >&2; exit 1");
  auto result = submit("Front", PrintDocument{two_piece_bill()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, PrintErrorKind::kSubmissionUncertain);
  EXPECT_FALSE(busy_printers::is_busy("Front"));
}

TEST_F(Submission, OnePrinterAtATimeDifferentPrintersTogether) {
  // Each lp waits until the other printer's lp has started too (or gives up after ten seconds), so both
  // print only when they run at the same time.
  const std::string folder = dir_.path().string();
  // The script takes the printer's name from its second argument, leaves a "running-" file under
  // that name and waits for the other printer's file. If submissions were serialized across
  // printers, the first lp would give up after 400 * 0.025 s = 10 seconds and exit 1, and its
  // receipt would be missing.
  lp("printer=$2; cat > /dev/null; touch '" + folder +
     "/running-'$printer\n"
     "other=Front; [ $printer = Front ] && other=Side\n"
     "i=0; while [ ! -e '" +
     folder +
     "/running-'$other ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n"
     "[ -e '" +
     folder +
     "/running-'$other ] || exit 1\n"
     "echo \"request id is $printer-1\"");
  // Each submit blocks its caller, so the two need threads of their own to overlap.
  auto front =
      std::async(std::launch::async, [&] { return submit("Front", PrintDocument{two_piece_bill()}); });
  auto side = std::async(std::launch::async, [&] { return submit("Side", PrintDocument{one_tag()}); });
  auto front_result = front.get();
  auto side_result = side.get();
  ASSERT_TRUE(front_result) << front_result.error().display();
  ASSERT_TRUE(side_result) << side_result.error().display();
  EXPECT_EQ(front_result->os_job_id, "Front-1");
  EXPECT_EQ(side_result->os_job_id, "Side-1");
}

TEST_F(Submission, SecondSubmissionToABusyPrinterIsRefusedAtOnce) {
  const std::string gate = (dir_ / "gate").string();
  // The lp reports through ".started" that it is running and then holds the printer until the gate
  // file appears, for 20 seconds at most.
  lp("cat > /dev/null; touch '" + gate + ".started'; i=0; while [ ! -e '" + gate +
     "' ] && [ $i -lt 800 ]; do sleep 0.025; i=$((i+1)); done; echo 'request id is Front-5'");
  auto first =
      std::async(std::launch::async, [&] { return submit("Front", PrintDocument{two_piece_bill()}); });
  // Without this wait the second submission could take the slot before the first one does.
  for (int i = 0; i < 800 && !std::filesystem::exists(gate + ".started"); ++i)
    std::this_thread::sleep_for(25ms);
  auto second = submit("Front", PrintDocument{two_piece_bill()});
  // Opened before the assertions: if one failed with the gate shut, the destructor of the
  // std::async future would wait until the lp gave up by itself.
  std::ofstream(gate).put('x');
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(),
            "Printer unavailable: Front: the previous print to this printer is still running");
  auto first_result = first.get();
  ASSERT_TRUE(first_result) << first_result.error().display();
  EXPECT_EQ(first_result->os_job_id, "Front-5");
}

// A timeout frees the caller but not the printer. The slot stays with the worker until its lp
// ends, otherwise a retry could run beside a job that is still being sent.
TEST_F(Submission, HungLpTimesOutAndKeepsThePrinterBusyUntilItEnds) {
  const std::string gate = (dir_ / "gate").string();
  lp("cat > /dev/null; i=0; while [ ! -e '" + gate +
     "' ] && [ $i -lt 800 ]; do sleep 0.025; i=$((i+1)); done; echo 'request id is Side-9'");
  // The caller gives up after 200 ms, but the default grace keeps the lp alive to about 10.2
  // seconds, long enough for the checks below to find the printer busy.
  auto result = submit("Side", PrintDocument{one_tag()}, 200ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Print submission is uncertain: The print system did not answer in time. Check the printer queue "
            "before "
            "retrying.");
  EXPECT_TRUE(busy_printers::is_busy("Side"));
  auto again = submit("Side", PrintDocument{one_tag()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "Side: the previous print to this printer is still running");
  // The lp now ends by itself, and the worker drops the slot although its result is no longer
  // wanted.
  std::ofstream(gate).put('x');
  EXPECT_TRUE(wait_until_free("Side"));
}

TEST_F(Submission, AnLpThatNeverEndsIsKilledAfterItsGraceAndThePrinterTakesTheNextJob) {
  const std::filesystem::path pid_file = dir_ / "pid";
  // $$ is the shell's process id, and exec puts sleep in the shell's place under that same id. The
  // recorded id is therefore the process that has to be killed, not a parent that leaves a child
  // behind.
  lp("echo $$ > '" + pid_file.string() + "'; cat > /dev/null; exec sleep 600");
  // The caller is answered after 200 ms and the lp is due to be killed about 3.2 seconds after the
  // start. The gap leaves time to see the printer still busy.
  auto result = submit_document(runtime_, {"Side", PrintDocument{one_tag()}},
                                {.clients = clients_, .deadline = 200ms, .lp_grace = 3s});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (PrintError{PrintErrorKind::kSubmissionUncertain, std::string(kNoAnswerInTime)}));
  const pid_t pid = test::wait_for_pid(pid_file);
  ASSERT_GT(pid, 0);
  // Within the grace the hung lp still holds its printer.
  auto meanwhile = submit("Side", PrintDocument{one_tag()});
  ASSERT_FALSE(meanwhile);
  EXPECT_EQ(meanwhile.error().text, "Side: the previous print to this printer is still running");
  // Then it is killed and reaped, and the printer takes the next job.
  EXPECT_TRUE(wait_until_free("Side"));
  // Checked right after the slot became free: the printer may be released only once the old lp is
  // dead and reaped, or two could run on it at once.
  EXPECT_TRUE(test::gone(pid));
  lp("cat > /dev/null; echo 'request id is Side-10'");
  auto next = submit("Side", PrintDocument{one_tag()});
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(next->os_job_id, "Side-10");
}

TEST_F(Submission, ClosingTheProgramEndsAHungLpAfterAShortGrace) {
  const std::filesystem::path pid_file = dir_ / "pid";
  lp("echo $$ > '" + pid_file.string() + "'; cat > /dev/null; exec sleep 600");
  // The short grace keeps the test quick once closing has begun to end the lp.
  clients_.stop_grace = 300ms;
  // A runtime of its own, as the test shuts it down while a submission is running.
  core::Runtime runtime;
  // The bill's own deadline (two minutes) is far away when the program closes.
  auto printing = std::async(std::launch::async, [&] {
    return submit_document(runtime, {"Front", PrintDocument{two_piece_bill()}},
                           {.clients = clients_, .deadline = std::nullopt});
  });
  // Waits until the lp is really running. A shutdown before that would give the
  // closed-before-sending error, a plain failure, instead of the uncertain one expected here.
  const pid_t pid = test::wait_for_pid(pid_file);
  ASSERT_GT(pid, 0);
  auto closing = std::async(std::launch::async, [&] { runtime.shutdown(); });
  // The bill's lp would be killed by its deadline only after 120 + 10 = 130 seconds. Finishing
  // within 60 shows that the stop signal ended it.
  ASSERT_EQ(closing.wait_for(60s), std::future_status::ready) << "closing waits for the hung lp";
  auto result = printing.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (PrintError{PrintErrorKind::kSubmissionUncertain, std::string(kClosedDuringLp)}));
  EXPECT_TRUE(test::gone(pid));
  EXPECT_FALSE(busy_printers::is_busy("Front"));
  // Shutdown must leave no print worker behind, even one whose lp was hung.
  EXPECT_EQ(runtime.background().running(), 0u);
}

// Uses the default clients against a private scheduler instead of the fake scripts, so the real
// listing and the real lp answer are read. The receipt's job id must be one the queue knows, and a
// printer disabled afterwards must be refused by the next submission.
TEST(SubmissionWithPrivateCups, BillReachesTheQueue) {
  testing::PrivateCupsd cups({"Front"});
  core::Runtime runtime;
  auto receipt = submit_document(runtime, {"Front", PrintDocument{two_piece_bill()}});
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_EQ(receipt->certainty, SubmissionCertainty::kCertain);
  EXPECT_TRUE(cups.wait_for_job("Front", receipt->os_job_id));
  cups.disable("Front");
  auto disabled = submit_document(runtime, {"Front", PrintDocument{two_piece_bill()}});
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().display(), "Printer unavailable: Front");
}

}  // namespace
}  // namespace wexlo::printing
