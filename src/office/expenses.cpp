// Recording, listing and deleting expenses.
#include "office/expenses.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "office/db.h"
#include "office/validators.h"
#include "staff/audit.h"

namespace wexlo::office {
namespace {

// In paise, and inclusive: 100'000'000 is ₹10,00,000. The refusal sentence in create_expense
// spells the limit out, so the two must change together.
constexpr std::int64_t kMaxExpenseMinor = 100'000'000;
// Compared byte for byte with the input, without trimming or case folding, so "Cash" and "cash "
// are both refused.
constexpr std::array<std::string_view, 5> kPaymentMethods = {"cash", "upi", "card", "bank_transfer", "other"};

// The amount column holds rupees as a floating-point number, while the program counts paise. ROUND
// has to come before CAST, which truncates: 0.29*100 is slightly below 29 and would become 28. The
// LEFT JOIN keeps an expense whose account has no match, with a null name. The trailing space lets
// callers append their own clause.
constexpr std::string_view kExpenseSelect =
    "SELECT e.id,e.expense_date,e.category,e.description,CAST(ROUND(e.amount*100) AS INTEGER) AS "
    "amount_minor,"
    "e.payment_method,e.notes,e.created_by,a.full_name AS created_by_name,e.created_at "
    "FROM expenses e LEFT JOIN counter_accounts a ON a.id=e.created_by ";

// A null parameter switches its condition off, and both date bounds are inclusive. The numbers let
// one bound value serve two places, so callers bind from, to and category in that order. The rows
// and the totals share this text, which keeps them counting the same expenses.
constexpr std::string_view kFilterCondition =
    "WHERE (?1 IS NULL OR e.expense_date>=?1) AND (?2 IS NULL OR e.expense_date<=?2) "
    "AND (?3 IS NULL OR e.category=?3 COLLATE NOCASE) ";

Result<ExpenseRow> expense_row(const storage::Statement& row) {
  // Collecting the reads in a lambda lets TRY leave it with a raw cause at the first column that
  // fails, so the single db() call below words them all.
  auto read = [&]() -> Result<ExpenseRow> {
    ExpenseRow out;
    out.id = TRY(row.text("id"));
    out.expense_date = TRY(row.text("expense_date"));
    out.category = TRY(row.text("category"));
    out.description = TRY(row.optional_text("description"));
    out.amount_minor = TRY(row.integer("amount_minor"));
    out.payment_method = TRY(row.text("payment_method"));
    out.notes = TRY(row.optional_text("notes"));
    out.created_by = TRY(row.text("created_by"));
    out.created_by_name = TRY(row.optional_text("created_by_name"));
    out.created_at = TRY(row.text("created_at"));
    return out;
  };
  return db(read());
}

// A bound of the list's date range: nothing when absent or blank.
Result<std::optional<std::string>> date_bound(const std::optional<std::string>& text,
                                              std::string_view label) {
  if (!text || core::trim(*text).empty()) return std::optional<std::string>();
  // Writing the parsed date back as text gives the bound the same form as the stored dates, which
  // the text comparisons in SQL rely on.
  return std::optional<std::string>(date_text(TRY(parse_date(*text, label))));
}

}  // namespace

Result<std::optional<ExpenseRow>> expense_in(const storage::PooledTransaction& transaction,
                                             std::string_view id) {
  // Reading on the caller's transaction lets create_expense see its own insert before the commit.
  storage::Statement statement =
      TRY(db(transaction->query(std::string(kExpenseSelect) + "WHERE e.id=?", id)));
  if (!TRY(db(statement.step()))) return std::optional<ExpenseRow>();
  return std::optional<ExpenseRow>(TRY(expense_row(statement)));
}

Result<ExpenseRow> create_expense(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const ExpenseInput& input) {
  // Called only for its failure, which ends the command before any input is examined. The actor
  // that gets recorded comes from the check inside the transaction.
  TRY(session.actor());
  const date::year_month_day day = TRY(parse_date(input.expense_date, "Expense date"));
  // Today's shop date is still accepted; only a later one is refused.
  if (day > shop_today()) return fail("The expense date cannot be in the future.");
  const std::string category = TRY(required_text(input.category, "Category", 60));
  const std::optional<std::string> description = TRY(optional_text(input.description, "Description", 200));
  const std::optional<std::string> notes = TRY(optional_text(input.notes, "Notes", 500));
  if (input.amount_minor < 1 || input.amount_minor > kMaxExpenseMinor) {
    return fail("The amount must be between ₹0.01 and ₹10,00,000.");
  }
  if (std::find(kPaymentMethods.begin(), kPaymentMethods.end(), input.payment_method) ==
      kPaymentMethods.end()) {
    return fail("Choose a valid payment method.");
  }

  // All input checks are done by now, so refused input never opens a write transaction.
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The account is checked again on the transaction that writes, so one deactivated since sign-in
  // cannot record.
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  const std::string id = TRY(core::uuid_v4());
  // One instant serves created_at, updated_at and the audit entry, so the three agree.
  const std::string now = core::rfc3339(core::now_utc());
  const std::string device = TRY(device_id(transaction));
  const std::string date = date_text(day);
  // Paise become rupees here: 1 is stored as 0.01, and kExpenseSelect turns it back into 1.
  TRY(db(transaction->execute(
      "INSERT INTO expenses(id,expense_date,category,description,amount,payment_method,notes,created_by,"
      "created_at,updated_at,origin_device_id) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      id, date, category, description, static_cast<double>(input.amount_minor) / 100, input.payment_method,
      notes, actor.id, now, now, device)));

  json::SortedJson details = json::SortedJson::object();
  details["amountMinor"] = input.amount_minor;
  details["category"] = category;
  // Encoding the optional makes an absent description an explicit null in the audit entry instead
  // of a missing key.
  details["description"] = json::SortedJson(json::encode(description));
  details["expenseDate"] = date;
  details["notes"] = json::SortedJson(json::encode(notes));
  details["paymentMethod"] = input.payment_method;
  // Written before the commit on the same transaction, so the commit covers the expense and its
  // audit entry together.
  TRY(staff::audit_details(transaction, actor.id, "expense_created", "expense", id, details, now));

  // The answer is the stored row, including the joined account name and the amount after its trip
  // through rupees. A failed read returns before the commit.
  std::optional<ExpenseRow> row = TRY(expense_in(transaction, id));
  if (!row) return fail("The expense could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

Result<ExpenseList> list_expenses(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const ExpenseFilter& filter) {
  TRY(session.actor());
  const std::optional<std::string> from = TRY(date_bound(filter.from, "From date"));
  const std::optional<std::string> to = TRY(date_bound(filter.to, "To date"));
  // "YYYY-MM-DD" texts compare in calendar order.
  if (from && to && *from > *to) return fail("The From date must not be after the To date.");
  const std::optional<std::string> category = TRY(optional_text(filter.category, "Category", 60));
  // A limit of 0 or above kMaxExpensePage is refused, not clamped.
  const PageRequest request = TRY(page(0, filter.limit.value_or(kDefaultExpensePage), kMaxExpensePage));

  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // The page, its totals and the category list from one snapshot, so they always agree.
  storage::PooledTransaction read = TRY(db(pool->begin("BEGIN")));
  ExpenseList out;
  {
    // Newest expense date first, then latest created; the id settles remaining ties so the order
    // is stable. The limit is bound fourth, after the three filter values.
    storage::Statement items =
        TRY(db(read->query(fmt::format("{}{}ORDER BY e.expense_date DESC,e.created_at DESC,e.id LIMIT ?4",
                                       kExpenseSelect, kFilterCondition),
                           from, to, category, std::int64_t{request.limit})));
    out.items = TRY(read_all(items, [](const storage::Statement& row) { return expense_row(row); }));
  }
  {
    // There is no LIMIT, so expenses beyond the page count too. Each amount is rounded to whole
    // paise before summing, which keeps the sum exact, and COALESCE gives 0 where SUM over no rows
    // is null.
    storage::Statement totals = TRY(db(read->query(
        fmt::format(
            "SELECT COUNT(*) AS matching,COALESCE(SUM(CAST(ROUND(e.amount*100) AS INTEGER)),0) AS total "
            "FROM expenses e {}",
            kFilterCondition),
        from, to, category)));
    // An aggregate without GROUP BY yields one row even when nothing matches, so a missing row is
    // a database error and not an empty list.
    if (!TRY(db(totals.step()))) return fail(core::db_err("the expense totals returned no row"));
    out.matching = TRY(db(totals.integer("matching")));
    out.total_minor = TRY(db(totals.integer("total")));
  }
  // The filter is deliberately not applied. "Rent" and "rent" fall into one group, and SQLite
  // picks which spelling is returned.
  storage::Statement categories = TRY(db(read->query(
      "SELECT category FROM expenses GROUP BY category COLLATE NOCASE ORDER BY category COLLATE NOCASE")));
  out.categories =
      TRY(read_all(categories, [](const storage::Statement& row) { return db(row.text("category")); }));
  return out;
}

Result<void> delete_expense(const storage::DatabaseState& state, const staff::CounterSession& session,
                            std::string_view expense_id, std::string_view reason) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The administrator check precedes the reason and the lookup, so other staff get the access
  // refusal whatever else they sent.
  const staff::SessionActor actor =
      TRY(staff::require_admin_in_tx(transaction, session, "delete an expense"));
  const std::string trimmed_reason = TRY(valid_reason(reason));
  // The row is read before the DELETE because the audit entry keeps a full copy of it.
  const std::optional<ExpenseRow> expense = TRY(expense_in(transaction, expense_id));
  if (!expense) return fail("Expense not found.");
  TRY(db(transaction->execute("DELETE FROM expenses WHERE id=?", expense_id)));
  const std::string now = core::rfc3339(core::now_utc());
  json::SortedJson details = json::SortedJson::object();
  details["expense"] = json::SortedJson(json::encode(*expense));
  details["reason"] = trimmed_reason;
  TRY(staff::audit_details(transaction, actor.id, "expense_deleted", "expense", expense_id, details, now));
  TRY(db(transaction.commit()));
  return {};
}

}  // namespace wexlo::office
