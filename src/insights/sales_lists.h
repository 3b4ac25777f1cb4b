// The sales screen's two paged lists under the shared filter: the orders received in the range, and the
// money movements of the range (every payment taken, every payment voided).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "insights/sales_filter.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::insights {

// Holds the rows of the two sales lists, the page that wraps them and the mapping of each to JSON.
// The list functions fill the rows from the database, put them in a Page with the total of all
// matches, and json_record names the keys under which they are written. Money is carried as
// integers in hundredths of the stored amounts. In an order row the balance is never negative, and
// cancelled_at can be set only for a cancelled order.
struct SalesOrderRow {
  std::string id;
  std::string order_number;
  std::string received_at;
  std::string customer_name;
  std::string customer_phone;
  std::string status;
  std::int64_t piece_count = 0;
  std::int64_t gross_minor = 0;
  std::int64_t discount_minor = 0;
  std::int64_t total_minor = 0;
  std::int64_t paid_minor = 0;
  std::int64_t balance_minor = 0;
  std::vector<std::string> methods;
  std::optional<std::string> staff_id;
  std::optional<std::string> staff_name;
  std::optional<std::string> cancelled_at;
};

// The id is that of the payment, so the two rows of a voided payment share it; id and kind
// together tell them apart.
struct TransactionRow {
  std::string id;
  std::string kind;  // "payment" or "refund"
  // The recording time for a payment row, the voiding time for a refund row.
  std::string at;
  // Not negated for refunds: the kind alone gives the direction, so summing a mixed list needs a
  // look at it.
  std::int64_t amount_minor = 0;
  std::string method;
  std::optional<std::string> reference;
  std::string order_id;
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::string order_status;
  std::string staff_id;
  std::optional<std::string> staff_name;
  std::optional<std::string> voided_by_name;
  std::optional<std::string> void_reason;
};

// The row type needs its own json_record overload for the page to be written as JSON.
template <class Row>
struct Page {
  std::vector<Row> items;
  // Counts every match of the filter, so it can exceed the number of items.
  std::int64_t total = 0;
};

inline json::Record<SalesOrderRow> json_record(json::Tag<SalesOrderRow>) {
  using R = SalesOrderRow;
  // The keys are camelCase while the members are not; a member can be renamed freely, but changing
  // a key changes the JSON.
  return json::Record<R>("SalesOrderRow")
      .field("id", &R::id)
      .field("orderNumber", &R::order_number)
      .field("receivedAt", &R::received_at)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("status", &R::status)
      .field("pieceCount", &R::piece_count)
      .field("grossMinor", &R::gross_minor)
      .field("discountMinor", &R::discount_minor)
      .field("totalMinor", &R::total_minor)
      .field("paidMinor", &R::paid_minor)
      .field("balanceMinor", &R::balance_minor)
      .field("methods", &R::methods)
      .field("staffId", &R::staff_id)
      .field("staffName", &R::staff_name)
      .field("cancelledAt", &R::cancelled_at);
}

inline json::Record<TransactionRow> json_record(json::Tag<TransactionRow>) {
  using R = TransactionRow;
  // Here staffId stands for the recorder of the payment, while voidedByName carries a name only,
  // with no id beside it.
  return json::Record<R>("TransactionRow")
      .field("id", &R::id)
      .field("kind", &R::kind)
      .field("at", &R::at)
      .field("amountMinor", &R::amount_minor)
      .field("method", &R::method)
      .field("reference", &R::reference)
      .field("orderId", &R::order_id)
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("orderStatus", &R::order_status)
      .field("staffId", &R::staff_id)
      .field("staffName", &R::staff_name)
      .field("voidedByName", &R::voided_by_name)
      .field("voidReason", &R::void_reason);
}

// One template covers both lists. It is found through the namespace of its template arguments, so
// it has to stay in the same namespace as Page. Both lists share the record name "Page".
template <class Row>
json::Record<Page<Row>> json_record(json::Tag<Page<Row>>) {
  using R = Page<Row>;
  return json::Record<R>("Page").field("items", &R::items).field("total", &R::total);
}

// One page of order rows on the caller's transaction. `by_instant` orders by the real instant of receipt
// (the sales list); without it by the stored text (the dashboard's recent orders).
Result<std::vector<SalesOrderRow>> order_rows(storage::Connection& connection, const Scope& scope,
                                              std::uint32_t limit, std::uint32_t offset, bool by_instant);

// counter_sales_orders and counter_sales_transactions.
Result<Page<SalesOrderRow>> sales_orders(const storage::DatabaseState& state,
                                         const staff::CounterSession& session, const SalesFilter& filter,
                                         std::uint32_t offset, std::uint32_t limit);
// Refuses with a message, before touching the database, when the page is out of bounds; the offset
// comes before the limit.
Result<Page<TransactionRow>> sales_transactions(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                const SalesFilter& filter, std::uint32_t offset,
                                                std::uint32_t limit);

}  // namespace wexlo::insights
