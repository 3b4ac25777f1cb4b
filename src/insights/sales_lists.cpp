// The sales order and payment lists: a count and one page, read in one transaction.
#include "insights/sales_lists.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "insights/report.h"

namespace wexlo::insights {
namespace {

// Serves two paged lists to admins, one of orders and one of money movements. Each request passes
// the session check, the page bounds and the filter parse before a transaction is opened. The
// total and the page are then read on that one connection, from the same conditions, so they
// describe the same set of rows. Order pages are fetched whole first, because the cancellation
// times need a second query that runs only when a fetched order is cancelled. Success and failure
// both leave through end_report.
constexpr std::string_view kPageRefused = "Choose a page of 1 to 100 rows starting at most 100000 rows in.";

// Both ends are inclusive: a limit of 1 or 100 passes and 0 or 101 is refused, an offset of 100000
// passes and 100001 is refused. The offset counts rows, not pages. Both values are unsigned, so no
// test for negatives is needed.
bool page_allowed(std::uint32_t offset, std::uint32_t limit) {
  return offset <= 100'000 && limit >= 1 && limit <= 100;
}

// Expects a query that yields one integer. The scope must be the one whose conditions were written
// into the text, since the statement is prepared from the two together.
Result<std::int64_t> count(storage::Connection& connection, const std::string& sql, const Scope& scope) {
  storage::Statement statement = TRY(scoped(connection, sql, scope));
  return single_integer(statement);
}

// Grouping by order with MAX leaves one row per order, so an order cancelled twice gets its later
// time and emplace never meets a key twice. The query covers every recorded cancellation, not just
// those of the page.
Result<std::map<std::string, std::string>> cancellation_times(storage::Connection& connection) {
  storage::Statement rows = TRY(plain_statement(
      connection,
      "SELECT entity_id, MAX(created_at) AS at FROM counter_audit WHERE action = 'order_cancelled' AND "
      "entity_type = 'order' GROUP BY entity_id"));
  std::map<std::string, std::string> times;
  // A failed step returns its error from here; it is not mistaken for the end of the rows.
  while (TRY(next_row(rows)))
    times.emplace(TRY(text_column(rows, "entity_id")), TRY(text_column(rows, "at")));
  return times;
}

// The page's rows as they were fetched, kept until the cancellation times are known.
struct FetchedOrder {
  // Each cell keeps its own success or failure, so fetching does not stop at a bad column.
  // order_row unwraps the cells later.
  Result<std::string> id, status, order_number, received_at, customer_name, customer_phone;
  Result<std::int64_t> t, paid, pc, g, d;
  // These may be null without any failure: methods when the order has no payments, staff_name when
  // no account matches the creator.
  Result<std::optional<std::string>> methods, updated_at, created_by, staff_name;
};

// Moves the texts out of the fetched row, so a row can be converted only once. The first cell to
// fail, in the order they are unwrapped here, decides the error.
Result<SalesOrderRow> order_row(FetchedOrder& row, const std::map<std::string, std::string>& cancelled) {
  SalesOrderRow out;
  out.id = TRY(std::move(row.id));
  out.status = TRY(std::move(row.status));
  out.total_minor = TRY(row.t);
  out.paid_minor = TRY(row.paid);
  const bool is_cancelled = out.status == "cancelled";
  // Splits the comma-joined list. For "cash,card" the first comma is at 4, giving "cash"; start
  // becomes 5, no further comma is found, and the rest, "card", is the last entry. This relies on
  // method names holding no comma. A null list leaves the vector empty.
  if (auto methods = TRY(std::move(row.methods))) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = methods->find(',', start);
      out.methods.push_back(
          methods->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // SQLite promises no order for group_concat here, so sorting keeps the answer the same from
    // one call to the next.
    std::sort(out.methods.begin(), out.methods.end());
  }
  // The audit time wins; updated_at stands in only when the audit has no entry for the order. The
  // test on updated_at asks whether the read worked, and the value may still be null, in which
  // case cancelled_at stays unset.
  if (is_cancelled) {
    if (auto at = cancelled.find(out.id); at != cancelled.end()) {
      out.cancelled_at = at->second;
    } else if (row.updated_at) {
      out.cancelled_at = *row.updated_at;
    }
  }
  out.order_number = TRY(std::move(row.order_number));
  out.received_at = TRY(std::move(row.received_at));
  out.customer_name = TRY(std::move(row.customer_name));
  out.customer_phone = TRY(std::move(row.customer_phone));
  out.piece_count = TRY(row.pc);
  out.gross_minor = TRY(row.g);
  out.discount_minor = TRY(row.d);
  // A total of 5000 with 2000 paid leaves 3000. An overpaid order (5000 against 6000) gives -1000
  // and is shown as 0, as is a cancelled order whatever was paid.
  const std::int64_t balance = out.total_minor - out.paid_minor;
  out.balance_minor = !is_cancelled && balance >= 1 ? balance : 0;
  out.staff_id = TRY(std::move(row.created_by));
  out.staff_name = TRY(std::move(row.staff_name));
  return out;
}

// A payment that was later voided can appear twice, as a payment at its recording time and as a
// refund at its voiding time, each side being tested on its own column. Amounts are rounded before
// the cast because the cast truncates: 0.29 * 100 can be 28.999..., which would become 28.
std::string transaction_sides(const Scope& scope) {
  auto side = [&](std::string_view kind, std::string_view column) {
    return fmt::format(
        "SELECT p.id AS id, '{0}' AS kind, {1} AS at, CAST(strftime('%s', {1}) AS INTEGER) AS at_s, "
        "CAST(ROUND(p.amount * 100) AS INTEGER) AS amount, p.method AS method, p.reference_number AS "
        "reference, "
        "p.order_id AS order_id, o.order_number AS order_number, o.customer_name AS customer_name, "
        "o.customer_phone AS customer_phone, o.status AS order_status, p.recorded_by AS staff_id, "
        "p.voided_by AS voided_by, p.void_reason AS void_reason "
        "FROM payments p JOIN orders o ON o.id = p.order_id WHERE {2}",
        kind, column, scope.payment_where(column));
  };
  // UNION ALL keeps both rows of a voided payment. The two sides must list the same columns in the
  // same order, which the shared template ensures.
  return side("payment", "p.recorded_at") + " UNION ALL " + side("refund", "p.voided_at");
}

}  // namespace

// Does not check the page bounds; that is left to the caller. The page is read to its end before
// any other query is run.
Result<std::vector<SalesOrderRow>> order_rows(storage::Connection& connection, const Scope& scope,
                                              std::uint32_t limit, std::uint32_t offset, bool by_instant) {
  // Pieces, payments and methods come from subqueries and not joins, so an order with three pieces
  // and two payments stays one row. Voided payments are left out of paid but still contribute to
  // methods. The id breaks ties between equal receipt times, which keeps the paging order fixed.
  storage::Statement page = TRY(scoped(
      connection,
      fmt::format(
          "SELECT o.id, o.order_number, o.received_at, o.updated_at, o.customer_name, o.customer_phone, "
          "o.status, "
          "o.created_by, (SELECT a.full_name FROM counter_accounts a WHERE a.id = o.created_by) AS "
          "staff_name, "
          "CAST(ROUND(o.subtotal * 100) AS INTEGER) AS g, CAST(ROUND(o.discount_amount * 100) AS INTEGER) AS "
          "d, "
          "CAST(ROUND(o.total_amount * 100) AS INTEGER) AS t, "
          "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id = o.id) AS pc, "
          "COALESCE((SELECT SUM(CAST(ROUND(lp.amount * 100) AS INTEGER)) FROM payments lp WHERE lp.order_id "
          "= o.id "
          "AND lp.voided_at IS NULL), 0) AS paid, "
          "(SELECT group_concat(DISTINCT ap.method) FROM payments ap WHERE ap.order_id = o.id) AS methods "
          "FROM orders o WHERE {} ORDER BY {} LIMIT {} OFFSET {}",
          scope.order_where(),
          by_instant ? "CAST(strftime('%s', o.received_at) AS INTEGER) DESC, o.id DESC"
                     : "o.received_at DESC, o.id DESC",
          limit, offset),
      scope));
  std::vector<FetchedOrder> fetched;
  bool any_cancelled = false;
  while (TRY(next_row(page))) {
    FetchedOrder row{page.text("id"),
                     page.text("status"),
                     page.text("order_number"),
                     page.text("received_at"),
                     page.text("customer_name"),
                     page.text("customer_phone"),
                     page.integer("t"),
                     page.integer("paid"),
                     page.integer("pc"),
                     page.integer("g"),
                     page.integer("d"),
                     page.optional_text("methods"),
                     page.optional_text("updated_at"),
                     page.optional_text("created_by"),
                     page.optional_text("staff_name")};
    // A status that could not be read does not set the flag; order_row reports that failure.
    if (row.status && *row.status == "cancelled") any_cancelled = true;
    fetched.push_back(std::move(row));
  }
  std::map<std::string, std::string> cancelled;
  // Reading the audit is skipped for a page without cancelled orders, and otherwise happens once
  // for the whole page, not once per order.
  if (any_cancelled) cancelled = TRY(cancellation_times(connection));
  std::vector<SalesOrderRow> rows;
  rows.reserve(fetched.size());
  for (FetchedOrder& row : fetched) {
    auto made = order_row(row, cancelled);
    if (!made) {
      // A column that could not be read is the database's failure, whichever read it was.
      const std::string& error = made.error();
      return fail(error.starts_with("Local counter database error: ") ? error : core::db_err(error));
    }
    rows.push_back(std::move(*made));
  }
  return rows;
}

Result<Page<SalesOrderRow>> sales_orders(const storage::DatabaseState& state,
                                         const staff::CounterSession& session, const SalesFilter& filter,
                                         std::uint32_t offset, std::uint32_t limit) {
  TRY(staff::require_admin(session, "view sales orders"));
  if (!page_allowed(offset, limit)) return fail(std::string(kPageRefused));
  const Scope scope = TRY(Scope::parse(filter));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // The lambda confines the early returns of TRY, so a failed read still reaches end_report below.
  auto page = [&]() -> Result<Page<SalesOrderRow>> {
    Page<SalesOrderRow> out;
    // Counted without limit or offset: a page beyond the last row has no items but still carries
    // the full total.
    out.total = TRY(
        count(transaction.connection(), "SELECT COUNT(*) FROM orders o WHERE " + scope.order_where(), scope));
    // order_rows takes limit before offset, the reverse of this function. Both have the same type,
    // so the compiler would not notice a swap.
    out.items = TRY(order_rows(transaction.connection(), scope, limit, offset, true));
    return out;
  }();
  return end_report(transaction, std::move(page));
}

Result<Page<TransactionRow>> sales_transactions(const storage::DatabaseState& state,
                                                const staff::CounterSession& session,
                                                const SalesFilter& filter, std::uint32_t offset,
                                                std::uint32_t limit) {
  TRY(staff::require_admin(session, "view sales transactions"));
  if (!page_allowed(offset, limit)) return fail(std::string(kPageRefused));
  const Scope scope = TRY(Scope::parse(filter));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  auto page = [&]() -> Result<Page<TransactionRow>> {
    storage::Connection& connection = transaction.connection();
    const std::string sides = transaction_sides(scope);
    Page<TransactionRow> out;
    // The union text is counted as a subquery, so a payment that shows up on both sides counts as
    // two, matching the rows listed below.
    out.total = TRY(count(connection, "SELECT COUNT(*) FROM (" + sides + ")", scope));
    // Sorted by the epoch second, then id, then kind. When a payment was taken and voided in the
    // same second, its refund row comes first, because "refund" sorts after "payment" and the
    // order is descending. Account names are looked up outside the union and are null when no
    // account matches.
    storage::Statement rows = TRY(scoped(
        connection,
        fmt::format(
            "SELECT t.*, (SELECT full_name FROM counter_accounts WHERE id = t.staff_id) AS staff_name, "
            "(SELECT full_name FROM counter_accounts WHERE id = t.voided_by) AS voided_by_name "
            "FROM ({}) t ORDER BY t.at_s DESC, t.id DESC, t.kind DESC LIMIT {} OFFSET {}",
            sides, limit, offset),
        scope));
    while (TRY(next_row(rows))) {
      TransactionRow row;
      row.id = TRY(text_column(rows, "id"));
      row.kind = TRY(text_column(rows, "kind"));
      row.at = TRY(text_column(rows, "at"));
      row.amount_minor = TRY(int_column(rows, "amount"));
      row.method = TRY(text_column(rows, "method"));
      row.reference = TRY(opt_text_column(rows, "reference"));
      row.order_id = TRY(text_column(rows, "order_id"));
      row.order_number = TRY(text_column(rows, "order_number"));
      row.customer_name = TRY(text_column(rows, "customer_name"));
      row.customer_phone = TRY(text_column(rows, "customer_phone"));
      row.order_status = TRY(text_column(rows, "order_status"));
      // On refund rows too this is whoever recorded the payment; the person who voided it appears
      // only in voided_by_name. A payment row carries the voiding name and reason as well if it
      // was voided later.
      row.staff_id = TRY(text_column(rows, "staff_id"));
      row.staff_name = TRY(opt_text_column(rows, "staff_name"));
      row.voided_by_name = TRY(opt_text_column(rows, "voided_by_name"));
      row.void_reason = TRY(opt_text_column(rows, "void_reason"));
      out.items.push_back(std::move(row));
    }
    return out;
  }();
  return end_report(transaction, std::move(page));
}

}  // namespace wexlo::insights
