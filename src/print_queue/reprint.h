// Reprinting a saved order's bill, with its live paid and balance figures, or some of its garment tags.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "print_queue/print_job.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::print_queue {

struct ReprintRequest {
  std::string order_id;
  std::string kind;                    // "bill" or "tags"
  std::vector<std::string> piece_ids;  // tag ids for tags; empty for a bill
  std::string request_id;              // the client's key, used exactly as sent
};

// The request's fingerprint: SHA-256 (hex) of the compact JSON [orderId, kind, sorted piece ids].
std::string reprint_fingerprint(const ReprintRequest& request);

// Queues a new pending job made from the order's newest primary job of that kind; the same key with the
// same request answers the job made the first time. Does not print.
Result<PrintJob> reprint_output(const storage::DatabaseState& state, const staff::CounterSession& session,
                                const ReprintRequest& request);

}  // namespace wexlo::print_queue
