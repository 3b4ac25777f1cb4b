// Saving an order.
#include "orders/save_order.h"

#include "catalogue/discount_rules.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "orders/bill_number.h"
#include "orders/customer.h"
#include "orders/documents.h"
#include "orders/lines.h"
#include "payments/payment_input.h"
#include "payments/record_payment.h"
#include "payments/totals.h"
#include "shop_settings/shop_settings.h"
#include "staff/audit.h"

namespace wexlo::orders {
namespace {

constexpr std::string_view kKeyUsedForAnotherDraft =
    "This submission key was already used for a different order draft.";
constexpr std::string_view kNotLoaded = "Saved order could not be loaded.";

// Puts a storage error into the counter's own wording and lets a good result through untouched.
// Refusals meant for the cashier must not pass through here, or they would read as database
// errors.
template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

// What an earlier save left under a key: the order it made, and the hash that tells a true repeat
// from a different draft.
struct KnownRequest {
  std::string order_id;
  std::string payload_hash;
};

// An unused key is a success holding nothing, so callers can tell it from a failed read. The
// lambda catches the early returns of TRY, which lets one call to database() word the errors of
// all its steps.
Result<std::optional<KnownRequest>> known_request(storage::Connection& connection, std::string_view key) {
  auto found = [&]() -> Result<std::optional<KnownRequest>> {
    storage::Statement statement = TRY(connection.query(
        "SELECT order_id,payload_hash FROM counter_order_requests WHERE idempotency_key=?", key));
    if (!TRY(statement.step())) return std::optional<KnownRequest>();
    return std::optional<KnownRequest>(
        KnownRequest{TRY(statement.text("order_id")), TRY(statement.text("payload_hash"))});
  }();
  return database(std::move(found));
}

// Finds a key that sits on an order itself. It matters only after known_request came back empty:
// the order then has no stored hash, and a repeat cannot be told from another draft.
Result<bool> key_on_an_order(storage::Connection& connection, std::string_view key) {
  auto statement = connection.query("SELECT id FROM orders WHERE idempotency_key=?", key);
  if (!statement) return fail(core::db_err(statement.error()));
  auto found = statement->step();
  if (!found) return fail(core::db_err(found.error()));
  return *found;
}

// The callers take the id from a request row, so an order that is not found is an error here and
// not an empty answer.
Result<SavedOrder> load_saved(const storage::DatabaseState& state, std::string_view order_id) {
  std::optional<SavedOrder> saved = TRY(get_saved(state, order_id));
  if (!saved) return fail(std::string(kNotLoaded));
  return std::move(*saved);
}

// The rate card as it stands inside the transaction must still give every line its reviewed price.
Result<void> check_rates(storage::Connection& connection, const catalogue::Quote& quote) {
  for (const catalogue::QuoteLine& line : quote.lines) {
    // Three answers: nothing when no row joins the rate, its garment and its service; false when
    // the row differs from the quote; true when it still holds.
    auto unchanged = [&]() -> Result<std::optional<bool>> {
      storage::Statement statement = TRY(connection.query(
          "SELECT r.price_minor,r.configured,r.available,r.version,g.active AS garment_active,s.active AS "
          "service_active FROM garment_service_rates r JOIN garments g ON g.id=r.garment_id JOIN "
          "service_methods s ON s.id=r.service_id WHERE r.garment_id=? AND r.service_id=?",
          line.garment_id, line.service_id));
      if (!TRY(statement.step())) return std::optional<bool>();
      // The price may be NULL; the test of price below then makes the rate count as changed.
      const std::optional<std::int64_t> price = TRY(statement.optional_integer("price_minor"));
      // The version must match as well as the price, so a rate that was edited and then set back
      // to its old amount is still refused if its version moved on.
      return std::optional<bool>(
          TRY(statement.integer("configured")) == 1 && TRY(statement.integer("available")) == 1 &&
          TRY(statement.integer("garment_active")) == 1 && TRY(statement.integer("service_active")) == 1 &&
          price && *price == line.list_price_minor && TRY(statement.integer("version")) == line.rate_version);
    }();
    const std::optional<bool> same = TRY(database(std::move(unchanged)));
    if (!same) return fail("The rate changed; quote the order again.");
    if (!*same)
      return fail("Rates changed while the order was open. Review the refreshed total before saving.");
  }
  return {};
}

// Writes the job and gives it as the view lists it.
Result<print_queue::PrintJob> insert_print_job(const storage::PooledTransaction& transaction,
                                               std::string_view order_id, std::string_view bill_number,
                                               const printing::PrintDocument& document, std::string_view time,
                                               bool skipped) {
  print_queue::PrintJob job;
  job.id = TRY(core::uuid_v4());
  job.kind = printing::kind_word(document.kind());
  // The view and the row differ on purpose: a held-back job is shown as skipped, but its row stays
  // pending with the skipped column set to 1.
  job.state = skipped ? "skipped" : "pending";
  job.order_id = std::string(order_id);
  job.order_number = std::string(bill_number);
  TRY(database(transaction->execute(
      "INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at,skipped) "
      "VALUES(?,?,?,'pending',?,?,?,?)",
      job.id, order_id, job.kind, document.to_json(), time, time, skipped)));
  return job;
}

// A money amount as the view reads it back: stored as rupees, read as paise.
std::int64_t as_stored(std::int64_t paise) {
  // Money goes through a floating-point rupee value on its way to the table and back, for example
  // 1205 paise to 12.05 and back to 1205. Taking the same path here keeps the answer equal to a
  // later read.
  return payments::rupees_to_paise(payments::paise_to_rupees(paise));
}

// The lines as the view lists them: a new order's lines, in quote order, each with its quantity of pieces
// and none of them handed over.
std::vector<OrderLine> written_lines(const catalogue::Quote& quote, const InsertedPieces& inserted) {
  // item_ids must run parallel to quote.lines, since both are read with the same index.
  std::vector<OrderLine> lines;
  lines.reserve(quote.lines.size());
  for (std::size_t i = 0; i < quote.lines.size(); ++i) {
    const catalogue::QuoteLine& line = quote.lines[i];
    lines.push_back(OrderLine{.item_id = inserted.item_ids[i],
                              .garment_id = line.garment_id,
                              .service_id = line.service_id,
                              .garment = line.garment,
                              .service = line.service,
                              .quantity = static_cast<std::int64_t>(line.quantity),
                              .unit_price_minor = as_stored(line.unit_price_minor),
                              .line_total_minor = as_stored(line.line_total_minor),
                              .piece_count = static_cast<std::int64_t>(line.quantity),
                              .handed_over_count = 0});
  }
  return lines;
}

// Writes order_saved first, then the manual discount if there is one, then one row for each line
// with a changed price. The rows share one time, so their order of writing is what keeps them in
// sequence.
Result<void> write_audit_rows(const storage::PooledTransaction& transaction, std::string_view actor_id,
                              std::string_view order_id, const catalogue::Quote& quote,
                              std::string_view time) {
  TRY(staff::audit(transaction, actor_id, "order_saved", "order", order_id, time));
  // discount_minor holds both kinds of discount, so the automatic part is what remains: 250 in
  // total with 250 manual leaves 0. The view reads the manual amount back from this row.
  if (quote.manual_discount_minor >= 1) {
    json::SortedJson details = {
        {"manualDiscountMinor", quote.manual_discount_minor},
        {"automaticDiscountMinor", quote.discount_minor - quote.manual_discount_minor},
        {"subtotalMinor", quote.subtotal_minor}};
    TRY(staff::audit_details(transaction, actor_id, "order_manual_discount", "order", order_id, details,
                             time));
  }
  for (const catalogue::QuoteLine& line : quote.lines) {
    // An override equal to the list price changes nothing and leaves no row.
    if (line.unit_price_minor == line.list_price_minor) continue;
    json::SortedJson details = {{"garment", line.garment},
                                {"service", line.service},
                                {"listPriceMinor", line.list_price_minor},
                                {"chargedPriceMinor", line.unit_price_minor},
                                {"quantity", line.quantity}};
    TRY(staff::audit_details(transaction, actor_id, "order_price_changed", "order", order_id, details, time));
  }
  return {};
}

}  // namespace

// Works in two stages. Reading comes first: key, hash, pricing, tag choices and advance are
// checked without holding a write. Then one transaction checks again whatever may have moved
// meanwhile, writes everything and commits. Any early return before the commit leaves the order
// unsaved, so the same key can be tried again.
Result<SavedOrder> save_order_at(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const SaveInput& input, core::Instant now) {
  const staff::SessionActor actor = TRY(session.actor());
  const std::string& key = input.idempotency_key;
  if (!payments::is_usable_submission_key(key)) return fail("A valid order submission key is required.");
  // The checks before the transaction only read: they run on the read-only pool, so they never queue behind
  // another command's write; the transaction checks the key again.
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // Hashes the whole input, not just the items, so a changed name or print choice under the same
  // key also counts as another draft.
  const std::string fingerprint = TRY(submission_hash(input));

  {
    // The lease lasts only for this block, so it is back in the pool before pricing is given that
    // pool.
    auto lease = pool->acquire();
    if (!lease) return fail(core::db_err(lease.error()));
    const std::optional<KnownRequest> known = TRY(known_request(lease->connection(), key));
    if (known && known->payload_hash != fingerprint) return fail(std::string(kKeyUsedForAnotherDraft));
    if (known) {
      // Given back early because load_saved works from the state and not from this connection.
      lease->release();
      return load_saved(state, known->order_id);
    }
    // The order exists but its request row does not, so there is no hash to compare. Saving again
    // could double the order, and answering with it could hide a different draft.
    if (TRY(key_on_an_order(lease->connection(), key))) {
      return fail("This older submission key cannot be verified. Start a new submission.");
    }
  }

  // Priced at the same instant that later dates the order, so the promised time compared below is
  // the one that gets stored.
  const catalogue::Quote quote = TRY(catalogue::quote_at(*pool, input.order, now));
  // The whole quote is compared and not just its total, so a moved promised time is refused even
  // when the money agrees.
  if (!(quote == input.reviewed_quote)) {
    return fail("Rates or the promised time changed. Review the refreshed quote before saving.");
  }
  const std::vector<TagChoice> no_choices;
  // Bad tag choices fail here, before anything is written. Without preferences the list is empty
  // and each line keeps its default tagging.
  const TagLookup lookup =
      TRY(tag_choices(quote, input.print_preferences ? input.print_preferences->tags : no_choices));
  const bool skip_bill = input.print_preferences && !input.print_preferences->print_bill;

  std::int64_t advance = 0;
  if (input.payment) {
    // Tested before the amount, since a total of 0 leaves no valid advance and deserves its own
    // message. After these checks the advance lies between 1 and the total, or is 0 when no
    // payment was sent.
    if (quote.total_minor == 0) return fail("No payment is due for a fully discounted order.");
    if (input.payment->amount_minor <= 0 || !payments::is_payment_method(input.payment->method)) {
      return fail("Enter a valid initial payment.");
    }
    if (input.payment->amount_minor > quote.total_minor) {
      return fail("The advance cannot be more than the order total.");
    }
    advance = input.payment->amount_minor;
  }
  const std::string phone = TRY(core::normalize_phone(input.order.customer.phone));

  // From here on a return without a commit must leave nothing behind; the checks and writes that
  // follow all go through this transaction.
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  if (const std::optional<KnownRequest> known = TRY(known_request(transaction.connection(), key))) {
    if (known->payload_hash != fingerprint) return fail(std::string(kKeyUsedForAnotherDraft));
    // Another submission of this request committed while this one was pricing.
    if (auto rolled_back = transaction.rollback(); !rolled_back)
      return fail(core::db_err(rolled_back.error()));
    return load_saved(state, known->order_id);
  }
  // The quote came from the read-only pool before this transaction began, so rates and discount
  // may have changed in between and are checked once more.
  TRY(check_rates(transaction.connection(), quote));
  if (TRY(catalogue::resolve_discount(transaction.connection(), input.order.customer)) !=
      quote.discount_percent_bp) {
    return fail("The discount changed while the order was open. Review the refreshed total before saving.");
  }

  // One text for all the rows, so order, lines, payment, jobs and audit carry exactly the same
  // time.
  const std::string time = core::rfc3339_millis_z(now);
  const std::string customer_id = TRY(customer_id_for_order(transaction, input.order.customer, phone, time));
  // Taken inside the transaction, so a save that fails later gives the number back and leaves no
  // gap. The day is the Indian one and not the UTC one.
  const std::string bill_number = TRY(take_bill_number(transaction, core::ist_day_key(now)));
  const std::string order_id = TRY(core::uuid_v4());
  const std::string device = TRY(device_id(transaction.connection()));
  const std::string name(core::trim(input.order.customer.name));
  // With any manual discount the whole amount is stored as fixed rupees, including an automatic
  // part: 250 paise becomes 2.5. Otherwise the percentage is stored, so 1250 basis points become
  // 12.5.
  const bool fixed = quote.manual_discount_minor > 0;
  const double discount_value = fixed ? payments::paise_to_rupees(quote.discount_minor)
                                      : static_cast<double>(quote.discount_percent_bp) / 100.0;

  TRY(database(transaction->execute(
      "INSERT INTO orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
      "expected_ready_at,status,subtotal,discount_type,discount_value,discount_amount,total_amount,payment_"
      "status,"
      "created_by,created_at,updated_at,origin_device_id,idempotency_key) "
      "VALUES(?,?,?,?,?,'piece',?,?,'received',?,?,?,?,?,?,?,?,?,?,?)",
      order_id, bill_number, customer_id, name, phone, time, quote.promised_at,
      payments::paise_to_rupees(quote.subtotal_minor), fixed ? "fixed" : "percentage", discount_value,
      payments::paise_to_rupees(quote.discount_minor), payments::paise_to_rupees(quote.total_minor),
      payments::payment_status_for(quote.total_minor, advance, /*cancelled=*/false), actor.id, time, time,
      device, key)));
  // Stored together with the order, so a key is known exactly when its order exists. Later repeats
  // are recognised by this row.
  TRY(database(transaction->execute(
      "INSERT INTO counter_order_requests(idempotency_key,order_id,payload_hash,created_at) VALUES(?,?,?,?)",
      key, order_id, fingerprint, time)));
  // The answer is assembled from what this transaction writes, exactly as the view would read it back.
  SavedOrder saved;
  saved.order_id = order_id;
  saved.order_number = bill_number;
  saved.customer_name = name;
  saved.customer_phone = phone;
  saved.received_at = time;
  saved.promised_at = quote.promised_at;
  saved.status = "received";
  saved.payment_status =
      std::string(payments::payment_status_for(quote.total_minor, advance, /*cancelled=*/false));
  saved.total_minor = as_stored(quote.total_minor);
  saved.subtotal_minor = as_stored(quote.subtotal_minor);
  saved.discount_minor = as_stored(quote.discount_minor);
  // Not passed through as_stored, because this amount is kept as whole paise in the audit row. The
  // limit of 1 matches the one in write_audit_rows; without a row the view reads 0.
  saved.manual_discount_minor = quote.manual_discount_minor >= 1 ? quote.manual_discount_minor : 0;

  // Kept to the end: the tag strip needs its pieces, and the answer needs its item ids.
  InsertedPieces inserted =
      TRY(insert_lines_and_pieces(transaction, order_id, time, bill_number, quote, lookup));
  if (input.payment) {
    const std::string payment_id = TRY(
        payments::insert_payment_row_in_tx(transaction, actor.id, order_id, input.payment->method,
                                           input.payment->reference, advance, payments::kKindAdvance, time));
    saved.payments.push_back(payments::PaymentRow{.id = payment_id,
                                                  .at = time,
                                                  .method = input.payment->method,
                                                  .amount_minor = as_stored(advance),
                                                  .reference = input.payment->reference,
                                                  .kind = std::string(payments::kKindAdvance),
                                                  .voided = false});
    // Taken from the payment as stored, so the balance below is worked out from the same figures
    // the view would show.
    saved.paid_minor = saved.payments.back().amount_minor;
  }

  const shop_settings::ShopSettings settings = TRY(shop_settings::load_for_order(transaction.connection()));
  const printing::BillDocument bill =
      TRY(bill_document(settings.bill_header(), bill_number, now, quote, name, phone, advance));
  // The bill job is written even when the cashier holds the bill back; only its skipped mark
  // differs.
  saved.print_jobs.push_back(TRY(
      insert_print_job(transaction, order_id, bill_number, printing::PrintDocument{bill}, time, skip_bill)));
  // With no tagged piece there is no tag job at all, not a skipped one.
  if (inserted.tagged_count > 0) {
    printing::TagDocument tags =
        tag_document(bill_number, input.order.customer.name, phone, inserted.pieces, settings);
    saved.print_jobs.push_back(TRY(insert_print_job(transaction, order_id, bill_number,
                                                    printing::PrintDocument{std::move(tags)}, time, false)));
  }
  TRY(write_audit_rows(transaction, actor.id, order_id, quote, time));
  // The answer is returned only after a successful commit, so the cashier is never shown an order
  // that was not stored.
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));

  saved.lines = written_lines(quote, inserted);
  // Moved only now, because the tag document above still needed the pieces.
  saved.pieces = std::move(inserted.pieces);
  saved.balance_minor = saved.total_minor - saved.paid_minor;
  return saved;
}

}  // namespace wexlo::orders
