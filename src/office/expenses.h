// The shop's expenses: recorded once, listed by date range and category with the filtered total, and deleted
// by an administrator with a reason. Nothing edits an expense.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::office {

// Texts arrive as typed; create_expense trims and checks them before anything is stored.
struct ExpenseInput {
  std::string expense_date;
  std::string category;
  std::optional<std::string> description;
  // In paise: ₹1,200.50 is 120050.
  std::int64_t amount_minor = 0;
  std::string payment_method;
  std::optional<std::string> notes;
};
// The quoted keys are the JSON contract. Renaming a member leaves it alone; changing a key changes
// what callers must send.
inline json::Record<ExpenseInput> json_record(json::Tag<ExpenseInput>) {
  using R = ExpenseInput;
  return json::Record<R>("ExpenseInput")
      .field("expenseDate", &R::expense_date)
      .field("category", &R::category)
      .field("description", &R::description)
      .field("amountMinor", &R::amount_minor)
      .field("paymentMethod", &R::payment_method)
      .field("notes", &R::notes);
}

// An absent value and a blank text both leave that condition out, so an empty filter matches every
// expense.
struct ExpenseFilter {
  // Both bounds are inclusive; equal dates select a single day.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> category;
  // From 1 to kMaxExpensePage, or kDefaultExpensePage when absent.
  std::optional<std::uint32_t> limit;
};
inline json::Record<ExpenseFilter> json_record(json::Tag<ExpenseFilter>) {
  using R = ExpenseFilter;
  return json::Record<R>("ExpenseFilter")
      .field("from", &R::from)
      .field("to", &R::to)
      .field("category", &R::category)
      .field("limit", &R::limit);
}

// One expense as the commands answer it, and as delete_expense copies it into the audit entry.
struct ExpenseRow {
  std::string id;
  std::string expense_date;
  std::string category;
  std::optional<std::string> description;
  // Whole paise, converted from the stored rupees by the query.
  std::int64_t amount_minor = 0;
  std::string payment_method;
  std::optional<std::string> notes;
  std::string created_by;
  // Empty when the join finds no account for created_by.
  std::optional<std::string> created_by_name;
  std::string created_at;
};
// These keys also appear in the audit details of a deleted expense, so renaming one makes new
// entries differ from those already written.
inline json::Record<ExpenseRow> json_record(json::Tag<ExpenseRow>) {
  using R = ExpenseRow;
  return json::Record<R>("ExpenseRow")
      .field("id", &R::id)
      .field("expenseDate", &R::expense_date)
      .field("category", &R::category)
      .field("description", &R::description)
      .field("amountMinor", &R::amount_minor)
      .field("paymentMethod", &R::payment_method)
      .field("notes", &R::notes)
      .field("createdBy", &R::created_by)
      .field("createdByName", &R::created_by_name)
      .field("createdAt", &R::created_at);
}

// Only the items obey the limit; the two totals cover every match, and the categories ignore the
// filter as well.
struct ExpenseList {
  std::vector<ExpenseRow> items;
  std::int64_t total_minor = 0;
  std::int64_t matching = 0;
  // One spelling per category, ignoring case, in case-insensitive order.
  std::vector<std::string> categories;
};
inline json::Record<ExpenseList> json_record(json::Tag<ExpenseList>) {
  using R = ExpenseList;
  return json::Record<R>("ExpenseList")
      .field("items", &R::items)
      .field("totalMinor", &R::total_minor)
      .field("matching", &R::matching)
      .field("categories", &R::categories);
}

inline constexpr std::uint32_t kDefaultExpensePage = 200;
inline constexpr std::uint32_t kMaxExpensePage = 500;

// The expense of `id` read on `transaction`, or nothing.
Result<std::optional<ExpenseRow>> expense_in(const storage::PooledTransaction& transaction,
                                             std::string_view id);

// Returns the expense as read back from the database, or the first rule the input breaks, with the
// date checked before the other fields.
Result<ExpenseRow> create_expense(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const ExpenseInput& input);
Result<ExpenseList> list_expenses(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const ExpenseFilter& filter);
// Needs an administrator and a valid reason, then moves the row into the audit entry as its last
// copy.
Result<void> delete_expense(const storage::DatabaseState& state, const staff::CounterSession& session,
                            std::string_view expense_id, std::string_view reason);

}  // namespace wexlo::office
