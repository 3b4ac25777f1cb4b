// The start-up bootstrap reply: in one answer, whether the first administrator must be set up, who is signed
// in, which accounts may sign in, the notices the user must read, and whether a staged restore awaits a
// restart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/account.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::staff {

struct Bootstrap {
  bool setup_required = false;
  bool authenticated = false;
  std::optional<Account> account;
  std::vector<Account> accounts;  // active accounts, by role and then by name
  std::optional<std::string> warning;
  bool restore_pending = false;
};

inline json::Record<Bootstrap> json_record(json::Tag<Bootstrap>) {
  using R = Bootstrap;
  return json::Record<R>("Bootstrap")
      .field("setupRequired", &R::setup_required)
      .field("authenticated", &R::authenticated)
      .field("account", &R::account)
      .field("accounts", &R::accounts)
      .field("warning", &R::warning)
      .field("restorePending", &R::restore_pending);
}

// Reads and changes nothing but answers; fails only with the database's unavailability reason or a database
// error.
Result<Bootstrap> bootstrap(const storage::DatabaseState& state, const CounterSession& session);

// Both texts joined by one blank, or the one that is present, or nothing. A present empty text counts.
std::optional<std::string> join_warnings(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second);

}  // namespace wexlo::staff
