// The printer adapter, the one place where the program meets CUPS: the printer list from `lpstat -p -d`, and
// a document drawn as PDF in memory and piped to `lp` with options that fix paper, orientation and one-sided
// printing, its job id read back. Both block until the client ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace linux_adapter {

// The client programs and the listing's time limit; tests point them at their own scripts.
struct CupsClients {
  std::string lpstat = "lpstat";
  std::string lp = "lp";
  std::chrono::milliseconds list_deadline{15'000};
};

// The printers `lpstat -p -d` reports, in its order.
PrintResult<std::vector<PrinterInfo>> list(const CupsClients& clients = {});

// Reads `lpstat -p -d` output.
std::vector<PrinterInfo> parse_printers(std::string_view output);

// Draws the document and hands it to `lp -d printer_id`.
PrintResult<SubmissionReceipt> submit(const std::string& printer_id, const PrintDocument& document,
                                      const CupsClients& clients = {});

// The arguments given to `lp` after its name, for a document whose strip length (for tags) is known.
PrintResult<std::vector<std::string>> lp_arguments(const std::string& printer_id,
                                                   const PrintDocument& document);

}  // namespace linux_adapter

}  // namespace wexlo::printing
