// Dispatching print jobs.
#include "print_queue/dispatch.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/runtime.h"
#include "core/time.h"
#include "print_queue/profiles.h"
#include "printing/print_document.h"
#include "staff/audit.h"

namespace wexlo::print_queue {
namespace {

// Passes a success through and rewrites an error with core::db_err. Several callers wrap a lambda
// that is called on the spot, so that a TRY inside it leaves only the lambda and its error still
// comes through here.
template <class T>
Result<T> as_db_error(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

Result<std::vector<std::string>> pending_ids(storage::ConnectionPool& pool, const std::string& order_id,
                                             const std::optional<std::string>& job_id) {
  return as_db_error([&]() -> Result<std::vector<std::string>> {
    storage::PooledConnection lease = TRY(pool.acquire());
    // With a job id the order must match too, so another order's job gives an empty list. Without
    // one, sorting by kind puts "bill" ahead of "tags". The list is only a snapshot; claim()
    // checks each job again.
    storage::Statement statement =
        job_id ? TRY(lease->query(
                     "SELECT id FROM print_jobs WHERE order_id=? AND id=? AND state='pending' AND skipped=0",
                     order_id, *job_id))
               : TRY(lease->query("SELECT id FROM print_jobs WHERE order_id=? AND state='pending' AND "
                                  "skipped=0 ORDER BY kind",
                                  order_id));
    std::vector<std::string> ids;
    while (TRY(statement.step())) ids.push_back(TRY(statement.text("id")));
    return ids;
  }());
}

// A job claimed by this dispatch: it is "submitting" and its attempt row is open.
struct Claim {
  // Names the attempt row that finish() closes.
  std::string attempt_id;
  std::string printer_id;
  printing::PrintDocument document;
};

// The claim transaction. Nullopt when the job is no longer ours to submit: another dispatch claimed it, it
// changed, or its document is unreadable (then it is failed here, for good).
Result<std::optional<Claim>> claim(const storage::DatabaseState& state, const std::string& actor_id,
                                   const std::string& job_id, const ProfilesInput& profiles) {
  // One time serves the job, the attempt and the audit entry, so the three agree.
  const std::string time = core::rfc3339(core::now_utc());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  struct Row {
    std::string kind;
    std::string payload;
  };
  // The job may have changed since pending_ids() listed it, so its state is read again inside the
  // transaction. The statement lives only in the lambda and is gone before any rollback or commit.
  const std::optional<Row> row = TRY(as_db_error([&]() -> Result<std::optional<Row>> {
    storage::Statement statement = TRY(transaction->query(
        "SELECT kind,payload_json FROM print_jobs WHERE id=? AND state='pending' AND skipped=0", job_id));
    if (!TRY(statement.step())) return std::optional<Row>();
    return std::optional<Row>(Row{TRY(statement.text("kind")), TRY(statement.text("payload_json"))});
  }()));
  if (!row) {
    (void)transaction.rollback();
    return std::optional<Claim>();
  }

  // Parsed before the job is claimed, so an unreadable document never reaches "submitting" and
  // gets no attempt row.
  auto document = printing::PrintDocument::from_json(row->payload);
  if (!document) {
    TRY(as_db_error(transaction->execute(
        "UPDATE print_jobs SET state='failed',last_error=?,updated_at=? WHERE id=? AND state='pending'",
        "The saved print document is unreadable: " + document.error(), time, job_id)));
    // The other exits without a claim roll back; this one commits, because the failure has to be
    // kept.
    TRY(as_db_error(transaction.commit()));
    return std::optional<Claim>();
  }

  // The column decides the printer; the stored document's own kind is not compared with it.
  const std::string& printer = row->kind == "bill" ? profiles.bill_printer_id : profiles.tag_printer_id;
  const std::string attempt_id = TRY(core::uuid_v4());
  TRY(as_db_error(transaction->execute(
      "UPDATE print_jobs SET state='submitting',printer_id=?,updated_at=? WHERE id=? AND state='pending'",
      printer, time, job_id)));
  // Read straight after the UPDATE, before the INSERT below can replace the count. Anything but
  // one row means the job was not pending any more.
  if (transaction->changes() != 1) {
    (void)transaction.rollback();
    return std::optional<Claim>();
  }
  TRY(as_db_error(transaction->execute(
      "INSERT INTO print_job_attempts(id,print_job_id,attempted_at,state) VALUES(?,?,?,'submitting')",
      attempt_id, job_id, time)));
  TRY(staff::audit(transaction, actor_id, "print_dispatch_started", "print_job", job_id, time));
  // From this commit on, other dispatches find the job "submitting" and pass over it, so it must
  // come before the hand-off.
  TRY(as_db_error(transaction.commit()));
  return std::optional<Claim>(Claim{attempt_id, printer, std::move(*document)});
}

// The finishing transaction. When it fails, the job and its attempt stay "submitting" for the start-up
// recovery to mark.
Result<void> finish(const storage::DatabaseState& state, const std::string& actor_id,
                    const std::string& job_id, const std::string& attempt_id, const Outcome& outcome) {
  // A new time, taken after the hand-off; the attempt's attempted_at was taken before it.
  const std::string time = core::rfc3339(core::now_utc());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Only a job still "submitting" is changed. A null error also clears the text of an earlier try.
  TRY(as_db_error(transaction->execute(
      "UPDATE print_jobs SET state=?,os_job_id=?,last_error=?,updated_at=? WHERE id=? AND state='submitting'",
      outcome.state, outcome.os_job_id, outcome.error, time, job_id)));
  // Matched by the attempt's own id, so earlier attempts of the same job keep their outcomes.
  TRY(as_db_error(transaction->execute(
      "UPDATE print_job_attempts SET state=?,os_job_id=?,error=?,finished_at=? WHERE id=?", outcome.state,
      outcome.os_job_id, outcome.error, time, attempt_id)));
  TRY(staff::audit(transaction, actor_id, "print_dispatch_finished", "print_job", job_id, time));
  TRY(as_db_error(transaction.commit()));
  return {};
}

}  // namespace

Outcome outcome_of(const printing::PrintResult<printing::SubmissionReceipt>& result) {
  if (result) {
    // An uncertain receipt keeps its job id and needs an error text, so a missing warning is
    // replaced by a fixed sentence.
    if (result->certainty == printing::SubmissionCertainty::kUncertain) {
      return {
          "uncertain", result->os_job_id,
          result->warning.value_or("Operating system accepted submission but paper output is uncertain.")};
    }
    // A warning alone does not make a job doubtful: "low paper" on a certain receipt is stored as
    // the error text of a "submitted" job.
    return {"submitted", result->os_job_id, result->warning};
  }
  const bool may_have_printed = result.error().kind == printing::PrintErrorKind::kSubmissionUncertain;
  return {may_have_printed ? "uncertain" : "failed", std::nullopt, result.error().display()};
}

Result<std::vector<PrintJob>> dispatch_jobs_filter(const storage::DatabaseState& state,
                                                   const staff::CounterSession& session,
                                                   core::Runtime& runtime, const std::string& order_id,
                                                   const std::optional<std::string>& job_id,
                                                   const printing::SubmitOptions& options) {
  const staff::SessionActor actor = TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  const std::vector<std::string> ids = TRY(pending_ids(*pool, order_id, job_id));
  // Profiles are needed only when something is pending. They are read once, so all jobs of this
  // call use the same printers.
  if (!ids.empty()) {
    const std::optional<ProfilesInput> profiles = TRY(get_profiles(state, session));
    if (!profiles) return fail(std::string(kConfigurePrintersFirst));
    for (const std::string& id : ids) {
      // Once the program is closing no submission can start: the jobs not yet claimed stay pending.
      if (runtime.background().stopping()) break;
      std::optional<Claim> claimed = TRY(claim(state, actor.id, id, *profiles));
      if (!claimed) continue;
      // The result is not wrapped in TRY: a print failure becomes an outcome for finish() to
      // store, and the loop goes on to the next job.
      auto result = printing::submit_document(
          runtime, printing::SubmitDocumentRequest{claimed->printer_id, std::move(claimed->document)},
          options);
      // If the outcome cannot be stored the call ends here, and jobs not yet claimed stay pending.
      TRY(finish(state, actor.id, id, claimed->attempt_id, outcome_of(result)));
    }
  }
  return jobs_for(state, order_id);
}

// Takes the vector by value so that the match can be moved out of it.
Result<PrintJob> pick_job(std::vector<PrintJob> jobs, const std::string& job_id) {
  for (PrintJob& job : jobs) {
    if (job.id == job_id) return std::move(job);
  }
  return fail(std::string(kJobNotFound));
}

Result<PrintJob> dispatch_job(const storage::DatabaseState& state, const staff::CounterSession& session,
                              core::Runtime& runtime, const std::string& job_id,
                              const printing::SubmitOptions& options) {
  // Checked before the lookup, so a signed-out caller gets the sign-in error whether or not the
  // job exists.
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  const std::optional<std::string> order_id = TRY(as_db_error([&]() -> Result<std::optional<std::string>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    storage::Statement statement = TRY(lease->query("SELECT order_id FROM print_jobs WHERE id=?", job_id));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text("order_id")));
  }()));
  if (!order_id) return fail(std::string(kJobNotFound));
  TRY(dispatch_jobs_filter(state, session, runtime, *order_id, job_id, options));
  // Picked from all jobs of the order, so a skipped or finished job is answered too, just as it
  // stands.
  return pick_job(TRY(jobs_for(state, *order_id)), job_id);
}

}  // namespace wexlo::print_queue
