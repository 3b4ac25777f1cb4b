// The end-of-day sheet: one line per bill with activity on the current shop day (taken today and not
// cancelled, or a payment recorded or voided today), with a total line; and its CSV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::core {
class Runtime;
class SaveDialog;
}  // namespace wexlo::core

namespace wexlo::insights {

struct DailyReportRow {
  std::string bill_number;
  std::int64_t billed_minor = 0;
  std::int64_t cash_minor = 0;
  std::int64_t upi_minor = 0;
  std::int64_t other_minor = 0;
  std::int64_t refunded_minor = 0;
  std::int64_t net_minor = 0;

  friend bool operator==(const DailyReportRow&, const DailyReportRow&) = default;
};

struct DailyReportTotals {
  std::int64_t billed_minor = 0;
  std::int64_t cash_minor = 0;
  std::int64_t upi_minor = 0;
  std::int64_t other_minor = 0;
  std::int64_t refunded_minor = 0;
  std::int64_t net_minor = 0;

  friend bool operator==(const DailyReportTotals&, const DailyReportTotals&) = default;
};

struct DailyReport {
  std::string shop_date;
  std::vector<DailyReportRow> rows;
  DailyReportTotals totals;

  friend bool operator==(const DailyReport&, const DailyReport&) = default;
};

struct DailyReportExport {
  std::string path;
  DailyReport report;
};

inline json::Record<DailyReportRow> json_record(json::Tag<DailyReportRow>) {
  using R = DailyReportRow;
  return json::Record<R>("DailyReportRow")
      .field("billNumber", &R::bill_number)
      .field("billedMinor", &R::billed_minor)
      .field("cashMinor", &R::cash_minor)
      .field("upiMinor", &R::upi_minor)
      .field("otherMinor", &R::other_minor)
      .field("refundedMinor", &R::refunded_minor)
      .field("netMinor", &R::net_minor);
}

inline json::Record<DailyReportTotals> json_record(json::Tag<DailyReportTotals>) {
  using R = DailyReportTotals;
  return json::Record<R>("DailyReportTotals")
      .field("billedMinor", &R::billed_minor)
      .field("cashMinor", &R::cash_minor)
      .field("upiMinor", &R::upi_minor)
      .field("otherMinor", &R::other_minor)
      .field("refundedMinor", &R::refunded_minor)
      .field("netMinor", &R::net_minor);
}

inline json::Record<DailyReport> json_record(json::Tag<DailyReport>) {
  using R = DailyReport;
  return json::Record<R>("DailyReport")
      .field("shopDate", &R::shop_date)
      .field("rows", &R::rows)
      .field("totals", &R::totals);
}

inline json::Record<DailyReportExport> json_record(json::Tag<DailyReportExport>) {
  using R = DailyReportExport;
  return json::Record<R>("DailyReportExport").field("path", &R::path).field("report", &R::report);
}

// The report of the shop day of `at`, for any signed-in account, on a transaction of its own.
Result<DailyReport> daily_report_at(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    core::Instant at);
// The same on the caller's open transaction.
Result<DailyReport> daily_report_inner(storage::Connection& connection, core::Instant at);

// A text cell: a leading "=", "+", "-", "@", tab or carriage return gets an apostrophe in front, then a cell
// holding a comma, double quote, line feed or carriage return is quoted with its quotes doubled.
std::string csv_cell(std::string_view text);
// "-1234.56": paise as rupees with two decimals, never quoted.
std::string csv_amount(std::int64_t minor);
// One line of the file, CR LF included.
std::string csv_amount_row(std::string_view shop_date, std::string_view label,
                           const std::int64_t (&amounts)[6]);
// The whole file: byte order mark, header, one line per bill, the total line.
std::string daily_report_csv(const DailyReport& report);

// Writes `text` as the whole content of `path`: a temporary file in the same folder, synced, then renamed
// over the target, so a failed write leaves any earlier file as it was.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view text);

// The checks after the save dialog and the write (the export at `at`, the shop day from before the dialog).
Result<DailyReport> export_daily_report_csv_at(const storage::DatabaseState& state,
                                               const staff::CounterSession& session,
                                               const std::filesystem::path& path,
                                               std::string_view expected_day, core::Instant at);

// counter_export_daily_report_csv: the save dialog on the runtime's blocking pool, then the export; nullopt
// when the dialog was cancelled.
Result<std::optional<DailyReportExport>> export_daily_report_csv(const storage::DatabaseState& state,
                                                                 const staff::CounterSession& session,
                                                                 core::Runtime& runtime,
                                                                 core::SaveDialog& dialog);

}  // namespace wexlo::insights
