// Print job lists.
#include "print_queue/print_job.h"

#include "core/counter_helpers.h"

namespace wexlo::print_queue {
namespace {

constexpr std::string_view kSelect =
    "SELECT j.id,j.kind,CASE WHEN j.skipped=1 THEN 'skipped' ELSE j.state END AS state,j.printer_id,"
    "j.os_job_id,j.last_error,j.order_id,o.order_number FROM print_jobs j JOIN orders o ON o.id=j.order_id ";

Result<PrintJob> read_job(const storage::Statement& row) {
  PrintJob job;
  job.id = TRY(row.text("id"));
  job.kind = TRY(row.text("kind"));
  job.state = TRY(row.text("state"));
  job.printer_id = TRY(row.optional_text("printer_id"));
  job.os_job_id = TRY(row.optional_text("os_job_id"));
  job.last_error = TRY(row.optional_text("last_error"));
  job.order_id = TRY(row.text("order_id"));
  job.order_number = TRY(row.text("order_number"));
  return job;
}

Result<std::vector<PrintJob>> list(storage::Connection& connection,
                                   const std::optional<std::string>& order_id) {
  auto statement =
      order_id ? connection.query(std::string(kSelect) + "WHERE j.order_id=? ORDER BY j.created_at,j.rowid",
                                  *order_id)
               : connection.query(std::string(kSelect) +
                                  "ORDER BY CASE WHEN j.skipped=0 AND j.state IN "
                                  "('pending','submitting','failed','uncertain') THEN 0 ELSE 1 END,"
                                  "j.created_at DESC LIMIT 200");
  if (!statement) return fail(statement.error());
  std::vector<PrintJob> jobs;
  while (TRY(statement->step())) jobs.push_back(TRY(read_job(*statement)));
  return jobs;
}

}  // namespace

Result<std::vector<PrintJob>> jobs_for_conn(storage::Connection& connection,
                                            const std::optional<std::string>& order_id) {
  auto jobs = list(connection, order_id);
  if (!jobs) return fail(core::db_err(jobs.error()));
  return jobs;
}

Result<std::vector<PrintJob>> jobs_for(storage::ConnectionPool& pool,
                                       const std::optional<std::string>& order_id) {
  auto lease = pool.acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  return jobs_for_conn(lease->connection(), order_id);
}

Result<std::vector<PrintJob>> jobs_for(const storage::DatabaseState& state,
                                       const std::optional<std::string>& order_id) {
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  return jobs_for(*pool, order_id);
}

}  // namespace wexlo::print_queue
