// Recording a single payment on a saved order.
#include "payments/record_payment.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/time.h"
#include "payments/database_error.h"
#include "payments/totals.h"
#include "staff/audit.h"

namespace wexlo::payments {
namespace {

// Stores a payment at most once per submission key. store_payment hashes the input and looks the
// key up on a briefly leased connection, which sorts it into one of these three matches; only a
// free key goes on to the write transaction. There the key is looked up again, this time among
// split payments too, before the order and its balance are read and the rows written. The helpers
// that take a transaction leave the commit to their caller, so an error on the way leaves nothing
// committed.
enum class KeyMatch { kFree, kSameRequest, kOtherRequest };

// Looks the key up in the request table of single payments on `connection`.
Result<KeyMatch> single_payment_key(storage::Connection& connection, std::string_view key,
                                    std::string_view order_id, std::string_view fingerprint) {
  storage::Statement statement = TRY(
      connection.query("SELECT order_id,payload_hash FROM counter_payment_requests WHERE request_id=?", key));
  // TRY hands a failed read to the caller, so it cannot pass for a free key.
  if (!TRY(statement.step())) return KeyMatch::kFree;
  const std::string stored_order = TRY(statement.text("order_id"));
  const std::string stored_hash = TRY(statement.text("payload_hash"));
  // The order is compared separately because the fingerprint covers just amount, method and
  // reference: the same 50 rupees in cash on another order has the same hash.
  return stored_order == order_id && stored_hash == fingerprint ? KeyMatch::kSameRequest
                                                                : KeyMatch::kOtherRequest;
}

Result<std::int64_t> split_requests_with_key(storage::Connection& connection, std::string_view key) {
  storage::Statement statement =
      TRY(connection.query("SELECT COUNT(*) FROM counter_split_payment_requests WHERE request_id=?", key));
  // COUNT(*) gives a row even when it finds nothing, so a missing row is an error, not a zero.
  if (!TRY(statement.step())) return fail("the count returned no row");
  return statement.integer_at(0);
}

// True when `amount` exceeds total − paid, compared without overflow whatever the stored figures are.
bool exceeds_balance(std::int64_t amount, std::int64_t total, std::int64_t paid) {
  // Paying exactly the rest is allowed: with a total of 100000 and 40000 paid, 60000 passes and
  // 60001 exceeds. In 64 bits the subtraction could overflow, for instance with a total near the
  // lowest value.
  return static_cast<__int128>(amount) > static_cast<__int128>(total) - static_cast<__int128>(paid);
}

}  // namespace

Result<bool> payment_key_recorded_in_tx(const storage::PooledTransaction& transaction, std::string_view key,
                                        std::string_view order_id, std::string_view fingerprint) {
  // A split payment under this key is a conflict whatever its order or amounts, so neither is
  // compared.
  if (TRY(as_db_error(split_requests_with_key(transaction.connection(), key))) > 0) {
    return fail(std::string(kKeyUsedForDifferentPayment));
  }
  switch (TRY(as_db_error(single_payment_key(transaction.connection(), key, order_id, fingerprint)))) {
    case KeyMatch::kFree:
      return false;
    case KeyMatch::kSameRequest:
      return true;
    case KeyMatch::kOtherRequest:
      break;
  }
  return fail(std::string(kKeyUsedForDifferentPayment));
}

Result<std::string> insert_payment_row_in_tx(const storage::PooledTransaction& transaction,
                                             std::string_view actor_id, std::string_view order_id,
                                             std::string_view method,
                                             const std::optional<std::string>& reference,
                                             std::int64_t amount_minor, std::string_view kind,
                                             std::string_view time) {
  std::string id = TRY(core::uuid_v4());
  // Values are bound by position and must follow the column list. `time` fills three columns, and
  // 25050 paise are stored as 250.5 rupees.
  auto inserted = transaction->execute(
      "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,created_at,"
      "updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      id, order_id, paise_to_rupees(amount_minor), method, reference, time, actor_id, time, time, "counter",
      kind);
  if (!inserted) return fail(core::db_err(inserted.error()));
  return id;
}

Result<std::string> insert_payment_in_tx(const storage::PooledTransaction& transaction,
                                         std::string_view actor_id, std::string_view order_id,
                                         const RecordPaymentInput& input, std::string_view fingerprint,
                                         std::string_view kind, std::string_view time) {
  // The payment row comes first because the request row below records its id.
  std::string payment_id = TRY(insert_payment_row_in_tx(transaction, actor_id, order_id, input.method,
                                                        input.reference, input.amount_minor, kind, time));
  // This row is what single_payment_key finds on a resend. It must be committed together with the
  // payment, or a repeat would be recorded twice.
  auto request = transaction->execute(
      "INSERT INTO counter_payment_requests(request_id,order_id,payment_id,payload_hash,created_at) "
      "VALUES(?,?,?,?,?)",
      input.idempotency_key, order_id, payment_id, fingerprint, time);
  if (!request) return fail(core::db_err(request.error()));
  // Runs after the insert so that the new payment counts towards the status.
  TRY(refresh_payment_status_in_tx(transaction, order_id, time, /*cancelled=*/false));
  TRY(staff::audit(transaction, actor_id, "payment_recorded", "order", order_id, time));
  return payment_id;
}

Result<PaymentOutcome> store_payment(const storage::DatabaseState& state,
                                     const staff::CounterSession& session, std::string_view order_id,
                                     const RecordPaymentInput& input) {
  const staff::SessionActor actor = TRY(session.actor());
  // Validation precedes the key lookup, so a bad input is refused even when its key was already
  // used.
  TRY(validate_payment_input(input));
  const std::string fingerprint = TRY(payment_fingerprint(input));
  const std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());

  // A repeat is answered without opening the write transaction. The lease goes back before the gate asks
  // for the same one connection.
  const KeyMatch before = TRY(as_db_error([&]() -> Result<KeyMatch> {
    storage::PooledConnection lease = TRY(pool->acquire());
    return single_payment_key(*lease, input.idempotency_key, order_id, fingerprint);
  }()));
  // This first look reads the single-payment table alone. A key held by a split payment still
  // appears free here and is refused inside the transaction.
  if (before == KeyMatch::kSameRequest) return PaymentOutcome::kReplayed;
  if (before == KeyMatch::kOtherRequest) return fail(std::string(kKeyUsedForDifferentPayment));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Another submission of the same key may have committed since the first look.
  if (TRY(payment_key_recorded_in_tx(transaction, input.idempotency_key, order_id, fingerprint))) {
    // Nothing has been written yet, but a rollback that fails is reported instead of being
    // answered as a replay.
    if (auto rolled_back = transaction.rollback(); !rolled_back)
      return fail(core::db_err(rolled_back.error()));
    return PaymentOutcome::kReplayed;
  }

  struct OrderRow {
    double total_amount = 0;
    std::string status;
    bool trashed = false;
  };
  const std::optional<OrderRow> order = TRY(as_db_error([&]() -> Result<std::optional<OrderRow>> {
    storage::Statement statement = TRY(transaction->query(
        "SELECT total_amount,status,trashed_at IS NOT NULL AS trashed FROM orders WHERE id=?", order_id));
    // No row gives an empty optional, which keeps an unknown order apart from a failed read.
    if (!TRY(statement.step())) return std::optional<OrderRow>();
    return OrderRow{TRY(statement.real("total_amount")), TRY(statement.text("status")),
                    TRY(statement.integer("trashed")) != 0};
  }()));
  if (!order) return fail(std::string(kOrderNotFound));
  // Tested before the trash, so an order that is both cancelled and trashed gets this sentence.
  if (order->status == "cancelled") return fail(std::string(kCancelledOrderRefusesPayments));
  // The day's figures leave trashed orders out, so money taken on one would never reach the drawer count.
  if (order->trashed) return fail(std::string(kTrashedOrderRefusesPayments));

  const std::int64_t total = rupees_to_paise(order->total_amount);
  // Read in the transaction that also inserts, so the balance includes a payment committed since
  // the first look.
  const std::int64_t paid = TRY(paid_amount_minor(transaction.connection(), order_id));
  if (exceeds_balance(input.amount_minor, total, paid)) {
    return fail("Payment cannot exceed the outstanding balance.");
  }

  // Taken once, so the rows of this payment carry the same instant.
  const std::string time = core::rfc3339(core::now_utc());
  TRY(insert_payment_in_tx(transaction, actor.id, order_id, input, fingerprint, kKindSettlement, time));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return PaymentOutcome::kRecorded;
}

}  // namespace wexlo::payments
