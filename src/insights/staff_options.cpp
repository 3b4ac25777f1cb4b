// The accounts that appear in orders or payments, inactive ones included, by name without regard to case.
#include "insights/staff_options.h"

#include "insights/report.h"

namespace wexlo::insights {

// Checks the session first, then reads the accounts inside one report transaction, so a refused
// caller causes no database work. The UNION drops repeats, so an account that did both appears
// once.
Result<std::vector<StaffOption>> sales_staff_options(const storage::DatabaseState& state,
                                                     const staff::CounterSession& session) {
  TRY(staff::require_admin(session, "view the sales staff filter"));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // TRY returns from the lambda alone, so a failed read still reaches end_report along with its
  // transaction.
  auto options = [&]() -> Result<std::vector<StaffOption>> {
    storage::Statement rows = TRY(plain_statement(
        transaction.connection(),
        "SELECT id, full_name FROM counter_accounts WHERE id IN (SELECT created_by FROM orders UNION SELECT "
        "recorded_by FROM payments) ORDER BY full_name COLLATE NOCASE, id"));
    std::vector<StaffOption> out;
    while (TRY(next_row(rows)))
      out.push_back(StaffOption{TRY(text_column(rows, "id")), TRY(text_column(rows, "full_name"))});
    return out;
  }();
  return end_report(transaction, std::move(options));
}

}  // namespace wexlo::insights
