// Recording a cash plus UPI split payment.
#include "payments/split_payment.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/time.h"
#include "payments/database_error.h"
#include "payments/totals.h"
#include "staff/audit.h"

namespace wexlo::payments {
namespace {

// Records both parts of a split under one submission key, so that sending the same split again is
// answered instead of recorded a second time. A store call checks the session and the input,
// hashes the amounts and reference, then looks the key up twice: on a leased connection, and again
// inside the write transaction. Only a free key goes on to the order checks, the balance check and
// the writes, which share one transaction and take effect together at its commit. Refusals and
// database failures travel back as error text.
constexpr std::string_view kSplitTooLarge = "The split amount is too large.";

// From split_key, kFree speaks for the split table alone; whether a single payment holds the key
// is a separate count.
enum class KeyMatch { kFree, kSameRequest, kOtherRequest };

// Looks the row up by key only, then compares order and fingerprint, so the same amounts sent for
// another order under a used key come back as kOtherRequest.
Result<KeyMatch> split_key(storage::Connection& connection, std::string_view key, std::string_view order_id,
                           std::string_view fingerprint) {
  storage::Statement statement = TRY(connection.query(
      "SELECT order_id,payload_hash FROM counter_split_payment_requests WHERE request_id=?", key));
  if (!TRY(statement.step())) return KeyMatch::kFree;
  const std::string stored_order = TRY(statement.text("order_id"));
  const std::string stored_hash = TRY(statement.text("payload_hash"));
  return stored_order == order_id && stored_hash == fingerprint ? KeyMatch::kSameRequest
                                                                : KeyMatch::kOtherRequest;
}

Result<std::int64_t> single_requests_with_key(storage::Connection& connection, std::string_view key) {
  storage::Statement statement =
      TRY(connection.query("SELECT COUNT(*) FROM counter_payment_requests WHERE request_id=?", key));
  // COUNT(*) without grouping yields one row even for an empty table, so a missing row is reported
  // as an error and not read as zero.
  if (!TRY(statement.step())) return fail("the count returned no row");
  return statement.integer_at(0);
}

}  // namespace

Result<void> validate_split_payment_input(const RecordSplitPaymentInput& input) {
  if (!is_usable_submission_key(input.idempotency_key)) return fail(std::string(kPaymentKeyRequired));
  if (input.cash_minor <= 0 || input.upi_minor <= 0) {
    return fail("Enter a positive Cash amount and a positive UPI amount.");
  }
  std::int64_t sum = 0;
  // Both parts are positive by now, so the sum can only overflow upwards: INT64_MAX - 1 plus 1
  // still fits, INT64_MAX plus 1 does not.
  if (__builtin_add_overflow(input.cash_minor, input.upi_minor, &sum))
    return fail(std::string(kSplitTooLarge));
  return {};
}

// Leaves out the key and the order, which split_key matches by themselves. The result is stored as
// payload_hash, so changing the order or form of these elements would make repeats of requests
// already stored look like different payments.
std::string split_payment_fingerprint(const RecordSplitPaymentInput& input) {
  json::Json hashed = json::Json::array();
  hashed.push_back("split");
  hashed.push_back(input.cash_minor);
  hashed.push_back(input.upi_minor);
  hashed.push_back(input.reference ? json::Json(*input.reference) : json::Json(nullptr));
  return core::hex(core::sha256(json::write(hashed)));
}

Result<bool> split_payment_key_recorded_in_tx(const storage::PooledTransaction& transaction,
                                              std::string_view key, std::string_view order_id,
                                              std::string_view fingerprint) {
  // A single payment holding the key refuses the split whatever the amounts, so the fingerprint
  // plays no part here.
  if (TRY(as_db_error(single_requests_with_key(transaction.connection(), key))) > 0) {
    return fail(std::string(kKeyUsedForDifferentPayment));
  }
  switch (TRY(as_db_error(split_key(transaction.connection(), key, order_id, fingerprint)))) {
    case KeyMatch::kFree:
      return false;
    case KeyMatch::kSameRequest:
      return true;
    case KeyMatch::kOtherRequest:
      break;
  }
  return fail(std::string(kKeyUsedForDifferentPayment));
}

Result<PaymentOutcome> store_split_payment(const storage::DatabaseState& state,
                                           const staff::CounterSession& session, std::string_view order_id,
                                           const RecordSplitPaymentInput& input) {
  // Asked before the input is checked, so with nobody signed in the caller gets the login error
  // even for bad input.
  const staff::SessionActor actor = TRY(session.actor());
  TRY(validate_split_payment_input(input));
  const std::string fingerprint = split_payment_fingerprint(input);
  const std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());

  // A repeat is answered without opening the write transaction; the lease goes back before the gate.
  const KeyMatch before = TRY(as_db_error([&]() -> Result<KeyMatch> {
    storage::PooledConnection lease = TRY(pool->acquire());
    const KeyMatch match = TRY(split_key(*lease, input.idempotency_key, order_id, fingerprint));
    // Needed only for a key that no split holds; a row found by split_key has already settled the
    // answer.
    if (match == KeyMatch::kFree && TRY(single_requests_with_key(*lease, input.idempotency_key)) > 0) {
      return KeyMatch::kOtherRequest;
    }
    return match;
  }()));
  // Returned before the order is read, so a repeat still succeeds after the order was paid up,
  // trashed or cancelled.
  if (before == KeyMatch::kSameRequest) return PaymentOutcome::kReplayed;
  if (before == KeyMatch::kOtherRequest) return fail(std::string(kKeyUsedForDifferentPayment));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Another submission may have committed this key since the first lookup, so it is checked again
  // here before anything is written.
  if (TRY(split_payment_key_recorded_in_tx(transaction, input.idempotency_key, order_id, fingerprint))) {
    if (auto rolled_back = transaction.rollback(); !rolled_back)
      return fail(core::db_err(rolled_back.error()));
    return PaymentOutcome::kReplayed;
  }

  struct OrderRow {
    double total_amount = 0;
    std::string status;
    std::optional<std::string> trashed_at;
  };
  const std::optional<OrderRow> order = TRY(as_db_error([&]() -> Result<std::optional<OrderRow>> {
    storage::Statement statement =
        TRY(transaction->query("SELECT total_amount,status,trashed_at FROM orders WHERE id=?", order_id));
    // An empty optional marks a missing order, which keeps it apart from a database error.
    if (!TRY(statement.step())) return std::optional<OrderRow>();
    return OrderRow{TRY(statement.real("total_amount")), TRY(statement.text("status")),
                    TRY(statement.optional_text("trashed_at"))};
  }()));
  if (!order) return fail(std::string(kOrderNotFound));
  // Tested before trashed_at, so an order in both states gets the cancelled message.
  if (order->status == "cancelled") return fail(std::string(kCancelledOrderRefusesPayments));
  if (order->trashed_at) return fail(std::string(kTrashedOrderRefusesPayments));

  // The order stores rupees while the parts are in paise: 1000.0 becomes 100000.
  const std::int64_t total = rupees_to_paise(order->total_amount);
  const std::int64_t paid = TRY(paid_amount_minor(transaction.connection(), order_id));
  std::int64_t split_total = 0;
  if (__builtin_add_overflow(input.cash_minor, input.upi_minor, &split_total)) {
    return fail(std::string(kSplitTooLarge));
  }
  // Compared in 128 bits so that no stored figure can wrap the balance round.
  if (static_cast<__int128>(split_total) > static_cast<__int128>(total) - static_cast<__int128>(paid)) {
    return fail("The split payment cannot exceed the outstanding balance.");
  }

  // One timestamp serves the payments, the request row, the status refresh and the audit entry.
  const std::string time = core::rfc3339(core::now_utc());
  const std::string cash_id = TRY(insert_payment_row_in_tx(
      transaction, actor.id, order_id, "cash", input.reference, input.cash_minor, kKindSettlement, time));
  const std::string upi_id = TRY(insert_payment_row_in_tx(
      transaction, actor.id, order_id, "upi", input.reference, input.upi_minor, kKindSettlement, time));
  // Must commit together with the two payments: without this row the key would still look free and
  // a repeat would record the money again.
  if (auto request = transaction->execute(
          "INSERT INTO counter_split_payment_requests(request_id,order_id,cash_payment_id,upi_payment_id,"
          "payload_hash,created_at) VALUES(?,?,?,?,?,?)",
          input.idempotency_key, order_id, cash_id, upi_id, fingerprint, time);
      !request) {
    return fail(core::db_err(request.error()));
  }
  TRY(refresh_payment_status_in_tx(transaction, order_id, time, /*cancelled=*/false));
  const json::SortedJson details = {{"cashMinor", input.cash_minor},
                                    {"cashPaymentId", cash_id},
                                    {"upiMinor", input.upi_minor},
                                    {"upiPaymentId", upi_id}};
  TRY(staff::audit_details(transaction, actor.id, "split_payment_recorded", "order", order_id, details,
                           time));
  // Each early return above leaves the transaction uncommitted, so a failure in any write keeps
  // none of them.
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return PaymentOutcome::kRecorded;
}

}  // namespace wexlo::payments
