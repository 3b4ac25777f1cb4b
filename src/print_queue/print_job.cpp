// Print job lists.
#include "print_queue/print_job.h"

#include "core/counter_helpers.h"

namespace wexlo::print_queue {
namespace {

// Every list statement starts with this text and appends its own WHERE or ORDER BY, so the
// trailing space matters and the aliases must match the names `read_job` asks for. The inner join
// leaves out a job whose order row is missing.
constexpr std::string_view kSelect =
    "SELECT j.id,j.kind,CASE WHEN j.skipped=1 THEN 'skipped' ELSE j.state END AS state,j.printer_id,"
    "j.os_job_id,j.last_error,j.order_id,o.order_number FROM print_jobs j JOIN orders o ON o.id=j.order_id ";

// Columns are fetched by name, and the three nullable ones go through `optional_text`, so a NULL
// there becomes nullopt.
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

Result<std::vector<PrintJob>> read_jobs(storage::Statement& statement) {
  // The first failing step or row ends the read with its error, and the jobs gathered so far are
  // dropped.
  std::vector<PrintJob> jobs;
  while (TRY(statement.step())) jobs.push_back(TRY(read_job(statement)));
  return jobs;
}

Result<std::vector<PrintJob>> list(storage::Connection& connection,
                                   const std::optional<std::string>& order_id) {
  // The queue's CASE tests the stored `j.skipped` and `j.state`, not the alias, so a skipped job
  // stored as pending still sorts into group 1. LIMIT applies after the sort: with 250 failed
  // jobs, no finished one appears.
  storage::Statement statement =
      order_id ? TRY(connection.query(
                     std::string(kSelect) + "WHERE j.order_id=? ORDER BY j.created_at,j.rowid", *order_id))
               : TRY(connection.query(std::string(kSelect) +
                                      "ORDER BY CASE WHEN j.skipped=0 AND j.state IN "
                                      "('pending','submitting','failed','uncertain') THEN 0 ELSE 1 END,"
                                      "j.created_at DESC LIMIT 200"));
  return read_jobs(statement);
}

// `print_jobs` has no index on the order: the memory index names the rows, which are checked again.
Result<std::vector<PrintJob>> list_indexed(storage::Connection& connection, const storage::IndexView& index,
                                           std::string_view order_id) {
  const std::vector<std::int64_t> rowids = index.rows(storage::IndexedKey::kPrintJobs, order_id);
  // No rowids means an empty list without running a statement.
  if (rowids.empty()) return std::vector<PrintJob>();
  // The numbered parameters bind by number, not by place in the text: ?1 is the order id and ?2
  // the rowid list. The ordering repeats the one in `list`, so both routes give the same sequence.
  storage::Statement statement =
      TRY(connection.query(std::string(kSelect) + "WHERE j.rowid IN (SELECT value FROM json_each(?2)) AND "
                                                  "j.order_id=?1 ORDER BY j.created_at,j.rowid",
                           order_id, storage::rowid_list(rowids)));
  return read_jobs(statement);
}

template <class T>
Result<T> database(Result<T> result) {
  // Storage errors get their outward form here, which lets the helpers above pass them up
  // untouched.
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace

Result<std::vector<PrintJob>> jobs_of(storage::Connection& connection, const storage::IndexView* index,
                                      const std::optional<std::string>& order_id) {
  // The index is looked up by order id, so the queue of all orders goes straight to the plain
  // statement.
  if (!order_id) return database(list(connection, order_id));
  return database(storage::indexed_or_plain(
      index, "the print jobs of order " + *order_id, [&] { return list(connection, order_id); },
      [&](const storage::IndexView& view) { return list_indexed(connection, view, *order_id); }));
}

Result<std::vector<PrintJob>> jobs_for_conn(storage::Connection& connection,
                                            const std::optional<std::string>& order_id) {
  // `jobs_of` receives a pointer into this optional, so it must outlive that call.
  const std::optional<storage::IndexView> index = storage::IndexView::for_writer(connection);
  return jobs_of(connection, index ? &*index : nullptr, order_id);
}

Result<std::vector<PrintJob>> jobs_for(const storage::DatabaseState& state,
                                       const std::optional<std::string>& order_id) {
  TRY(state.reader_pool());
  // `read` supplies both the connection and the view, so it has to stay alive until the list is
  // built.
  storage::IndexedRead read = TRY(database(state.begin_indexed_read()));
  return jobs_of(read.connection(), read.view(), order_id);
}

}  // namespace wexlo::print_queue
