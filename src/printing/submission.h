// Handing one print document to CUPS for the print job queue: validated and its printer confirmed before
// anything is drawn, never two submissions at once on one printer anywhere in the process, and the caller
// never waits longer than a deadline that grows with the job.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "printing/linux_adapter.h"
#include "printing/print_document.h"
#include "printing/print_error.h"

namespace wexlo::core {
class BackgroundThreads;
class Runtime;
class StopSignal;
}  // namespace wexlo::core

namespace wexlo::printing {

struct SubmitDocumentRequest {
  std::string printer_id;
  PrintDocument document;
};

// The printers with a submission in progress, process-wide.
namespace busy_printers {

// Holds one printer id in the busy set and takes it out when dropped.
class PrinterSlot {
 public:
  explicit PrinterSlot(std::string printer_id) : printer_id_(std::move(printer_id)) {}
  PrinterSlot(PrinterSlot&& other) noexcept : printer_id_(std::move(other.printer_id_)), owns_(other.owns_) {
    other.owns_ = false;
  }
  PrinterSlot(const PrinterSlot&) = delete;
  PrinterSlot& operator=(const PrinterSlot&) = delete;
  PrinterSlot& operator=(PrinterSlot&&) = delete;
  ~PrinterSlot();

 private:
  std::string printer_id_;
  bool owns_ = true;
};

// The slot for the printer, or nullopt when a submission to it is still running.
std::optional<PrinterSlot> try_acquire(const std::string& printer_id);
bool is_busy(const std::string& printer_id);

}  // namespace busy_printers

// 120 seconds for a bill; for a tag strip 120 plus 4 a piece, at most 1800.
std::chrono::seconds submission_deadline(const PrintDocument& document);

// How long an `lp` may run past the caller's deadline before it is killed. The caller has recorded the job
// as uncertain by then; killing it frees the printer for the next job and lets the program close.
inline constexpr std::chrono::seconds kLpGraceAfterDeadline{10};

// Runs `work` on a new thread named "print-submit" among the program's background threads (joined at
// shutdown, never by the caller) and waits for its result at most `deadline`. The work gets the thread's
// stop signal, which is set when the program closes.
PrintResult<SubmissionReceipt> run_with_deadline(
    core::BackgroundThreads& threads, std::chrono::milliseconds deadline,
    std::function<PrintResult<SubmissionReceipt>(const core::StopSignal&)> work);

// Validate, check the printer is listed and available, take its busy slot, submit. `bounds` end a running
// client early: its deadline, and the program closing.
PrintResult<SubmissionReceipt> submit_blocking(const SubmitDocumentRequest& request,
                                               const linux_adapter::CupsClients& clients = {},
                                               const linux_adapter::LpBounds& bounds = {});

struct SubmitOptions {
  linux_adapter::CupsClients clients;
  std::optional<std::chrono::milliseconds> deadline;           // in place of the job's own (tests only)
  std::chrono::milliseconds lp_grace = kLpGraceAfterDeadline;  // shorter in tests
};

// Waits on the runtime's blocking pool for the work, within the deadline.
PrintResult<SubmissionReceipt> submit_document(core::Runtime& runtime, SubmitDocumentRequest request,
                                               const SubmitOptions& options = {});

}  // namespace wexlo::printing
