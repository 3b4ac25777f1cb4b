// The daily report's one query, its CSV file and the export through the shell's save dialog.
#include "insights/daily_report.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "core/runtime.h"
#include "core/save_dialog.h"
#include "core/text.h"
#include "core/time.h"
#include "insights/report.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

// Builds the sheet of one shop day from a single query, turns it into CSV text and saves it over a
// chosen path. daily_report_at checks the session and opens the transaction in which
// daily_report_inner reads the rows and adds up the totals. The export first asks for a path, then
// checks that account and shop date are still those from before the dialog, and only then reads
// and writes. Amounts stay whole paise until csv_amount puts in the decimal point.
constexpr std::string_view kInDay =
    "(CAST(strftime('%s', {0}) AS INTEGER) >= ?1 AND CAST(strftime('%s', {0}) AS INTEGER) < ?2)";

// strftime('%s') turns a stored time into Unix seconds, so different text forms compare as
// numbers. An empty column gives NULL, which counts as outside the day. The column name goes into
// the SQL as it is, so pass only names written in the code.
std::string in_day(std::string_view column) {
  return fmt::format(fmt::runtime(kInDay), column);
}

std::string os_error(int error) {
  return std::system_category().message(error);
}

// Looks at what follows the last dot, in either case: "day.CSV" passes, "day.csv.txt" does not. A
// name that is only ".csv" has its dot at 0 and counts as having no extension.
bool has_csv_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension.size() != 3 || !core::is_valid_utf8(extension)) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = extension[i] >= 'A' && extension[i] <= 'Z' ? static_cast<char>(extension[i] - 'A' + 'a')
                                                              : extension[i];
    if (c != "csv"[i]) return false;
  }
  return true;
}

}  // namespace

Result<DailyReport> daily_report_inner(storage::Connection& connection, core::Instant at) {
  // Shifting before the floor makes the day change at 18:30 UTC: that moment on 4 January becomes
  // midnight on the 5th.
  const sys_days day = floor<days>(at + core::kIstOffset);
  // The day count times 86'400 is midnight in UTC; taking off 19'800 seconds (5:30 hours) gives
  // midnight in India. For 1970-01-01 this is -19'800, or 18:30 UTC the evening before.
  const std::int64_t midnight = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86'400 - 19'800;
  const year_month_day ymd(day);
  DailyReport report;
  report.shop_date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  // ROUND comes before CAST because CAST cuts: 0.29 * 100 in floating point is just under 29 and
  // would become 28 paise.
  const std::string paise = "CAST(ROUND(p.amount * 100) AS INTEGER)";
  const std::string received_today = in_day("o.received_at");
  // The join brings in all payments of a chosen bill, also those of other days, so each sum needs
  // its own day test.
  const std::string recorded_today = in_day("p.recorded_at");
  // The bills come from two narrow reads instead of a pass over every order: those received today, through
  // the index on the receipt time (?3 and ?4 bound the stored text wide enough for every stored form; the
  // exact test follows), and those of the payments recorded or voided today, from one pass over the payments
  // with the same text bounds before the exact tests.
  const std::string sql = fmt::format(
      "SELECT o.order_number AS bill_number, "
      "CASE WHEN {0} AND o.status <> 'cancelled' THEN CAST(ROUND(o.total_amount * 100) AS INTEGER) ELSE 0 "
      "END "
      "AS billed_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method = 'cash' THEN {2} ELSE 0 END), 0) AS cash_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method = 'upi' THEN {2} ELSE 0 END), 0) AS upi_minor, "
      "COALESCE(SUM(CASE WHEN {1} AND p.method NOT IN ('cash', 'upi') THEN {2} ELSE 0 END), 0) AS "
      "other_minor, "
      "COALESCE(SUM(CASE WHEN {3} THEN {2} ELSE 0 END), 0) AS refunded_minor "
      "FROM orders o LEFT JOIN payments p ON p.order_id = o.id "
      "WHERE o.trashed_at IS NULL AND o.id IN ("
      "SELECT d.id FROM orders d WHERE d.received_at >= ?3 AND d.received_at < ?4 AND {4} AND "
      "d.status <> 'cancelled' "
      "UNION SELECT q.order_id FROM payments q WHERE (q.recorded_at >= ?3 AND q.recorded_at < ?4 AND {5}) OR "
      "(q.voided_at >= ?3 AND q.voided_at < ?4 AND {6})) "
      "GROUP BY o.id, o.order_number, o.received_at, o.status, o.subtotal, o.discount_amount, o.total_amount "
      "ORDER BY o.order_number COLLATE NOCASE, o.id",
      received_today, recorded_today, paise, in_day("p.voided_at"), in_day("d.received_at"),
      in_day("q.recorded_at"), in_day("q.voided_at"));
  // Made from the same two ends as ?1 and ?2. A narrower window would lose rows before the exact
  // test could see them.
  const TextWindow window = text_window(midnight, midnight + 86'400);
  storage::Statement rows = TRY(plain_statement(connection, sql));
  for (auto bound : {rows.bind(1, midnight), rows.bind(2, midnight + 86'400), rows.bind(3, window.from),
                     rows.bind(4, window.to)}) {
    if (!bound) return fail(core::db_err(bound.error()));
  }
  while (TRY(next_row(rows))) {
    DailyReportRow row;
    row.billed_minor = TRY(int_column(rows, "billed_minor"));
    row.cash_minor = TRY(int_column(rows, "cash_minor"));
    row.upi_minor = TRY(int_column(rows, "upi_minor"));
    row.other_minor = TRY(int_column(rows, "other_minor"));
    row.refunded_minor = TRY(int_column(rows, "refunded_minor"));
    row.bill_number = TRY(text_column(rows, "bill_number"));
    // Negative when a payment of an earlier day is voided today and nothing else comes in.
    row.net_minor = row.cash_minor + row.upi_minor + row.other_minor - row.refunded_minor;
    // Totals grow from the very rows listed, so the last line always matches the lines above it.
    DailyReportTotals& t = report.totals;
    t.billed_minor += row.billed_minor;
    t.cash_minor += row.cash_minor;
    t.upi_minor += row.upi_minor;
    t.other_minor += row.other_minor;
    t.refunded_minor += row.refunded_minor;
    t.net_minor += row.net_minor;
    report.rows.push_back(std::move(row));
  }
  return report;
}

Result<DailyReport> daily_report_at(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    core::Instant at) {
  // Only the failure matters here: without a valid session no transaction is opened.
  TRY(session.actor());
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // The result is passed on without TRY, so end_report receives a failed read as well and the
  // transaction ends in one place.
  return end_report(transaction, daily_report_inner(transaction.connection(), at));
}

std::string csv_cell(std::string_view text) {
  std::string cell;
  // Spreadsheets take a cell that starts like this for a formula. The apostrophe goes in before
  // the quoting, so it ends up inside the quotes: =A1,B1 becomes "'=A1,B1".
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r')) {
    cell.push_back('\'');
  }
  cell.append(text);
  if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string csv_amount(std::int64_t minor) {
  // The magnitude in unsigned arithmetic, so the most negative value is written too.
  const std::uint64_t magnitude =
      minor < 0 ? ~static_cast<std::uint64_t>(minor) + 1 : static_cast<std::uint64_t>(minor);
  // The sign is written on its own, because -5 paise has 0 whole rupees and would otherwise lose
  // it: the result is -0.05.
  return fmt::format("{}{}.{:02}", minor < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

std::string csv_amount_row(std::string_view shop_date, std::string_view label,
                           const std::int64_t (&amounts)[6]) {
  std::string line = csv_cell(shop_date) + "," + csv_cell(label);
  // Amounts skip csv_cell, which would put an apostrophe before a negative number and turn it into
  // text.
  for (std::int64_t amount : amounts) line += "," + csv_amount(amount);
  return line + "\r\n";
}

// The byte order mark lets Excel read the file as UTF-8. Both arrays below must keep the column
// order of the header, since nothing else ties a value to its title.
std::string daily_report_csv(const DailyReport& report) {
  std::string text =
      "\xEF\xBB\xBF"
      "Shop date,Bill number,Billed today,Cash received,UPI received,Other received,Refunds,Net received\r\n";
  for (const DailyReportRow& row : report.rows) {
    const std::int64_t amounts[6] = {row.billed_minor, row.cash_minor,     row.upi_minor,
                                     row.other_minor,  row.refunded_minor, row.net_minor};
    text += csv_amount_row(report.shop_date, row.bill_number, amounts);
  }
  const DailyReportTotals& t = report.totals;
  const std::int64_t totals[6] = {t.billed_minor, t.cash_minor,     t.upi_minor,
                                  t.other_minor,  t.refunded_minor, t.net_minor};
  return text + csv_amount_row(report.shop_date, "TOTAL", totals);
}

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view text) {
  // The temporary file must share the target's folder, as rename cannot cross file systems. A bare
  // file name has no parent and uses the current folder.
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + path.filename().native() + ".XXXXXX")).native();
  // mkostemp replaces the six X in place, so temp then holds the real name that the later steps
  // unlink or rename.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  // Takes the error as a value, since close and unlink may change errno before the message is
  // made.
  auto give_up = [&](int error) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error(error));
  };
  // The new file keeps the permissions of the one it replaces; a new one is readable by everyone.
  struct stat existing {};
  // mkostemp creates files for the owner alone, so the mode has to be set explicitly. The mask
  // drops the file type bits that stat reports as well.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) return give_up(errno);
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Synced before the rename, or a power loss could leave the target's name on a file without its
  // content.
  if (::fsync(fd) != 0) return give_up(errno);
  // The descriptor must not be closed a second time after a failed close, so this branch does not
  // use give_up.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error(error));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error(error));
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<DailyReport> export_daily_report_csv_at(const storage::DatabaseState& state,
                                               const staff::CounterSession& session,
                                               const std::filesystem::path& path,
                                               std::string_view expected_day, core::Instant at) {
  TRY(session.actor());
  // A dialog left open past midnight would save the new day's figures under a file name suggested
  // for the old one.
  if (core::ist_date(at) != expected_day) {
    return fail("The shop date changed. Choose Export CSV again to save the new day.");
  }
  if (!has_csv_extension(path)) return fail("Save the daily report as a .csv file.");
  // Uses the same instant as the date check, so midnight cannot fall between the check and the
  // query.
  DailyReport report = TRY(daily_report_at(state, session, at));
  if (auto written = write_file_replacing(path, daily_report_csv(report)); !written) {
    return fail(fmt::format("The daily report could not be saved: {}", written.error()));
  }
  // Returns the very report that was written, so screen and file agree.
  return report;
}

Result<std::optional<DailyReportExport>> export_daily_report_csv(const storage::DatabaseState& state,
                                                                 const staff::CounterSession& session,
                                                                 core::Runtime& runtime,
                                                                 core::SaveDialog& dialog) {
  const staff::SessionActor before = TRY(session.actor());
  const std::string expected_day = core::ist_date(core::now_utc());
  const core::SaveDialogRequest request{
      "Save the daily report", fmt::format("daily-report-{}.csv", expected_day), "CSV (Excel)", "*.csv"};
  // Holds an empty success only so that the variable outlives the try block. A dialog can fail in
  // two ways, by an exception or by a failed Result, and both give the same message.
  Result<std::optional<std::filesystem::path>> chosen = std::optional<std::filesystem::path>();
  try {
    chosen = runtime.run_blocking_and_wait([&] { return dialog.choose_save_path(request); });
  } catch (const std::exception& failure) {
    return fail(fmt::format("The save dialog could not be opened: {}", failure.what()));
  }
  if (!chosen) return fail(fmt::format("The save dialog could not be opened: {}", chosen.error()));
  // Success with no path means the dialog was cancelled; nothing has been read or written.
  if (!*chosen) return std::optional<DailyReportExport>();
  // Somebody else may have signed in while the dialog was open, so the session is asked again and
  // the ids compared.
  const staff::SessionActor after = TRY(session.actor());
  if (after.id != before.id) return fail("The signed-in account changed. Open Export CSV again.");
  // A second reading of the clock; the first would hide a change of day during the dialog.
  const core::Instant at = core::now_utc();
  DailyReport report = TRY(export_daily_report_csv_at(state, session, **chosen, expected_day, at));
  return std::optional<DailyReportExport>(DailyReportExport{core::path_text(**chosen), std::move(report)});
}

}  // namespace wexlo::insights
