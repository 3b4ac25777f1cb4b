// Print submission: the process-wide busy printers, the worker thread with its deadline, and the order of
// the checks.
#include "printing/submission.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/background_threads.h"
#include "core/runtime.h"
#include "printing/validation.h"

namespace wexlo::printing {

namespace busy_printers {

namespace {

// The set shared by every thread of the process that submits a print. An id is in it exactly while
// a PrinterSlot owns it: try_acquire puts it in, and the owning slot's destructor takes it out.
// Every read and write of ids happens under mutex.
struct Busy {
  std::mutex mutex;
  std::unordered_set<std::string> ids;
};

Busy& busy() {
  // The set is never deleted because a worker may still drop its slot while the program is
  // exiting; a destroyed mutex would then be locked.
  static Busy* set = new Busy();  // lives for the whole process, also past static destruction
  return *set;
}

}  // namespace

PrinterSlot::~PrinterSlot() {
  // A moved-from slot no longer owns its id. Without this check, its destruction would free the
  // printer while the slot it was moved into still holds it.
  if (!owns_) return;
  Busy& set = busy();
  std::lock_guard lock(set.mutex);
  set.ids.erase(printer_id_);
}

std::optional<PrinterSlot> try_acquire(const std::string& printer_id) {
  Busy& set = busy();
  std::lock_guard lock(set.mutex);
  // Testing and taking are one insert under one lock, so of two threads asking for the same
  // printer only one gets a slot. A separate is_busy call followed by an insert would let both
  // through.
  if (!set.ids.insert(printer_id).second) return std::nullopt;
  return std::optional<PrinterSlot>(std::in_place, printer_id);
}

// The answer is a snapshot that may be stale as soon as the lock is released. Code about to submit
// has to rely on try_acquire instead.
bool is_busy(const std::string& printer_id) {
  Busy& set = busy();
  std::lock_guard lock(set.mutex);
  return set.ids.contains(printer_id);
}

}  // namespace busy_printers

std::chrono::seconds submission_deadline(const PrintDocument& document) {
  const TagDocument* tags = document.tags();
  if (tags == nullptr) return std::chrono::seconds(120);
  // 420 pieces is exactly where the limit is reached: 120 + 4 * 420 = 1800. Cutting the count
  // first also keeps the multiplication small for a huge list. Ten pieces give 160 seconds, 419
  // give 1796.
  const std::size_t pieces = std::min<std::size_t>(tags->pieces.size(), 420);
  return std::chrono::seconds(std::min<std::size_t>(120 + 4 * pieces, 1800));
}

PrintResult<SubmissionReceipt> run_with_deadline(
    core::BackgroundThreads& threads, std::chrono::milliseconds deadline,
    std::function<PrintResult<SubmissionReceipt>(const core::StopSignal&)> work) {
  // The promise is the only link between worker and caller. The future of a plain promise doesn't
  // block when destroyed, unlike one from std::async, so the caller can return after a timeout
  // while the worker carries on.
  auto promise = std::make_shared<std::promise<PrintResult<SubmissionReceipt>>>();
  std::future<PrintResult<SubmissionReceipt>> result = promise->get_future();
  // The worker outlives a timeout: it finishes (or kills) its lp and its result is dropped with the promise.
  // A fault leaves the promise unanswered, which the waiting side reports.
  auto body = [promise = std::move(promise), work = std::move(work)](const core::StopSignal& stop) mutable {
    // Moved into a local so that the promise dies when the body ends, not when the thread's
    // function object does. If no value was set, its destruction makes the future ready with a
    // broken-promise error, and the caller hears of the fault at once rather than at the deadline.
    auto owned = std::move(promise);
    try {
      owned->set_value(work(stop));
    } catch (...) {
    }
  };
  // When the start is refused the work never runs, so nothing can have been printed and the error
  // is a plain failure, not an uncertain one. stopping() only picks the text: program closing, or
  // no thread to be had.
  if (!threads.start("print-submit", std::move(body))) {
    if (threads.stopping())
      return print_fail(PrintErrorKind::kAdapterFailed, std::string(kClosedBeforeSending));
    return print_fail(PrintErrorKind::kAdapterFailed,
                      "could not start the print worker: no thread could be started");
  }
  if (result.wait_for(deadline) != std::future_status::ready) {
    return print_fail(PrintErrorKind::kSubmissionUncertain, std::string(kNoAnswerInTime));
  }
  try {
    // Throws std::future_error when the worker ended without an answer. By then an lp may already
    // have taken the job, so the fault is reported as uncertain.
    return result.get();
  } catch (const std::future_error&) {
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      "The print worker stopped unexpectedly. Check the printer queue before retrying.");
  }
}

PrintResult<SubmissionReceipt> submit_blocking(const SubmitDocumentRequest& request,
                                               const linux_adapter::CupsClients& clients,
                                               const linux_adapter::LpBounds& bounds) {
  PRINT_TRY(validate_document(request.document));
  const std::vector<PrinterInfo> printers = PRINT_TRY(linux_adapter::list(clients, bounds.stop));
  // The id must match exactly, including case: "front" doesn't find "Front". An unknown printer
  // and a listed but unavailable one give the same error, the requested id alone.
  const auto listed = std::find_if(printers.begin(), printers.end(), [&](const PrinterInfo& printer) {
    return printer.id == request.printer_id;
  });
  if (listed == printers.end() || !listed->is_available) {
    return print_fail(PrintErrorKind::kPrinterUnavailable, request.printer_id);
  }
  // Closing the window meanwhile: no lp is started that the close would then have to wait for.
  if (bounds.stop != nullptr && bounds.stop->stop_requested()) {
    return print_fail(PrintErrorKind::kAdapterFailed, std::string(kClosedBeforeSending));
  }
  // Taken only after the availability check, so a disabled printer is reported as unavailable even
  // when it is also busy. The slot is held for the whole run of submit, and an exception from
  // there releases it too.
  std::optional<busy_printers::PrinterSlot> slot = busy_printers::try_acquire(listed->id);
  if (!slot) {
    return print_fail(PrintErrorKind::kPrinterUnavailable,
                      fmt::format("{}: the previous print to this printer is still running", listed->id));
  }
  PrintResult<SubmissionReceipt> outcome =
      linux_adapter::submit(listed->id, request.document, clients, bounds);
  // The printer is free before the outcome goes back, so a caller that has received it can submit
  // to the same printer straight away.
  slot.reset();
  return outcome;
}

PrintResult<SubmissionReceipt> submit_document(core::Runtime& runtime, SubmitDocumentRequest request,
                                               const SubmitOptions& options) {
  // Must come before the request is moved from below, since the job's own deadline is computed
  // from its document.
  const std::chrono::milliseconds deadline = options.deadline.value_or(submission_deadline(request.document));
  // The lp is killed a little after the caller stops waiting, counted from now like the deadline itself.
  const auto kill_at = std::chrono::steady_clock::now() + deadline + options.lp_grace;
  // The worker may still be using the request after this function has returned on a timeout, so it
  // shares ownership of it. The clients are copied for the same reason: options is only a
  // reference to the caller's object.
  auto shared = std::make_shared<SubmitDocumentRequest>(std::move(request));
  const linux_adapter::CupsClients clients = options.clients;
  try {
    return runtime.run_blocking_and_wait([&runtime, deadline, shared, clients, kill_at] {
      return run_with_deadline(runtime.background(), deadline,
                               [shared, clients, kill_at](const core::StopSignal& stop) {
                                 return submit_blocking(*shared, clients, {kill_at, &stop});
                               });
    });
  } catch (const std::exception& error) {
    // An exception here doesn't tell how far the work got, so the job counts as possibly printed.
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      fmt::format("The print task stopped unexpectedly: {}", error.what()));
  } catch (...) {
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      "The print task stopped unexpectedly: unknown fault");
  }
}

}  // namespace wexlo::printing
