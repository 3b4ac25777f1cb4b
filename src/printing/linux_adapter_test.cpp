// The CUPS adapter against a private scheduler, and fake clients for what a scheduler cannot be made to do.
#include "printing/linux_adapter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "printing/child_process.h"
#include "printing/print_test_support.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace wexlo::printing {
namespace {

using namespace std::chrono_literals;
using test::gone;
using test::one_tag;
using test::pid_in;
using test::script;
using test::two_piece_bill;

// Checks the adapter from its plain text rules up to real child processes. The first tests feed
// fixed client output and documents to the parsing and argument functions without starting
// anything. The next group lists queues and submits jobs through one scheduler that its tests
// share, and compares what arrived. The last group writes small shell scripts into a temporary
// directory and passes their paths to the adapter, so that refusals, hangs, early exits and leaked
// descriptors can be forced. The submit tests tell a certain receipt, an uncertain receipt with a
// warning, and an error apart.
std::size_t open_descriptors() {
  std::size_t count = 0;
  // The iterator's own open directory is counted too. It adds one to each call, so two counts can
  // still be compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Takes the first media box written as plain text in the PDF, with its origin at 0 0. "/MediaBox [
// 0 0 841.89 595.28 ]" gives {841.89, 595.28}; without a match both sizes are 0, which fails the
// callers' size checks.
std::pair<double, double> media_box(const std::string& pdf) {
  std::smatch match;
  if (!std::regex_search(pdf, match, std::regex(R"(/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])")))
    return {};
  return {std::stod(match[1]), std::stod(match[2])};
}

// The last two fields of a printer are whether it is the default and whether it is available.
// Results follow the order of the output, and a repeated name stays a repeated entry.
TEST(LpstatOutput, PrintersDefaultAndAvailability) {
  struct Case {
    std::string output;
    std::vector<PrinterInfo> printers;
  };
  // The cases fix the edges: the name must follow "printer " at the very start of a line, a reason
  // line is skipped, a blank name gives no entry, and an empty default marks none. The word
  // "disabled" counts without a comma after it, so "disabled, accepting requests" still yields an
  // available printer.
  const Case cases[] = {
      {"printer Front is idle.  enabled since Mon 01 Jan 2024\nsystem default destination: Front\n",
       {{"Front", "Front", true, true}}},
      {"printer Tags disabled since Mon 01 Jan 2024 -\n\treason unknown\nprinter Front now printing "
       "Front-3.\r\n",
       {{"Tags", "Tags", false, false}, {"Front", "Front", false, true}}},
      {"printer    \nprinter Back is IDLE.\n", {{"Back", "Back", false, true}}},
      {"printer A is idle.\nsystem default destination: \n", {{"A", "A", false, true}}},
      {"printer A is idle.\nsystem default destination:\nno system default destination\n",
       {{"A", "A", false, true}}},
      {" printer X is idle.\nprinter A disabled, accepting requests\nprinter A is idle.\n",
       {{"A", "A", false, true}, {"A", "A", false, true}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linux_adapter::parse_printers(c.output), c.printers) << c.output;
}

// The marker may stand on a later line and extra spaces before the id are skipped, but its case
// and language must match. A marker followed by blanks alone gives no id, not an empty one.
TEST(CupsJobId, FirstWordAfterTheMarker) {
  EXPECT_EQ(cups_job_id("request id is Front-17 (1 file(s))\n"), "Front-17");
  EXPECT_EQ(cups_job_id("note\nrequest id is   Tags-7"), "Tags-7");
  EXPECT_EQ(cups_job_id("request id is    \n"), std::nullopt);
  EXPECT_EQ(cups_job_id("Anfrage-ID ist Front-17"), std::nullopt);
  EXPECT_EQ(cups_job_id("Request id is Front-1"), std::nullopt);
}

// The match covers the whole string, so a fraction of a second or a numeric offset in place of Z
// would fail.
TEST(NowRfc3339, WholeSecondsAndZ) {
  EXPECT_TRUE(std::regex_match(now_rfc3339(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << now_rfc3339();
}

TEST(LpArguments, MediaAndOrientationByKind) {
  // The order is fixed, which is why the tag checks below can pick the media at index 5 and the
  // orientation at 7. "--" ends the options and "-" makes lp read the document from its standard
  // input.
  EXPECT_EQ(*linux_adapter::lp_arguments("Front", PrintDocument{two_piece_bill()}),
            (std::vector<std::string>{"-d", "Front", "-o", "sides=one-sided", "-o", "media=A5", "-o",
                                      "orientation-requested=4", "--", "-"}));
  TagDocument tags = one_tag();  // 1016 + 100 tenths
  EXPECT_EQ(linux_adapter::lp_arguments("Tags", PrintDocument{tags})->at(5), "media=Custom.50x111.6mm");
  EXPECT_EQ(linux_adapter::lp_arguments("Tags", PrintDocument{tags})->at(7), "orientation-requested=3");
  // 1000 + 100 = 1100 tenths, written as 110.0: the decimal stays even when it is zero.
  tags.tag_length_tenths_mm = 1000;
  EXPECT_EQ(linux_adapter::lp_arguments("Tags", PrintDocument{tags})->at(5), "media=Custom.50x110.0mm");
  // More tags than one strip holds: the media is one strip of the job, 75 tags of 30 mm and the leader.
  tags.tag_length_tenths_mm = 300;
  // In one piece, 150 tags would need 150 x 300 + 100 = 45100 tenths. The expected media is that
  // of half the tags, 75 x 300 + 100 = 22600 tenths or 2260.0 mm, so the job is split evenly.
  tags.pieces.assign(150, tags.pieces[0]);
  EXPECT_EQ(linux_adapter::lp_arguments("Tags", PrintDocument{tags})->at(5), "media=Custom.50x2260.0mm");
}

// The scheduler is started once for the suite and held in a static pointer, because the suite
// hooks are static and run outside any test object. Its queues and their state are shared, so a
// test that changed the default or a disabled queue would upset the listing test.
class PrivateCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = new testing::PrivateCupsd({"Front", "Tags", "Back"});
    cups_->set_default("Front");
    // One queue is disabled so that the listing has an unavailable printer to report.
    cups_->disable("Back");
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }
  static testing::PrivateCupsd* cups_;
};
testing::PrivateCupsd* PrivateCups::cups_ = nullptr;

TEST_F(PrivateCups, ListsTheQueuesWithDefaultAndDisabled) {
  auto printers = linux_adapter::list();
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // good result.
  ASSERT_TRUE(printers) << printers.error().display();
  // The queues were created as Front, Tags, Back but are expected in alphabetical order.
  std::vector<PrinterInfo> expected = {
      {"Back", "Back", false, false}, {"Front", "Front", true, true}, {"Tags", "Tags", false, true}};
  EXPECT_EQ(*printers, expected);
}

// The page in the PDF and the media asked of the printer are separate: the drawing is A4 landscape
// while the options name A5. Both are checked on the job as the scheduler received it.
TEST_F(PrivateCups, BillArrivesAsAnA4LandscapePdfWithA5Options) {
  auto receipt = linux_adapter::submit("Front", PrintDocument{two_piece_bill()});
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_EQ(receipt->certainty, SubmissionCertainty::kCertain);
  EXPECT_EQ(receipt->warning, std::nullopt);
  // The id is checked before it is used, since the wait below looks the job up by it.
  ASSERT_TRUE(receipt->os_job_id.starts_with("Front-")) << receipt->os_job_id;
  auto job = cups_->wait_for_job("Front", receipt->os_job_id);
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->bytes.starts_with("%PDF-"));
  const auto [width, height] = media_box(job->bytes);
  EXPECT_NEAR(width, 841.89, 0.001);
  EXPECT_NEAR(height, 595.28, 0.001);
  // Each option is looked for as a substring, so neither their order nor other options in the text
  // matter.
  for (const char* option : {"media=A5", "orientation-requested=4", "sides=one-sided"}) {
    EXPECT_NE(job->options.find(option), std::string::npos) << option << " in " << job->options;
  }
}

TEST_F(PrivateCups, TagStripArrivesAsLongAsTheStrip) {
  auto receipt = linux_adapter::submit("Tags", PrintDocument{one_tag()});
  ASSERT_TRUE(receipt) << receipt.error().display();
  auto job = cups_->wait_for_job("Tags", receipt->os_job_id);
  ASSERT_TRUE(job);
  const auto [width, height] = media_box(job->bytes);
  // 50 mm x 72 / 25.4 = 141.732 points, and 1116 tenths x 72 / 254 = 316.346 points. The PDF page
  // and the custom media below must describe the same strip.
  EXPECT_NEAR(width, 141.732, 0.001);
  EXPECT_NEAR(height, 316.346, 0.001);
  EXPECT_NE(job->options.find("media=Custom.50x111.6mm"), std::string::npos) << job->options;
  EXPECT_NE(job->options.find("orientation-requested=3"), std::string::npos) << job->options;
}

// Even a plain refusal counts as uncertain once lp has been started: from its exit the adapter
// does not conclude that nothing was queued.
TEST_F(PrivateCups, AnUnknownQueueIsRefusedByLpAfterItStarted) {
  auto receipt = linux_adapter::submit("Nowhere", PrintDocument{two_piece_bill()});
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().kind, PrintErrorKind::kSubmissionUncertain);
  EXPECT_TRUE(receipt.error().text.starts_with("CUPS process exited after launch: lp:"))
      << receipt.error().text;
}

// Uses a scheduler of its own, because stopping the suite's shared one would break the tests that
// need it running.
TEST(StoppedCups, ListingFailsWithTheClientsOwnWords) {
  testing::PrivateCupsd cups({"Front"});
  cups.stop();
  auto printers = linux_adapter::list();
  ASSERT_FALSE(printers);
  EXPECT_EQ(printers.error().kind, PrintErrorKind::kAdapterFailed);
  // The wording belongs to the client, so the test asks only for some text, and for it to be a
  // single line.
  EXPECT_FALSE(printers.error().text.empty());
  EXPECT_EQ(printers.error().text.find('\n'), std::string::npos);
}

// Each test gets a fresh directory for its scripts. The helpers replace one client path and leave
// the other settings at their defaults, so a test can still adjust a deadline on the result.
class FakeClients : public ::testing::Test {
 protected:
  linux_adapter::CupsClients with_lpstat(const std::string& body) {
    linux_adapter::CupsClients clients;
    clients.lpstat = script(dir_ / "lpstat", body);
    return clients;
  }
  linux_adapter::CupsClients with_lp(const std::string& body) {
    linux_adapter::CupsClients clients;
    clients.lp = script(dir_ / "lp", body);
    return clients;
  }
  testing::TempDir dir_;
};

TEST_F(FakeClients, ListingOutcomes) {
  struct Case {
    std::string body;
    std::string error;  // display text
  };
  // Error output is trimmed and reported after the fixed prefix. A silent exit or a death by
  // signal leaves that text empty, and the shell's \377 is a lone 0xFF byte, which must come out
  // as the replacement character.
  const Case cases[] = {
      {"exit 1", "Print adapter failed: "},
      {"echo '  lpstat: no luck  ' >&2; exit 2", "Print adapter failed: lpstat: no luck"},
      {"kill -9 $$", "Print adapter failed: "},
      {"printf 'lpstat: \\377bad\\n' >&2; exit 1", "Print adapter failed: lpstat: \uFFFDbad"},
  };
  for (const Case& c : cases) {
    auto printers = linux_adapter::list(with_lpstat(c.body));
    ASSERT_FALSE(printers) << c.body;
    EXPECT_EQ(printers.error().display(), c.error) << c.body;
  }
  // A client that cannot be started is reported with the system's reason, unlike one that ran and
  // failed.
  linux_adapter::CupsClients missing;
  missing.lpstat = (dir_ / "no-such-lpstat").string();
  auto printers = linux_adapter::list(missing);
  ASSERT_FALSE(printers);
  EXPECT_EQ(printers.error().display(),
            "Print adapter failed: could not run lpstat: No such file or directory");
}

// The parsers match English words, so a German locale in the parent must not reach the client. The
// fake prints its LC_ALL after an "L": the id "LC" proves that it saw the value C.
TEST_F(FakeClients, ClientsRunWithTheCLocaleOnly) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  auto printers = linux_adapter::list(
      with_lpstat("echo \"printer L$LC_ALL is idle.\"; echo \"printer P$WEXLO_KEPT is idle.\""));
  ::unsetenv("LC_ALL");
  // The variable is already unset here, so a failed assertion, which returns from the test, cannot
  // leave it to later tests.
  ASSERT_TRUE(printers) << printers.error().display();
  ASSERT_EQ(printers->size(), 2u);
  EXPECT_EQ((*printers)[0].id, "LC");
}

// The script records its shell's pid and then uses exec, so the sleep keeps that very pid and the
// check at the end looks at the process that hung.
TEST_F(FakeClients, AHungListingIsKilledAtItsDeadline) {
  linux_adapter::CupsClients clients =
      with_lpstat("echo $$ > '" + (dir_ / "pid").string() + "'; exec sleep 60");
  clients.list_deadline = std::chrono::milliseconds(300);
  auto printers = linux_adapter::list(clients);
  ASSERT_FALSE(printers);
  // The message counts whole seconds, so the 300 ms deadline is reported as 0.
  EXPECT_EQ(printers.error().display(),
            "Print adapter failed: the print system did not answer the printer list within 0 seconds");
  std::ifstream in(dir_ / "pid");
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. A zombie still exists, so this also shows that
  // the client was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the hung lpstat is still running";
}

TEST_F(FakeClients, LpOutcomes) {
  // Reads the whole PDF first. A fake that exited earlier could make the write fail and lead to a
  // different error than the case expects.
  const std::string drain = "cat > /dev/null; ";
  struct Case {
    std::string body;
    std::optional<SubmissionCertainty> certainty;  // nullopt: an error
    std::string text;                              // job id, or the error's display text
    std::optional<std::string> warning;
  };
  // Success with an id is certain. An id from a failed lp still gives a receipt, but an uncertain
  // one with the trimmed error output as its warning. Without an id the result is an error, even
  // when lp exits with 0.
  const Case cases[] = {
      {drain + "echo 'request id is Tags-7 (1 file(s))'", SubmissionCertainty::kCertain, "Tags-7",
       std::nullopt},
      {drain + "echo 'request id is Tags-8 (1 file(s))'; echo ' late trouble ' >&2; exit 1",
       SubmissionCertainty::kUncertain, "Tags-8", "CUPS process exited after launch: late trouble"},
      {drain + "echo 'Anfrage-ID ist Tags-9'", std::nullopt,
       "Print submission is uncertain: CUPS returned success without an OS job identifier", std::nullopt},
      {drain + "echo 'lp: Error - no such queue' >&2; exit 1", std::nullopt,
       "Print submission is uncertain: CUPS process exited after launch: lp: Error - no such queue",
       std::nullopt},
      {drain + "kill -9 $$", std::nullopt,
       "Print submission is uncertain: CUPS process exited after launch: ", std::nullopt},
  };
  for (const Case& c : cases) {
    auto receipt = linux_adapter::submit("Tags", PrintDocument{one_tag()}, with_lp(c.body));
    if (c.certainty) {
      ASSERT_TRUE(receipt) << c.body << ": " << receipt.error().display();
      EXPECT_EQ(receipt->certainty, *c.certainty);
      EXPECT_EQ(receipt->os_job_id, c.text);
      EXPECT_EQ(receipt->warning, c.warning);
    } else {
      ASSERT_FALSE(receipt) << c.body;
      EXPECT_EQ(receipt.error().display(), c.text);
    }
  }
}

// The shell's printf repeats its format for each argument, so the file holds one line with a bar
// after each, and an argument split or joined by mistake would show.
TEST_F(FakeClients, LpGetsTheArgumentsAndThePdfOnItsInput) {
  const std::string out = (dir_ / "got").string();
  auto receipt = linux_adapter::submit("Front", PrintDocument{two_piece_bill()},
                                       with_lp("printf '%s|' \"$@\" > '" + out + ".args'; cat > '" + out +
                                               ".pdf'; echo 'request id is Front-1'"));
  ASSERT_TRUE(receipt) << receipt.error().display();
  std::ifstream args(out + ".args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "-d|Front|-o|sides=one-sided|-o|media=A5|-o|orientation-requested=4|--|-|");
  std::ifstream pdf(out + ".pdf", std::ios::binary);
  // Filled with zero bytes beforehand, so a missing or short file compares unequal.
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

TEST_F(FakeClients, AnLpThatExitsBeforeReadingIsUncertainNotACrash) {
  // A long bill, so the PDF is more than a pipe holds.
  BillDocument bill = two_piece_bill();
  // 400 items at 100 each make 40000 and 400 pieces, so the totals below are changed together with
  // the items.
  bill.items.assign(400, BillItem{"Shirt कुर्ता", "Wash", 1, 100, 100});
  bill.subtotal_minor = 40000;
  bill.balance_minor = 40000;
  bill.physical_piece_count = 400;
  auto receipt = linux_adapter::submit("Front", PrintDocument{bill}, with_lp("exit 3"));
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().kind, PrintErrorKind::kSubmissionUncertain);
  // Two texts are accepted, because either the failed write or the exit of lp may be what is
  // reported. Both leave the submission uncertain.
  EXPECT_TRUE(receipt.error().text.starts_with("CUPS may have accepted the job before input failed: ") ||
              receipt.error().text == "CUPS process exited after launch: ")
      << receipt.error().text;

  // If lp cannot be started, no job can exist, so this is a definite adapter failure and not an
  // uncertain submission.
  linux_adapter::CupsClients missing;
  missing.lp = (dir_ / "no-such-lp").string();
  auto refused = linux_adapter::submit("Front", PrintDocument{two_piece_bill()}, missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Print adapter failed: could not start CUPS lp: No such file or directory");
}

// Crosses two ways of hanging with two reasons to stop. In each case the error must name the right
// reason, the process must be gone, and no descriptor may be left open here.
TEST_F(FakeClients, AnLpThatNeverEndsIsKilledAndReapedAtItsDeadlineOrWhenTheProgramCloses) {
  const std::filesystem::path pid_file = dir_ / "pid";
  // The pid is written before the input is drained, and exec keeps it for the sleep, so the file
  // names the process that must be killed.
  const std::string record = "echo $$ > '" + pid_file.string() + "'; cat > /dev/null; ";
  struct Case {
    const char* name;
    std::string body;
    bool closing;  // the program closes while lp runs, long before its deadline
    std::string_view error;
  };
  // With its output closed, lp gives end of file at once while it still runs, so reading to the
  // end is not enough to know that it has finished.
  const Case cases[] = {
      {"hung with its output open", record + "exec sleep 600", false, kNoAnswerInTime},
      {"hung after closing its output", record + "exec sleep 600 >/dev/null 2>&1", false, kNoAnswerInTime},
      {"hung when the program closes", record + "exec sleep 600", true, kClosedDuringLp},
      {"output closed when the program closes", record + "exec sleep 600 >/dev/null 2>&1", true,
       kClosedDuringLp},
  };
  // Taken before the first case and compared after the last, so a pipe end left open by any of
  // them shows as a difference.
  const std::size_t descriptors = open_descriptors();
  for (const Case& c : cases) {
    // A pid left by the previous case would let the closer stop the submission before this lp has
    // started.
    std::filesystem::remove(pid_file);
    linux_adapter::CupsClients clients = with_lp(c.body);
    clients.stop_grace = 300ms;
    core::StopSignal stop;
    // A closing case gets 600 s, so its deadline cannot be what ended it. The others get 1.5 s and
    // no stop request. The bounds hold a pointer to the signal, which therefore has to outlive the
    // submission.
    linux_adapter::LpBounds bounds{std::chrono::steady_clock::now() + (c.closing ? 600s : 1500ms), &stop};
    std::jthread closer([&] {
      if (!c.closing) return;
      // Waits until lp has recorded its pid, so the stop arrives while it runs. After 800 x 25 ms,
      // 20 seconds, it stops anyway rather than hang the test.
      for (int i = 0; i < 800 && pid_in(pid_file) == 0; ++i) std::this_thread::sleep_for(25ms);
      stop.request_stop();
    });
    auto receipt = linux_adapter::submit("Tags", PrintDocument{one_tag()}, clients, bounds);
    closer.join();
    ASSERT_FALSE(receipt) << c.name;
    EXPECT_EQ(receipt.error(), (PrintError{PrintErrorKind::kSubmissionUncertain, std::string(c.error)}))
        << c.name;
    const pid_t pid = pid_in(pid_file);
    ASSERT_GT(pid, 0) << c.name;
    EXPECT_TRUE(gone(pid)) << c.name << ": lp still runs or was left a zombie";
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(FakeClients, AClientHoldsNoOtherEndOfItsPipes) {
  // Each fd of lp's shell as "fd target"; the three standard streams are our pipes, and no other descriptor
  // may lead to the same pipes (a leaked end would keep lp's input open or its output unfinished).
  const std::string out = (dir_ / "fds").string();
  // The loop's output goes to the file, so while the links are read the shell's descriptor 1 is
  // that file and not the pipe.
  auto receipt = linux_adapter::submit(
      "Tags", PrintDocument{one_tag()},
      with_lp("cat > /dev/null; for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done > '" +
              out + "'; echo 'request id is Tags-1'"));
  ASSERT_TRUE(receipt) << receipt.error().display();
  std::ifstream in(out);
  std::map<int, std::string> targets;
  int fd = 0;
  std::string target;
  while (in >> fd >> target) targets[fd] = target;
  // Only 0 and 2 are compared for that reason: the shell may keep its real output under a higher
  // number during the loop, and that copy is no leak.
  ASSERT_TRUE(targets.contains(0) && targets.contains(2));
  std::set<std::string> ours = {targets[0], targets[2]};
  for (const std::string& pipe : ours) EXPECT_TRUE(pipe.starts_with("pipe:")) << pipe;
  for (const auto& [number, to] : targets) {
    if (number == 0 || number == 2) continue;
    EXPECT_FALSE(ours.contains(to)) << "descriptor " << number << " leads to " << to;
  }
}

TEST_F(FakeClients, NothingStartsForADocumentThatCannotBeDrawn) {
  TagDocument tags = one_tag();
  // With the 100 tenths of leader this makes 32768 tenths, and a single tag cannot be shared out
  // over several strips.
  tags.tag_length_tenths_mm = 32668;  // one tag longer than the longest strip
  // The fake would create this file as soon as it ran, so its absence shows that the document was
  // refused before lp was started.
  const std::string marker = (dir_ / "ran").string();
  auto receipt = linux_adapter::submit("Tags", PrintDocument{tags}, with_lp("touch '" + marker + "'"));
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().kind, PrintErrorKind::kInvalidRequest);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace wexlo::printing
