// Trash requests, trash and restore.
#include "lifecycle/trash.h"

#include <fmt/format.h>

#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "lifecycle/db_result.h"
#include "staff/audit.h"
#include "storage/pool.h"

namespace wexlo::lifecycle {
namespace {

constexpr std::size_t kMaxReasonChars = 200;

template <class T, class ReadRow>
Result<std::vector<T>> read_list(const storage::DatabaseState& state, std::string_view sql, ReadRow read_row,
                                 std::optional<std::int64_t> limit) {
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  return db_result([&]() -> Result<std::vector<T>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    storage::Statement rows = TRY(lease->prepare(sql));
    if (limit) TRY(rows.bind(1, *limit));
    std::vector<T> out;
    while (TRY(rows.step())) out.push_back(TRY(read_row(rows)));
    return out;
  }());
}

}  // namespace

Result<void> request_order_trash(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 std::string_view order_id, std::string_view reason_as_sent) {
  const staff::SessionActor actor = TRY(session.actor());
  const std::string reason(core::trim(reason_as_sent));
  if (reason.empty()) return fail("Say why this bill should be trashed.");
  if (core::char_count(reason) > kMaxReasonChars)
    return fail(fmt::format("Keep the reason within {} characters.", kMaxReasonChars));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const std::int64_t active = TRY(db_result([&]() -> Result<std::int64_t> {
    storage::Statement row =
        TRY(transaction->query("SELECT COUNT(*) FROM counter_accounts WHERE id=? AND active=1", actor.id));
    if (!TRY(row.step())) return std::int64_t{0};
    return row.integer_at(0);
  }()));
  if (active != 1) return fail("Your session is no longer valid. Sign in again.");

  struct Marks {
    std::optional<std::string> trashed_at;
    std::optional<std::string> requested_at;
  };
  const std::optional<Marks> marks = TRY(db_result([&]() -> Result<std::optional<Marks>> {
    storage::Statement row =
        TRY(transaction->query("SELECT trashed_at,trash_requested_at FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<Marks>();
    return std::optional<Marks>(
        Marks{TRY(row.optional_text("trashed_at")), TRY(row.optional_text("trash_requested_at"))});
  }()));
  if (!marks) return fail(std::string(kOrderNotFound));
  if (marks->trashed_at) return fail("This order is already in the trash.");
  if (marks->requested_at)
    return fail("This order is already marked for the trash. The owner will review it.");

  const std::string now = core::rfc3339(core::now_utc());
  TRY(db_result(transaction->execute(
      "UPDATE orders SET trash_requested_at=?,trash_requested_by=?,trash_request_reason=?,updated_at=? WHERE "
      "id=?",
      now, actor.id, reason, now, order_id)));
  TRY(staff::audit_details(transaction, actor.id, "order_trash_requested", "order", order_id,
                           json::SortedJson{{"reason", reason}}, now));
  return db_result(transaction.commit());
}

Result<std::vector<TrashRequest>> list_trash_requests(const storage::DatabaseState& state,
                                                      const staff::CounterSession& session) {
  TRY(staff::require_admin(session, "review trash requests"));
  return read_list<TrashRequest>(
      state,
      "SELECT o.id,o.order_number,o.customer_name,CAST(ROUND(o.total_amount*100) AS INTEGER) AS "
      "total_minor,o.trash_request_reason AS reason,o.trash_requested_at AS requested_at,"
      "COALESCE(a.full_name,'') AS requested_by FROM orders o LEFT JOIN counter_accounts a ON "
      "a.id=o.trash_requested_by WHERE o.trashed_at IS NULL AND o.trash_requested_at IS NOT NULL ORDER BY "
      "o.trash_requested_at,o.id",
      [](const storage::Statement& row) -> Result<TrashRequest> {
        return TrashRequest{TRY(row.text("id")),
                            TRY(row.text("order_number")),
                            TRY(row.text("customer_name")),
                            TRY(row.integer("total_minor")),
                            TRY(row.text("reason")),
                            TRY(row.text("requested_at")),
                            TRY(row.text("requested_by"))};
      },
      std::nullopt);
}

Result<void> dismiss_trash_request(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view order_id) {
  constexpr std::string_view kAction = "dismiss a trash request";
  TRY(staff::require_admin(session, kAction));
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor admin = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  const std::string now = core::rfc3339(core::now_utc());
  TRY(db_result(transaction->execute(
      "UPDATE orders SET trash_requested_at=NULL,trash_requested_by=NULL,trash_request_reason=NULL,"
      "updated_at=? WHERE id=? AND trash_requested_at IS NOT NULL",
      now, order_id)));
  if (transaction->changes() == 0) return fail("This order has no pending trash request.");
  TRY(staff::audit(transaction, admin.id, "order_trash_request_dismissed", "order", order_id, now));
  return db_result(transaction.commit());
}

Result<void> trash_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                         std::string_view order_id) {
  constexpr std::string_view kAction = "move an order to the trash";
  TRY(staff::require_admin(session, kAction));
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor admin = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  struct Current {
    std::optional<std::string> trashed_at;
    std::string status;
  };
  const std::optional<Current> current = TRY(db_result([&]() -> Result<std::optional<Current>> {
    storage::Statement row =
        TRY(transaction->query("SELECT trashed_at,status FROM orders WHERE id=?", order_id));
    if (!TRY(row.step())) return std::optional<Current>();
    return std::optional<Current>(Current{TRY(row.optional_text("trashed_at")), TRY(row.text("status"))});
  }()));
  if (!current) return fail(std::string(kOrderNotFound));
  if (current->trashed_at) return fail("This order is already in the trash.");
  const std::string now = core::rfc3339(core::now_utc());
  TRY(db_result(transaction->execute("UPDATE orders SET trashed_at=?,trashed_by=?,updated_at=? WHERE id=?",
                                     now, admin.id, now, order_id)));
  TRY(staff::audit_details(transaction, admin.id, "order_trashed", "order", order_id,
                           json::SortedJson{{"status", current->status}}, now));
  return db_result(transaction.commit());
}

Result<std::vector<TrashedOrder>> list_trashed_orders(const storage::DatabaseState& state,
                                                      const staff::CounterSession& session) {
  TRY(staff::require_admin(session, "see the trash"));
  return read_list<TrashedOrder>(
      state,
      "SELECT o.id,o.order_number,o.customer_name,o.customer_phone,o.status,CAST(ROUND(o.total_amount*100) "
      "AS "
      "INTEGER) AS total_minor,o.received_at,o.trashed_at,COALESCE(a.full_name,'') AS trashed_by,"
      "COALESCE(o.trash_request_reason,'') AS reason FROM orders o LEFT JOIN counter_accounts a ON "
      "a.id=o.trashed_by WHERE o.trashed_at IS NOT NULL ORDER BY o.trashed_at DESC,o.id LIMIT ?",
      [](const storage::Statement& row) -> Result<TrashedOrder> {
        return TrashedOrder{TRY(row.text("id")),
                            TRY(row.text("order_number")),
                            TRY(row.text("customer_name")),
                            TRY(row.text("customer_phone")),
                            TRY(row.text("status")),
                            TRY(row.integer("total_minor")),
                            TRY(row.text("received_at")),
                            TRY(row.text("trashed_at")),
                            TRY(row.text("trashed_by")),
                            TRY(row.text("reason"))};
      },
      kTrashListLimit);
}

Result<void> restore_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                           std::string_view order_id) {
  constexpr std::string_view kAction = "restore an order from the trash";
  TRY(staff::require_admin(session, kAction));
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor admin = TRY(staff::require_admin_in_tx(transaction, session, kAction));
  const std::string now = core::rfc3339(core::now_utc());
  TRY(db_result(transaction->execute(
      "UPDATE orders SET trashed_at=NULL,trashed_by=NULL,trash_requested_at=NULL,trash_requested_by=NULL,"
      "trash_request_reason=NULL,updated_at=? WHERE id=? AND trashed_at IS NOT NULL",
      now, order_id)));
  if (transaction->changes() == 0) return fail("This order is not in the trash.");
  TRY(staff::audit(transaction, admin.id, "order_restored", "order", order_id, now));
  return db_result(transaction.commit());
}

}  // namespace wexlo::lifecycle
