// Saving the daily report as CSV through the shell's save dialog: the dialog's request, cancelling, the
// checks after the dialog, the exact file, replacing an existing file, and a failed write that leaves the old
// file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "core/save_dialog.h"
#include "core/time.h"
#include "insights/daily_report.h"
#include "support/counter_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::insights {
namespace {

using json::Json;
using testing::CounterFixture;

// A dialog that answers with a chosen path after running something "while it is open".
class ScriptedDialog final : public core::SaveDialog {
 public:
  // Plays the dialog in a set order: it notes the request, runs `while_open`, then answers with
  // `failure` if one is set, else with `answer`. The hook runs before the answer is read, so it
  // may still change it. The lock is held throughout, so a hook that opened this same dialog again
  // would deadlock.
  Result<std::optional<std::filesystem::path>> choose_save_path(
      const core::SaveDialogRequest& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (while_open) while_open();
    if (failure) return fail(*failure);
    return answer;
  }
  std::mutex mutex;
  std::vector<core::SaveDialogRequest> requests;
  // Left empty, this is a successful reply without a path, which is how the tests play a cancelled
  // dialog.
  std::optional<std::filesystem::path> answer;
  std::function<void()> while_open;
  std::optional<std::string> failure;
};

// Binary mode keeps the "\r\n" line ends as they are on disk. A file that cannot be opened reads
// as an empty string, so a comparison with real content still fails.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ExportTest : public ::testing::Test {
 protected:
  // `dialog_` is handed over while the members are being built, so it has to stay declared before
  // `counter_`. The clock is set to 17:30 in India, which makes 2026-03-05 the shop date.
  ExportTest() : counter_(testing::CounterFixtureOptions{.save_dialog = dialog_}) {
    core::set_now_for_testing(*core::parse_timestamp("2026-03-05T12:00:00Z"));
    // One bill of 500.07 rupees received at 10:00 in India, with 200 rupees of cash paid at the
    // same moment: the amounts in `kFile`.
    counter_.execute(
        "INSERT INTO orders(id,order_number,customer_name,customer_phone,order_type,received_at,subtotal,"
        "total_amount,created_by,created_at,updated_at,origin_device_id) VALUES('o1','202603050001','A',"
        "'9876543210','piece','2026-03-05T04:30:00.000Z',500.07,500.07,?,'x','x','t')",
        counter_.admin_id());
    pay("p1", 200.0, "cash", "2026-03-05T04:30:00.000Z");
  }

  void pay(const char* id, double rupees, const char* method, const char* at) {
    counter_.execute(
        "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,"
        "origin_device_id) VALUES(?,'o1',?,?,?,?,?,?,'counter')",
        id, rupees, method, at, counter_.admin_id(), at, at);
  }

  std::shared_ptr<ScriptedDialog> dialog_ = std::make_shared<ScriptedDialog>();
  CounterFixture counter_;
  testing::TempDir dir_;
};

// The exact bytes expected: a UTF-8 byte order mark, then lines ending in "\r\n", the last one
// included. Net received is 200.00 + 0.00 + 0.00 - 0.00; the billed 500.07 has no part in it.
const std::string kFile =
    "\xEF\xBB\xBF"
    "Shop date,Bill number,Billed today,Cash received,UPI received,Other received,Refunds,Net received\r\n"
    "2026-03-05,202603050001,500.07,200.00,0.00,0.00,0.00,200.00\r\n"
    "2026-03-05,TOTAL,500.07,200.00,0.00,0.00,0.00,200.00\r\n";

// The chosen name ends in ".CSV", so this also shows that the path is kept as chosen and not
// rewritten to lower case.
TEST_F(ExportTest, SavesTheReportItShowsAndAsksForTheRightFile) {
  dialog_->answer = dir_ / "report.CSV";
  const Json saved = counter_.ok("counter_export_daily_report_csv");
  ASSERT_EQ(dialog_->requests.size(), 1u);
  EXPECT_EQ(dialog_->requests[0].title, "Save the daily report");
  EXPECT_EQ(dialog_->requests[0].suggested_name, "daily-report-2026-03-05.csv");
  EXPECT_EQ(dialog_->requests[0].filter_name, "CSV (Excel)");
  EXPECT_EQ(dialog_->requests[0].filter_pattern, "*.csv");
  EXPECT_EQ(saved["path"], (dir_ / "report.CSV").string());
  // The clock stands still and nothing is recorded in between, so a report asked for separately
  // must equal the one returned with the export.
  EXPECT_EQ(saved["report"], counter_.ok("counter_daily_report"));
  EXPECT_EQ(read_file(dir_ / "report.CSV"), kFile);
}

TEST_F(ExportTest, CancellingWritesNothing) {
  EXPECT_EQ(counter_.ok("counter_export_daily_report_csv"), Json());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ExportTest, ReplacesAnExistingFileWhole) {
  const auto path = dir_ / "daily.csv";
  // Longer than the new report, so old bytes left behind the new content would show in the
  // comparison.
  write_text(path, std::string(10'000, 'x'));
  dialog_->answer = path;
  counter_.ok("counter_export_daily_report_csv");
  EXPECT_EQ(read_file(path), kFile);
  // Only the file itself is left in the folder: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(ExportTest, RefusesNamesThatAreNotCsv) {
  // ".csv" alone is a file name without an extension to std::filesystem, "report.csv.bak" ends in
  // another extension, and "report.cs" is one letter short.
  for (const char* name : {"report", "report.xlsx", "report.txt", ".csv", "report.csv.bak", "report.cs"}) {
    dialog_->answer = dir_ / name;
    EXPECT_EQ(counter_.error("counter_export_daily_report_csv"), "Save the daily report as a .csv file.")
        << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  dialog_->answer = dir_ / "report.Csv";
  counter_.ok("counter_export_daily_report_csv");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "report.Csv"));
}

TEST_F(ExportTest, ChecksWhatChangedWhileTheDialogWasOpen) {
  const std::string staff = counter_.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter_.sign_in_admin();
  dialog_->answer = dir_ / "report.csv";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string message;
  };
  const Case cases[] = {
      {"another account signed in", [&] { counter_.sign_in(staff, "2468"); },
       "The signed-in account changed. Open Export CSV again."},
      {"the counter was locked", [&] { counter_.call("counter_lock"); },
       "Log in before using the local counter."},
      {"midnight in India passed",
       [&] { core::set_now_for_testing(*core::parse_timestamp("2026-03-05T18:30:00Z")); },
       "The shop date changed. Choose Export CSV again to save the new day."},
  };
  for (const Case& c : cases) {
    // Half a minute before midnight in India (23:59:30). Clock and sign-in are set again on each
    // pass, because the case before may have left another account signed in or the counter locked.
    core::set_now_for_testing(*core::parse_timestamp("2026-03-05T18:29:30Z"));
    counter_.sign_in_admin();
    dialog_->while_open = c.meanwhile;
    EXPECT_EQ(counter_.error("counter_export_daily_report_csv"), c.message) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "report.csv")) << c.what;
  }
}

TEST_F(ExportTest, IncludesWhatWasRecordedWhileTheDialogWasOpen) {
  dialog_->answer = dir_ / "report.csv";
  // 17:29 in India, on the shop day being exported. The payment turns up in the file, so the
  // report has to be read after the dialog closes: 100.5 rupees become 10050.
  dialog_->while_open = [&] { pay("p2", 100.5, "upi", "2026-03-05T11:59:00Z"); };
  const Json saved = counter_.ok("counter_export_daily_report_csv");
  EXPECT_EQ(saved["report"]["totals"]["upiMinor"], 10050);
  EXPECT_NE(read_file(dir_ / "report.csv").find(",200.00,100.50,"), std::string::npos);
}

TEST_F(ExportTest, ADialogThatFailsIsReported) {
  dialog_->failure = "No display.";
  EXPECT_EQ(counter_.error("counter_export_daily_report_csv"),
            "The save dialog could not be opened: No display.");
}

TEST_F(ExportTest, AFailedWriteIsReportedAndWritesNothing) {
  // The parent folder does not exist and is not created, so the system's own reason ends the
  // message.
  dialog_->answer = dir_ / "missing-folder" / "report.csv";
  const std::string message = counter_.error("counter_export_daily_report_csv");
  EXPECT_EQ(message, "The daily report could not be saved: No such file or directory");
}

TEST(WriteFileReplacing, AWriteThatFailsLeavesTheOldFileWhole) {
  testing::TempDir dir;
  const auto path = dir / "report.csv";
  write_text(path, "the old report");
  // A file size limit makes the write itself fail half-way, as a full disk would.
  struct sigaction ignore {};
  struct sigaction previous {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an error
  // instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered, since a process without privileges could not raise the hard
  // one again. 1000 bytes are to be written, so the write stops after 100.
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto written = write_file_replacing(path, std::string(1000, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  // Limit and signal handler are put back before this line: they hold for the whole process, and a
  // failed ASSERT leaves the test at once.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(read_file(path), "the old report");
  // One entry means that the half-written temporary file was removed too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace wexlo::insights
