// Editing a saved bill and queueing its new documents.
#include "orders/edit_order.h"

#include <fmt/format.h>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "orders/customer.h"
#include "orders/documents.h"
#include "orders/lines.h"
#include "orders/order_view.h"
#include "payments/totals.h"
#include "printing/print_document.h"
#include "shop_settings/shop_settings.h"
#include "staff/audit.h"
#include "storage/memory_index.h"

namespace wexlo::orders {
namespace {

// Changes a saved order to match a newly priced draft and queues its new documents. edit_order
// prices the draft on the reader pool, then opens one write transaction for everything that
// follows: lines, customer, order row, payment status, print jobs and audit entry. Lines that stay
// the same only get new prices, while changed ones are deleted and inserted again with their
// pieces. Old values are read before they are overwritten, because the audit entry records both
// sides. A failure before the commit keeps none of the changes.
constexpr std::string_view kAction = "edit a bill";
constexpr std::string_view kOrderNotFound = "Order not found.";

// Rewords only the outer error. Given the nested result of read_order, it leaves an inner refusal
// as it was written.
template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

// The order as it stood before the edit. The name, phone and total become the audit entry's
// previous values; the number and times are carried over to the new pieces and documents.
struct StoredOrder {
  std::string order_number;
  std::string received_at;
  std::string expected_ready_at;
  std::string customer_name;
  std::string customer_phone;
  double total_amount = 0;
};

// The order as the edit reads it, with its refusals in their order; database faults come back as they are,
// to be worded by the caller.
Result<Result<StoredOrder>> read_order(storage::Connection& connection, std::string_view order_id) {
  storage::Statement statement = TRY(connection.query(
      "SELECT order_number,status,trashed_at,received_at,expected_ready_at,customer_name,customer_phone,"
      "total_amount FROM orders WHERE id=?",
      order_id));
  // The refusal sits inside a successful outer Result, which keeps it apart from a storage fault
  // and out of reach of db_err.
  if (!TRY(statement.step())) return Result<StoredOrder>(fail(std::string(kOrderNotFound)));
  StoredOrder order;
  order.order_number = TRY(statement.text("order_number"));
  const std::string status = TRY(statement.text("status"));
  // Tested before the status, so an order that is both binned and cancelled is refused with the
  // sentence about the bin.
  if (TRY(statement.optional_text("trashed_at"))) {
    return Result<StoredOrder>(fail("This order is in the bin. Restore it before editing."));
  }
  if (status == "cancelled") return Result<StoredOrder>(fail("A cancelled order cannot be edited."));
  order.received_at = TRY(statement.text("received_at"));
  order.expected_ready_at = TRY(statement.text("expected_ready_at"));
  order.customer_name = TRY(statement.text("customer_name"));
  order.customer_phone = TRY(statement.text("customer_phone"));
  order.total_amount = TRY(statement.real("total_amount"));
  return Result<StoredOrder>(std::move(order));
}

// Compares line by line in bill order and leaves prices out, so a new rate alone still counts as
// unchanged. The same two lines in swapped order count as changed, which update_prices relies on:
// it pairs stored and quoted lines by index.
bool lines_unchanged(const std::vector<OrderLine>& stored, const catalogue::Quote& quote) {
  if (stored.size() != quote.lines.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const catalogue::QuoteLine& line = quote.lines[i];
    if (stored[i].garment_id != line.garment_id || stored[i].service_id != line.service_id ||
        stored[i].quantity != static_cast<std::int64_t>(line.quantity)) {
      return false;
    }
  }
  return true;
}

// The pointer leads into the caller's optional and is good only while that lives. A temporary
// passed here lasts until the end of the full expression, which covers a call made in the same
// statement.
const storage::IndexView* view_of(const std::optional<storage::IndexView>& index) {
  return index ? &*index : nullptr;
}

// `stored` is the order's lines as this transaction read them, in bill order.
Result<void> update_prices(const storage::PooledTransaction& transaction,
                           const std::vector<OrderLine>& stored, const catalogue::Quote& quote) {
  // The lambda gives TRY a place to return the raw storage error to, so that it is worded once
  // below. Rows keep their ids and the pieces are not touched. Each price is written twice: 12550
  // paise goes to rate as 125.5 rupees and to unit_price_minor as 12550.
  auto updated = [&]() -> Result<void> {
    for (std::size_t i = 0; i < stored.size() && i < quote.lines.size(); ++i) {
      const catalogue::QuoteLine& line = quote.lines[i];
      TRY(transaction->execute(
          "UPDATE order_items SET rate=?,line_total=?,unit_price_minor=?,line_total_minor=?,rate_version=? "
          "WHERE "
          "id=?",
          payments::paise_to_rupees(line.unit_price_minor), payments::paise_to_rupees(line.line_total_minor),
          line.unit_price_minor, line.line_total_minor, line.rate_version, stored[i].item_id));
    }
    return {};
  }();
  return database(std::move(updated));
}

// The stored pieces' tag choices, kept for the pieces written again. When one pair's pieces disagree, the
// row read last wins.
Result<TagLookup> stored_tag_choices(const storage::PooledTransaction& transaction,
                                     std::string_view order_id) {
  auto read = [&]() -> Result<TagLookup> {
    storage::Statement statement =
        TRY(transaction->query("SELECT DISTINCT garment_id,service_id,tagged FROM order_pieces WHERE "
                               "order_id=? AND garment_id IS NOT NULL "
                               "AND service_id IS NOT NULL",
                               order_id));
    TagLookup lookup;
    while (TRY(statement.step())) {
      lookup[{TRY(statement.text("garment_id")), TRY(statement.text("service_id"))}] =
          TRY(statement.integer("tagged")) == 1;
    }
    return lookup;
  }();
  return database(std::move(read));
}

Result<void> replace_lines(const storage::PooledTransaction& transaction, std::string_view order_id,
                           const StoredOrder& order, const catalogue::Quote& quote) {
  // One matched piece is enough to refuse, because the steps below delete all the order's pieces,
  // the matched ones included. This runs before anything is deleted.
  auto matches = [&]() -> Result<std::int64_t> {
    storage::Statement statement =
        TRY(transaction->query("SELECT COUNT(*) AS n FROM piece_matches WHERE order_id=?", order_id));
    TRY(statement.step());
    return statement.integer("n");
  }();
  if (TRY(database(std::move(matches))) >= 1) {
    return fail(
        "Some items were already packed or handed over, so the items and quantities cannot change. You can "
        "still "
        "change prices, the customer and payments.");
  }
  // Has to come before the deletes, since it reads the tag choices from the very rows they remove.
  const TagLookup lookup = TRY(stored_tag_choices(transaction, order_id));
  TRY(database(transaction->execute("DELETE FROM order_pieces WHERE order_id=?", order_id)));
  TRY(database(transaction->execute("DELETE FROM order_items WHERE order_id=?", order_id)));
  // The new rows are given the order's original received time and number, not the time of the
  // edit.
  TRY(insert_lines_and_pieces(transaction, order_id, order.received_at, order.order_number, quote, lookup));
  return {};
}

// Stored and quoted lines both go through here, so the two lists in the audit entry have the same
// keys and can be compared.
json::SortedJson line_details(std::string_view garment, std::string_view service, std::int64_t quantity,
                              std::int64_t unit_price_minor) {
  return {{"garment", std::string(garment)},
          {"service", std::string(service)},
          {"quantity", quantity},
          {"unitPriceMinor", unit_price_minor}};
}

// Without a payload the order has no bill job of its own yet. skipped is then false, so the edited
// bill is queued as failed, not as pending.
struct NewestBill {
  std::optional<std::string> payload_json;
  bool skipped = false;
  friend bool operator==(const NewestBill&, const NewestBill&) = default;
};

Result<NewestBill> read_newest_bill(storage::Statement& statement) {
  if (!TRY(statement.step())) return NewestBill{};
  return NewestBill{TRY(statement.text("payload_json")), TRY(statement.integer("skipped")) == 1};
}

// Equal creation times are settled by the higher rowid. The order id is the numbered ?1 so that
// the same text fits both queries below, one of which also binds a rowid list as ?2.
constexpr std::string_view kNewestBill =
    "order_id=?1 AND kind='bill' AND source_job_id IS NULL ORDER BY created_at DESC,rowid DESC LIMIT 1";

// `print_jobs` has no index on its order: inside the write the memory index names the order's jobs.
Result<NewestBill> newest_primary_bill(storage::Connection& connection, std::string_view order_id) {
  return storage::indexed_or_plain(
      view_of(storage::IndexView::for_writer(connection)),
      fmt::format("the newest bill job of order {}", order_id),
      [&]() -> Result<NewestBill> {
        storage::Statement statement = TRY(connection.query(
            "SELECT payload_json,skipped FROM print_jobs WHERE " + std::string(kNewestBill), order_id));
        return read_newest_bill(statement);
      },
      [&](const storage::IndexView& index) -> Result<NewestBill> {
        // The index only narrows the search to this order's jobs. The kind, source and sort
        // conditions are still applied in SQL, so both ways pick the same row.
        const std::vector<std::int64_t> rowids = index.rows(storage::IndexedKey::kPrintJobs, order_id);
        if (rowids.empty()) return NewestBill{};
        storage::Statement statement =
            TRY(connection.query("SELECT payload_json,skipped FROM print_jobs WHERE rowid IN (SELECT value "
                                 "FROM json_each(?2)) AND " +
                                     std::string(kNewestBill),
                                 order_id, storage::rowid_list(rowids)));
        return read_newest_bill(statement);
      });
}

// Queues a document in one of two states. With pending_skipped the job is pending, marked skipped
// and has no error; otherwise it is stored as failed with a sentence asking for a new print, so
// the edit itself leaves no unskipped pending job behind.
Result<void> insert_edited_job(const storage::PooledTransaction& transaction, std::string_view order_id,
                               const printing::PrintDocument& document, std::string_view time,
                               bool pending_skipped) {
  const std::string id = TRY(core::uuid_v4());
  const std::optional<std::string> error =
      pending_skipped ? std::nullopt
                      : std::optional<std::string>("The bill was edited. Print it again when needed.");
  return database(transaction->execute(
      "INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at,last_error,skipped) "
      "VALUES(?,?,?,?,?,?,?,?,?)",
      id, order_id, printing::kind_word(document.kind()), pending_skipped ? "pending" : "failed",
      document.to_json(), time, time, error, pending_skipped));
}

}  // namespace

// Marks the order's pending jobs as failed with the given sentence, leaving skipped ones alone.
// Without a memory index one UPDATE does it; with one, the rowids are collected first and the
// UPDATE is limited to them.
Result<void> fail_pending_print_jobs(const storage::PooledTransaction& transaction, std::string_view order_id,
                                     std::string_view error, std::string_view time) {
  constexpr std::string_view kPending = "order_id=?1 AND state='pending' AND skipped=0";
  storage::Connection& connection = transaction.connection();
  const std::optional<storage::IndexView> index = storage::IndexView::for_writer(connection);
  if (!index) {
    return database(connection.execute(
        "UPDATE print_jobs SET state='failed',last_error=?2,updated_at=?3 WHERE " + std::string(kPending),
        order_id, error, time));
  }
  // The rows to change are read first, so the test mode can check them both ways before anything changes.
  auto read_rowids = [&](storage::Statement& statement) -> Result<std::vector<std::int64_t>> {
    std::vector<std::int64_t> rowids;
    while (TRY(statement.step())) rowids.push_back(statement.integer_at(0));
    return rowids;
  };
  const std::vector<std::int64_t> pending = TRY(database(storage::indexed_or_plain(
      &*index, fmt::format("the pending print jobs of order {}", order_id),
      [&]() -> Result<std::vector<std::int64_t>> {
        storage::Statement statement = TRY(connection.query(
            "SELECT rowid FROM print_jobs WHERE " + std::string(kPending) + " ORDER BY rowid", order_id));
        return read_rowids(statement);
      },
      [&](const storage::IndexView& view) -> Result<std::vector<std::int64_t>> {
        const std::vector<std::int64_t> rowids = view.rows(storage::IndexedKey::kPrintJobs, order_id);
        if (rowids.empty()) return std::vector<std::int64_t>();
        storage::Statement statement = TRY(
            connection.query("SELECT rowid FROM print_jobs WHERE rowid IN (SELECT value FROM json_each(?2)) "
                             "AND " +
                                 std::string(kPending) + " ORDER BY rowid",
                             order_id, storage::rowid_list(rowids)));
        return read_rowids(statement);
      })));
  if (pending.empty()) return {};
  // The rowid list takes ?2 here, which moves the error and time to ?3 and ?4, unlike in the plain
  // UPDATE above. Repeating the pending condition keeps the change to jobs that still meet it.
  return database(connection.execute(
      "UPDATE print_jobs SET state='failed',last_error=?3,updated_at=?4 WHERE rowid IN (SELECT value FROM "
      "json_each(?2)) AND " +
          std::string(kPending),
      order_id, storage::rowid_list(pending), error, time));
}

// Expects the transaction to hold the edited lines already, because the pieces and the paid amount
// are read back from it. Runs before the commit, so the documents stand or fall with the edit.
Result<void> queue_edited_documents(const storage::PooledTransaction& transaction, const EditedOrder& order) {
  TRY(fail_pending_print_jobs(transaction, order.order_id, "The bill was edited before this printed.",
                              order.time));
  // Must be read before the new bill is inserted: that job has no source job either and would be
  // found as the newest itself.
  const NewestBill newest = TRY(database(newest_primary_bill(transaction.connection(), order.order_id)));
  const shop_settings::ShopSettings settings = TRY(shop_settings::load_for_order(transaction.connection()));

  // The bill keeps the shop header it was first printed with, whatever the settings say now.
  printing::BillHeader header = settings.bill_header();
  if (newest.payload_json) {
    // A payload that cannot be read, or that holds no bill, leaves the header from the settings in
    // place and does not fail the edit.
    if (auto stored = printing::PrintDocument::from_json(*newest.payload_json); stored && stored->bill()) {
      header = stored->bill()->header;
    }
  }
  const core::Instant received = TRY(read_time(order.received_at));
  const std::int64_t paid = TRY(payments::paid_amount_minor(transaction.connection(), order.order_id));
  // Copied so that the promised time can be replaced: the edit does not change the order's stored
  // ready time, and the bill has to show that one, not the time from the new pricing.
  catalogue::Quote quote = order.quote;
  quote.promised_at = std::string(order.promised_at);
  const printing::BillDocument bill =
      TRY(bill_document(header, order.bill_number, received, quote, core::trim(order.customer_name),
                        order.customer_phone, paid));
  TRY(insert_edited_job(transaction, order.order_id, printing::PrintDocument{bill}, order.time,
                        newest.skipped));

  // Read again because replaced lines have new pieces, whose short ids go on the tags.
  const std::vector<Piece> pieces = TRY(pieces_for_conn(transaction.connection(), order.order_id));
  if (std::ranges::any_of(pieces, [](const Piece& piece) { return piece.tagged; })) {
    printing::TagDocument tags =
        tag_document(order.bill_number, order.customer_name, order.customer_phone, pieces, settings);
    TRY(insert_edited_job(transaction, order.order_id, printing::PrintDocument{std::move(tags)}, order.time,
                          false));
  }
  return {};
}

// Checks and pricing come first, then the write transaction, and the saved order is read back
// after the commit. The caller gets either the edited order or the first error met.
Result<SavedOrder> edit_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                              std::string_view order_id, const EditOrderInput& input) {
  TRY(staff::require_admin(session, kAction));
  const std::string reason(core::trim(input.reason));
  // Counted in characters after trimming, so "  ok " has a length of 2 and is refused.
  if (const std::size_t length = core::char_count(reason); length < 3 || length > 200) {
    return fail("Give a reason of 3 to 200 characters.");
  }
  // Pricing before the transaction only reads: on the read-only pool, so it never queues behind a write.
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // One instant serves both the pricing and, as text, the row times, print jobs and audit entry.
  const core::Instant now = core::now_utc();
  const catalogue::Quote quote = TRY(catalogue::quote_at(*pool, input.order, now));
  // Stops a total the user has not seen from being stored: a draft reviewed at 45000 that now
  // prices at 46000 is refused before any write begins.
  if (quote.total_minor != input.reviewed_total_minor) {
    return fail("The total changed (rates or discounts). Review the refreshed total before saving.");
  }
  const std::string phone = TRY(core::normalize_phone(input.order.customer.phone));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Asked again now that the write transaction is open, as the session may have changed while the
  // draft was priced. This call also gives the actor whose id the audit entry names.
  const staff::SessionActor actor = TRY(staff::require_admin(session, kAction));
  TRY(staff::require_active_admin_in_tx(transaction, actor.id));
  // The inner TRY returns a storage fault and the outer one a refusal such as a cancelled order.
  const StoredOrder order = TRY(TRY(database(read_order(transaction.connection(), order_id))));
  // This and the stored lines must be read before the updates below replace them. The lines also
  // decide which update runs.
  const std::int64_t previous_discount = TRY(manual_discount_minor(transaction.connection(), order_id));
  const std::vector<OrderLine> stored_lines = TRY(order_lines_conn(transaction.connection(), order_id));
  const bool unchanged = lines_unchanged(stored_lines, quote);
  const std::string time = core::rfc3339_millis_z(now);

  if (unchanged) {
    TRY(update_prices(transaction, stored_lines, quote));
  } else {
    TRY(replace_lines(transaction, order_id, order, quote));
  }

  const std::string customer_id = TRY(customer_id_for_order(transaction, input.order.customer, phone, time));
  const std::string name(core::trim(input.order.customer.name));
  const bool fixed = quote.manual_discount_minor > 0;
  // A manual discount is stored as the quote's whole discount in rupees, so 5000 paise becomes
  // 50.0. Otherwise the value is a percentage, and 1250 basis points become 12.5.
  const double discount_value = fixed ? payments::paise_to_rupees(quote.discount_minor)
                                      : static_cast<double>(quote.discount_percent_bp) / 100.0;
  TRY(database(transaction->execute(
      "UPDATE orders SET "
      "customer_id=?,customer_name=?,customer_phone=?,subtotal=?,discount_type=?,discount_value=?,"
      "discount_amount=?,total_amount=?,updated_at=?,version=version+1 WHERE id=?",
      customer_id, name, phone, payments::paise_to_rupees(quote.subtotal_minor),
      fixed ? "fixed" : "percentage", discount_value, payments::paise_to_rupees(quote.discount_minor),
      payments::paise_to_rupees(quote.total_minor), time, order_id)));
  // The order row already has its new total at this point, so a status worked out from that row
  // follows the edited amount.
  TRY(payments::refresh_payment_status_in_tx(transaction, order_id, time, false));

  TRY(queue_edited_documents(transaction, {.order_id = order_id,
                                           .bill_number = order.order_number,
                                           .received_at = order.received_at,
                                           .promised_at = order.expected_ready_at,
                                           .customer_name = input.order.customer.name,
                                           .customer_phone = phone,
                                           .time = time,
                                           .quote = quote}));

  json::SortedJson previous_lines = json::SortedJson::array();
  for (const OrderLine& line : stored_lines) {
    previous_lines.push_back(line_details(line.garment, line.service, line.quantity, line.unit_price_minor));
  }
  json::SortedJson new_lines = json::SortedJson::array();
  for (const catalogue::QuoteLine& line : quote.lines) {
    new_lines.push_back(line_details(line.garment, line.service, line.quantity, line.unit_price_minor));
  }
  // The stored total is in rupees and is converted so that both totals are in paise: 450.5 is
  // recorded as 45050.
  json::SortedJson details = {
      {"reason", reason},
      {"linesChanged", !unchanged},
      {"previousTotalMinor", payments::rupees_to_paise(order.total_amount)},
      {"newTotalMinor", quote.total_minor},
      {"previousCustomer", {{"name", order.customer_name}, {"phone", order.customer_phone}}},
      {"newCustomer", {{"name", name}, {"phone", phone}}},
      {"previousLines", std::move(previous_lines)},
      {"newLines", std::move(new_lines)},
      {"previousManualDiscountMinor", previous_discount},
      {"manualDiscountMinor", quote.manual_discount_minor},
  };
  TRY(staff::audit_details(transaction, actor.id, "order_edited", "order", order_id, details, time));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));

  // Reads through the database state, not the transaction, and so has to wait for the commit. An
  // error from here on does not undo the edit.
  std::optional<SavedOrder> saved = TRY(get_saved(state, order_id));
  if (!saved) return fail(std::string(kOrderNotFound));
  return std::move(*saved);
}

}  // namespace wexlo::orders
