// Retrying a print job.
#include "print_queue/retry.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/time.h"
#include "print_queue/dispatch.h"
#include "staff/audit.h"

namespace wexlo::print_queue {

// Puts a stopped job back to pending in one write transaction, dispatches its order narrowed to
// that one job, and answers the job as read again afterwards. The transaction opens before the
// state is read, so check, update and audit entry belong together. It commits before the dispatch
// begins: if the dispatch then returns an error, the caller gets that error while the job stays
// queued.
Result<PrintJob> retry_print_job(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 core::Runtime& runtime, const std::string& job_id, bool confirm_uncertain,
                                 const printing::SubmitOptions& options) {
  const staff::SessionActor actor = TRY(session.actor());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());

  struct Row {
    std::string state;
    std::string order_id;
  };
  auto found = [&]() -> Result<std::optional<Row>> {
    storage::Statement statement =
        TRY(transaction->query("SELECT state,order_id FROM print_jobs WHERE id=?", job_id));
    if (!TRY(statement.step())) return std::optional<Row>();
    return std::optional<Row>(Row{TRY(statement.text("state")), TRY(statement.text("order_id"))});
  }();
  // The outer result carries a database error, the inner optional an unknown id.
  if (!found) return fail(core::db_err(found.error()));
  if (!*found) return fail(std::string(kJobNotFound));
  const Row job = **found;

  if (job.state == "uncertain" && !confirm_uncertain) {
    return fail("Inspect the printer output, then explicitly confirm before retrying an uncertain job.");
  }
  if (job.state != "failed" && job.state != "uncertain") {
    return fail("Only failed or explicitly confirmed uncertain jobs can be retried.");
  }

  const std::string time = core::rfc3339(core::now_utc());
  // The error and the system's job id belong to the earlier submission and are cleared;
  // `printer_id` is left as it was.
  if (auto done = transaction->execute(
          "UPDATE print_jobs SET state='pending',last_error=NULL,os_job_id=NULL,updated_at=? WHERE id=? AND "
          "state IN ('failed','uncertain')",
          time, job_id);
      !done) {
    return fail(core::db_err(done.error()));
  }
  // The update tests the state again, so no changed row means that it no longer matched; returning
  // here skips the commit.
  if (transaction->changes() != 1)
    return fail("This print job just changed. Refresh the list and check its state.");
  TRY(staff::audit(transaction, actor.id, "print_retry_queued", "print_job", job_id, time));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));

  TRY(dispatch_jobs_filter(state, session, runtime, job.order_id, job_id, options));
  return pick_job(TRY(jobs_for(state, job.order_id)), job_id);
}

}  // namespace wexlo::print_queue
