// Print jobs as the interface sees them, and the lists of them: one order's jobs, or the queue of all orders.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::print_queue {

// One print job. `state` is the stored state, except that a bill held back at checkout reads "skipped".
struct PrintJob {
  std::string id;
  std::string kind;
  std::string state;
  std::optional<std::string> printer_id;
  std::optional<std::string> os_job_id;
  std::optional<std::string> last_error;
  std::string order_id;
  std::string order_number;

  friend bool operator==(const PrintJob&, const PrintJob&) = default;
};

inline json::Record<PrintJob> json_record(json::Tag<PrintJob>) {
  using R = PrintJob;
  return json::Record<R>("PrintJob")
      .field("id", &R::id)
      .field("kind", &R::kind)
      .field("state", &R::state)
      .field("printerId", &R::printer_id)
      .field("osJobId", &R::os_job_id)
      .field("lastError", &R::last_error)
      .field("orderId", &R::order_id)
      .field("orderNumber", &R::order_number);
}

// The jobs of one order, oldest first (jobs of one instant in the order they were written); or, without an
// order, the queue: jobs that still need attention first, then finished and skipped ones, each newest first,
// at most 200 in all. Read on the read-only pool, for callers whose own writes have committed.
Result<std::vector<PrintJob>> jobs_for(const storage::DatabaseState& state,
                                       const std::optional<std::string>& order_id);

// The same lists on a connection the caller already holds (through the memory index when it is the writer
// connection and the index is ready).
Result<std::vector<PrintJob>> jobs_for_conn(storage::Connection& connection,
                                            const std::optional<std::string>& order_id);
// The same with the memory index that `connection`'s snapshot may use (none: the plain statement).
Result<std::vector<PrintJob>> jobs_of(storage::Connection& connection, const storage::IndexView* index,
                                      const std::optional<std::string>& order_id);

}  // namespace wexlo::print_queue
