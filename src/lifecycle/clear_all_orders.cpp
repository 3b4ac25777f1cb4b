// Clearing all orders.
#include "lifecycle/clear_all_orders.h"

#include <fmt/format.h>

#include "backup/backup.h"
#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::lifecycle {
namespace {

constexpr const char* kAction = "clear all orders";
constexpr const char* kWord = "CLEAR";

// Rows that refer to other rows go first, so every statement succeeds with foreign keys enforced.
constexpr const char* kClearing[] = {
    "DELETE FROM piece_matches",
    "DELETE FROM order_pieces",
    "DELETE FROM print_job_attempts",
    "DELETE FROM print_jobs",
    "DELETE FROM counter_payment_requests",
    "DELETE FROM counter_split_payment_requests",
    "DELETE FROM counter_collection_requests",
    "DELETE FROM counter_order_requests",
    "DELETE FROM payments",
    "DELETE FROM order_status_history",
    "DELETE FROM order_items",
    "DELETE FROM orders",
    "DELETE FROM order_day_sequences",
    "DELETE FROM counter_discounts WHERE scope='customer'",
    "DELETE FROM customers",
};

Result<std::int64_t> count(storage::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(core::db_err(statement.error()));
  auto row = statement->step();
  if (!row) return fail(core::db_err(row.error()));
  if (!*row) return fail(core::db_err("no row"));
  return statement->integer_at(0);
}

Result<ClearedOrders> clear_in_transaction(const storage::DatabaseState& state,
                                           const staff::CounterSession& session,
                                           storage::PooledConnection held, const std::string& backup_path) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write(std::move(held)));
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  ClearedOrders cleared;
  cleared.orders = TRY(count(transaction.connection(), "SELECT COUNT(*) FROM orders"));
  cleared.customers = TRY(count(transaction.connection(), "SELECT COUNT(*) FROM customers"));
  for (const char* statement : kClearing) {
    if (auto done = transaction->execute(statement); !done) return fail(core::db_err(done.error()));
  }
  json::SortedJson details = {
      {"backup", backup_path}, {"customers", cleared.customers}, {"orders", cleared.orders}};
  TRY(staff::audit_details(transaction, actor.id, "orders_cleared", "order", "all", details,
                           core::rfc3339(core::now_utc())));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  cleared.backup_path = backup_path;
  return cleared;
}

}  // namespace

json::Json to_json(const ClearedOrders& cleared) {
  json::Json out = json::Json::object();
  out["orders"] = cleared.orders;
  out["customers"] = cleared.customers;
  out["backupPath"] = cleared.backup_path;
  return out;
}

Result<ClearedOrders> clear_all_orders(const storage::DatabaseState& state,
                                       const staff::CounterSession& session, std::string_view confirmation) {
  TRY(staff::require_admin(session, kAction));
  if (core::trim(confirmation) != kWord)
    return fail(fmt::format("Type {} to confirm clearing every order.", kWord));

  auto nothing_cleared = [](std::string_view why) {
    return fail(fmt::format("Nothing was cleared, because the backup failed: {}", why));
  };
  // The backup of the book as it stands: the writer connection is taken here and kept until the clearing
  // ends, so a write sent meanwhile is either in the backup and cleared with the rest, or waits and is
  // refused or applied after.
  auto pool = state.writer_pool();
  if (!pool) return nothing_cleared(pool.error());
  auto lease = (*pool)->acquire();
  if (!lease) {
    return nothing_cleared(
        fmt::format("Could not acquire the writable database connection: {}", lease.error()));
  }
  auto snapshot = backup::snapshot_on_held_connection(state, lease->connection());
  if (!snapshot) {
    lease->release();
    backup::record_backup_failure(state, snapshot.error());
    return nothing_cleared(snapshot.error());
  }
  const std::string backup_path = core::path_text(*snapshot);
  Result<ClearedOrders> cleared = clear_in_transaction(state, session, std::move(*lease), backup_path);
  // The connection is back in the pool: prune, copy to the second folder and record the backup, whatever
  // became of the clearing, since the backup stands either way.
  backup::finish_backup(state, *snapshot);
  return cleared;
}

void register_clear_all_orders(commands::CommandRegistry& registry) {
  registry.add("counter_clear_all_orders", {"confirmation"},
               [](const commands::CommandContext& context, std::string confirmation) -> Result<json::Json> {
                 return to_json(TRY(clear_all_orders(context.database, context.session, confirmation)));
               });
}

}  // namespace wexlo::lifecycle
