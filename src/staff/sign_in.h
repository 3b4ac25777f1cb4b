// Putting a user into the counter session: sign-in by account id and PIN, with a lock-out after five wrong
// PINs and the re-hash of a legacy credential, and the set-up of the first administrator of an empty
// database.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "staff/account.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::staff {

// The fifth wrong PIN since the last success or the last lock locks the account for this long.
inline constexpr int kWrongPinsBeforeLock = 5;
inline constexpr std::chrono::seconds kLockDuration{300};

// Signs the account `user_id` in with `pin` (both used exactly as sent) and returns it, or one sentence. A
// wrong PIN's count, or the lock it causes, is committed before "Incorrect name or PIN." is returned.
// `generation` is the session's generation when the request arrived: a lock since then wins, and the
// sign-in answers "Log in before using the local counter." (its bookkeeping stays committed). Without it,
// the generation is read when the call starts.
Result<Account> login(const storage::DatabaseState& state, CounterSession& session, std::string_view user_id,
                      std::string_view pin, std::uint64_t generation);
Result<Account> login(const storage::DatabaseState& state, CounterSession& session, std::string_view user_id,
                      std::string_view pin);

// Creates the first administrator while `counter_accounts` is empty and signs it in; afterwards "The local
// administrator is already configured.". A lock since `generation` leaves the new administrator created but
// signed out, answered with "Log in before using the local counter.".
Result<Account> setup_admin(const storage::DatabaseState& state, CounterSession& session,
                            const AccountInput& input, std::uint64_t generation);
Result<Account> setup_admin(const storage::DatabaseState& state, CounterSession& session,
                            const AccountInput& input);

}  // namespace wexlo::staff
