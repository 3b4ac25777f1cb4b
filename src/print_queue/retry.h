// Retrying a failed print job, or an uncertain one once somebody has looked at the printer.
#pragma once

#include <string>

#include "core/result.h"
#include "print_queue/print_job.h"
#include "printing/submission.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::core {
class Runtime;
}

namespace wexlo::print_queue {

// Puts the job back to pending (an uncertain one only with `confirm_uncertain`), then dispatches it at once,
// and answers it as it stands after that dispatch.
Result<PrintJob> retry_print_job(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 core::Runtime& runtime, const std::string& job_id, bool confirm_uncertain,
                                 const printing::SubmitOptions& options = {});

}  // namespace wexlo::print_queue
