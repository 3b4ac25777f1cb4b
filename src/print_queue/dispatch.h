// Dispatching print jobs: each pending job of an order, bill before tags, is claimed in a write transaction
// of its own, handed to the print system while no transaction is open, and its outcome recorded in a second
// write transaction. A job is "submitting" only between the two, so two dispatches racing for one job can
// never both submit it, and a crash in the middle leaves a trace for the start-up recovery.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "print_queue/print_job.h"
#include "printing/print_error.h"
#include "printing/submission.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::core {
class Runtime;
}

namespace wexlo::print_queue {

inline constexpr std::string_view kConfigurePrintersFirst =
    "Configure both bill and tag printers in Admin settings.";
inline constexpr std::string_view kJobNotFound = "Print job not found.";

// What a hand-off's result makes of its job: the new state, the print system's job id and the error text.
struct Outcome {
  std::string state;
  std::optional<std::string> os_job_id;
  std::optional<std::string> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
Outcome outcome_of(const printing::PrintResult<printing::SubmissionReceipt>& result);

// Dispatches the order's pending, unskipped jobs (only `job_id` when given, and only if it is the order's),
// one after another, and answers the order's jobs afterwards. Print failures are recorded on their jobs and
// do not end the call; sign-in, database, write-gate and printer-profile failures do. `options` is for tests
// (other CUPS clients, a shorter deadline).
Result<std::vector<PrintJob>> dispatch_jobs_filter(const storage::DatabaseState& state,
                                                   const staff::CounterSession& session,
                                                   core::Runtime& runtime, const std::string& order_id,
                                                   const std::optional<std::string>& job_id,
                                                   const printing::SubmitOptions& options = {});

// Dispatches one job of any order (unchanged unless it is pending and unskipped) and answers it afterwards.
Result<PrintJob> dispatch_job(const storage::DatabaseState& state, const staff::CounterSession& session,
                              core::Runtime& runtime, const std::string& job_id,
                              const printing::SubmitOptions& options = {});

// The entry of `jobs` with `job_id`, or "Print job not found.".
Result<PrintJob> pick_job(std::vector<PrintJob> jobs, const std::string& job_id);

}  // namespace wexlo::print_queue
