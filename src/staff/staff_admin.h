// Staff administration by the signed-in administrator: the list of every account, creating a staff account,
// deactivating or re-activating one, and giving one a new PIN. Administrator accounts are never changed here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "staff/account.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::staff {

// Every account, administrators and inactive ones included, by role and then by name (byte order).
Result<std::vector<Account>> list_staff(const storage::DatabaseState& state, const CounterSession& session);

// A new active staff account with the trimmed name and a hash of the PIN as entered.
Result<Account> create_staff(const storage::DatabaseState& state, const CounterSession& session,
                             const AccountInput& input);

// The one change behind the two commands below: a new activity flag (activating also clears the wrong-PIN
// count and any lock) and/or a new PIN (which clears them too) for the staff account `user_id`.
Result<void> update_staff(const storage::DatabaseState& state, const CounterSession& session,
                          std::string_view user_id, std::optional<bool> active,
                          std::optional<std::string_view> pin);

inline Result<void> set_staff_active(const storage::DatabaseState& state, const CounterSession& session,
                                     std::string_view user_id, bool active) {
  return update_staff(state, session, user_id, active, std::nullopt);
}

inline Result<void> reset_staff_pin(const storage::DatabaseState& state, const CounterSession& session,
                                    std::string_view user_id, std::string_view pin) {
  return update_staff(state, session, user_id, std::nullopt, pin);
}

// The accounts of `sql` (which selects id, full_name, role and active), in its order, read on `connection`.
Result<std::vector<Account>> read_accounts(storage::Connection& connection, std::string_view sql);

}  // namespace wexlo::staff
