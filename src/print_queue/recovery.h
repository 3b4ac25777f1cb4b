// Start-up recovery of submissions that an earlier run left unfinished.
#pragma once

#include "core/result.h"
#include "storage/database_state.h"

namespace wexlo::print_queue {

// Marks every job and attempt still "submitting" as "uncertain", in one write transaction through the write
// gate: the program ended while it was being handed to the print system, so nobody knows whether the paper
// came out. Runs before any command is served.
inline constexpr std::string_view kEndedDuringSubmission =
    "Application ended during submission; inspect output before retrying.";

Result<void> recover_submitting(const storage::DatabaseState& state);

}  // namespace wexlo::print_queue
