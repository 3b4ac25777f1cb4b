// The printer adapter, the one place where the program meets CUPS: the printer list from `lpstat -p -d`, and
// a document drawn as PDF in memory and piped to `lp` with options that fix paper, orientation and one-sided
// printing, its job id read back. Both block until the client ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/background_threads.h"
#include "core/json_decode.h"
#include "printing/print_document.h"
#include "printing/print_error.h"

namespace wexlo::printing {

struct PrinterInfo {
  std::string id;    // the destination name, given to `lp -d` and stored as a printer choice
  std::string name;  // the same name
  bool is_default = false;
  bool is_available = false;
  friend bool operator==(const PrinterInfo&, const PrinterInfo&) = default;
};
json::Record<PrinterInfo> json_record(json::Tag<PrinterInfo>);

enum class SubmissionCertainty { kCertain, kUncertain };

struct SubmissionReceipt {
  std::string submitted_at;  // RFC 3339, whole seconds, "Z"
  std::string os_job_id;
  std::optional<std::string> warning;  // "CUPS process exited after launch: {}" when lp did not exit 0
  SubmissionCertainty certainty = SubmissionCertainty::kCertain;
};

// The first run of non-white-space after "request id is ", if any.
std::optional<std::string> cups_job_id(std::string_view text);

// Now as "2024-05-01T10:20:30Z".
std::string now_rfc3339();

// A submission that was given up on: the print system did not answer within the deadline.
inline constexpr std::string_view kNoAnswerInTime =
    "The print system did not answer in time. Check the printer queue before retrying.";
// The program was closed while `lp` was still handing the job over.
inline constexpr std::string_view kClosedDuringLp =
    "Wexlo was closed while the print system was taking this job. Check the printer queue before retrying.";
// The program was closed before `lp` started: nothing was sent.
inline constexpr std::string_view kClosedBeforeSending =
    "Wexlo was closed before this job was sent to the printer.";

namespace linux_adapter {

// The client programs and their time limits; tests point them at their own scripts and shorter limits.
struct CupsClients {
  std::string lpstat = "lpstat";
  std::string lp = "lp";
  std::chrono::milliseconds list_deadline{15'000};
  // Once the program is closing, a running client gets this long to end before it is killed, so closing
  // the window never waits for a print system that does not answer.
  std::chrono::milliseconds stop_grace{3'000};
};

// When a running `lp` is given up: its deadline, and the stop of the thread it runs on (the program closing).
struct LpBounds {
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  const core::StopSignal* stop = nullptr;
};

// The printers `lpstat -p -d` reports, in its order.
PrintResult<std::vector<PrinterInfo>> list(const CupsClients& clients = {},
                                           const core::StopSignal* stop = nullptr);

// Reads `lpstat -p -d` output.
std::vector<PrinterInfo> parse_printers(std::string_view output);

// Draws the document and hands it to `lp -d printer_id`. An `lp` that outlives its bounds is killed: the job
// may still have reached the scheduler, so that outcome is uncertain.
PrintResult<SubmissionReceipt> submit(const std::string& printer_id, const PrintDocument& document,
                                      const CupsClients& clients = {}, const LpBounds& bounds = {});

// The arguments given to `lp` after its name, for a document whose strip length (for tags) is known.
PrintResult<std::vector<std::string>> lp_arguments(const std::string& printer_id,
                                                   const PrintDocument& document);

}  // namespace linux_adapter

}  // namespace wexlo::printing
