// Start-up recovery of interrupted submissions.
#include "print_queue/recovery.h"

#include <string>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/time.h"

namespace wexlo::print_queue {

// Attempts and jobs change in one transaction with one time and one error text, so a job cannot be
// left uncertain while its attempt still reads submitting. Running it again finds no such rows and
// changes nothing.
Result<void> recover_submitting(const storage::DatabaseState& state) {
  const std::string time = core::rfc3339(core::now_utc());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  if (auto done = transaction->execute(
          "UPDATE print_job_attempts SET state='uncertain',error=?,finished_at=? WHERE state='submitting'",
          kEndedDuringSubmission, time);
      !done) {
    return fail(core::db_err(done.error()));
  }
  // An uncertain job that is not skipped stays in the queue's first group, with this text as its
  // last error.
  if (auto done = transaction->execute(
          "UPDATE print_jobs SET state='uncertain',last_error=?,updated_at=? WHERE state='submitting'",
          kEndedDuringSubmission, time);
      !done) {
    return fail(core::db_err(done.error()));
  }
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

}  // namespace wexlo::print_queue
