// The bill preview commands.
#include "orders/bill_preview.h"

#include "catalogue/quote.h"
#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "orders/documents.h"
#include "payments/totals.h"
#include "printing/preview.h"
#include "shop_settings/shop_settings.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::orders {

namespace {

// The common last step of both commands. Laying out the bill also validates it, so a stored bill
// with a blank customer name is refused here even though it decoded.
Result<json::Json> answer(const printing::BillDocument& bill) {
  auto preview = printing::preview_bill(bill);
  if (!preview) return fail(preview.error().display());
  return printing::preview_json(*preview);
}

// The payload of the order's newest bill job that is not a reprint, whatever its state.
Result<std::string> newest_bill_payload(storage::ConnectionPool& pool, const std::string& order_id) {
  // Declared before `rows`, so it is released after the statement that uses its connection. It
  // ends with this function, and the caller holds no connection when it goes on to read the
  // payments.
  auto lease = pool.acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  auto rows = lease->connection().query(
      "SELECT payload_json FROM print_jobs WHERE order_id=? AND kind='bill' AND source_job_id IS NULL "
      "ORDER BY created_at DESC LIMIT 1",
      order_id);
  if (!rows) return fail(core::db_err(rows.error()));
  auto found = rows->step();
  if (!found) return fail(core::db_err(found.error()));
  // An unknown order and an order without a bill job look the same here and get the same sentence.
  if (!*found) return fail("Saved print document not found.");
  auto payload = rows->text("payload_json");
  if (!payload) return fail(core::db_err(payload.error()));
  return std::move(*payload);
}

}  // namespace

Result<json::Json> preview_order_bill(const storage::DatabaseState& state,
                                      const staff::CounterSession& session, const std::string& order_id) {
  // The actor itself is not needed; the call is there to refuse a signed-out counter before
  // anything is read.
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  const std::string payload = TRY(newest_bill_payload(*pool, order_id));
  auto document = printing::PrintDocument::from_json(payload);
  if (!document) return fail("Saved print document is invalid: " + document.error());
  const printing::BillDocument* stored = document->bill();
  // The row's `kind` column chose this job, but the payload states its own kind; a tag document
  // stored in a bill row decodes well and stops here.
  if (stored == nullptr) return fail("Saved bill document has the wrong format.");
  const payments::PaidAndTotal totals = TRY(payments::live_payment_totals(*pool, order_id));
  // A copy, because the decoded document is only lent as const. The new amounts live in this copy
  // and the stored payload stays as printed.
  printing::BillDocument bill = *stored;
  // Example: a bill stored with 20000 paid, on an order of 100000 that now has 35050 paid, shows
  // 35050 and a balance of 64950.
  bill.paid_minor = totals.paid_minor;
  // Both are clamped to the 64-bit range; a difference beyond it cannot add up and validation refuses it.
  if (__builtin_sub_overflow(totals.total_minor, totals.paid_minor, &bill.balance_minor)) {
    // A subtraction overflows only when the two signs differ, so the sign of the total tells which
    // end was passed.
    bill.balance_minor = totals.total_minor < 0 ? INT64_MIN : INT64_MAX;
  }
  return answer(bill);
}

Result<json::Json> preview_draft_bill(const storage::DatabaseState& state,
                                      const staff::CounterSession& session,
                                      const catalogue::OrderInput& input) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // One instant serves both the pricing and the received time on the bill; two readings of the
  // clock could disagree.
  const core::Instant now = core::now_utc();
  const catalogue::Quote quote = TRY(catalogue::quote_at(*pool, input, now));
  const std::string phone = TRY(core::normalize_phone(input.customer.phone));
  printing::BillHeader header;
  {
    // A plain read transaction, not the counter write gate: the preview works while a restore is staged.
    auto transaction = pool->begin();
    if (!transaction) return fail(core::db_err(transaction.error()));
    const shop_settings::ShopSettings settings =
        TRY(shop_settings::load_for_order(transaction->connection()));
    header = settings.bill_header();
    // Nothing was written. Ending the transaction explicitly lets a failure be reported instead of
    // being lost in a destructor.
    auto rolled_back = transaction->rollback();
    if (!rolled_back) return fail(core::db_err(rolled_back.error()));
  }
  // The text stands where the bill number goes, so no number is taken from the day's sequence. The
  // closing 0 is the amount paid, which makes the balance the whole total.
  const printing::BillDocument bill =
      TRY(bill_document(header, "NOT SAVED YET", now, quote, core::trim(input.customer.name), phone, 0));
  return answer(bill);
}

// The names in braces are the JSON keys a caller sends; each fills the handler's parameter after
// the context.
void register_bill_preview_commands(commands::CommandRegistry& registry) {
  registry.add(
      "counter_preview_draft_bill", {"input"},
      [](const commands::CommandContext& context, catalogue::OrderInput input) -> Result<json::Json> {
        return preview_draft_bill(context.database, context.session, input);
      });
  registry.add("counter_preview_order_bill", {"orderId"},
               [](const commands::CommandContext& context, std::string order_id) -> Result<json::Json> {
                 return preview_order_bill(context.database, context.session, order_id);
               });
}

}  // namespace wexlo::orders
