// The single signed-in counter user, held in memory only (a restart signs everybody out), and the checks with
// which counter commands start: who is signed in, whether that is an administrator, and whether the account
// is still an active administrator inside the command's write transaction.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/pool.h"

namespace wexlo::staff {

inline constexpr std::string_view kRoleAdmin = "admin";
inline constexpr std::string_view kRoleStaff = "staff";

struct SessionActor {
  std::string id;    // counter_accounts.id
  std::string role;  // "admin" or "staff", as read at sign-in

  friend bool operator==(const SessionActor&, const SessionActor&) = default;
};

// One instance for the whole program. The mutex is held only while the actor is copied out, replaced or
// cleared, never while a command waits for anything. (A std::mutex cannot be left broken by a failing holder,
// so the session has no unusable state.)
//
// Every lock advances the session's generation. A sign-in or set-up takes the generation when its command
// arrives and signs in only while it is unchanged, so a lock sent after a sign-in is never undone by that
// sign-in finishing later: the sign-in then answers as the lock left the counter, signed out.
class CounterSession {
 public:
  // Signs `actor` in, replacing whoever was signed in.
  Result<void> set(SessionActor actor);
  // Signs `actor` in only when no lock has happened since `generation` was read; otherwise leaves the session
  // as the lock left it and answers "Log in before using the local counter.".
  Result<void> set_if_unlocked_since(SessionActor actor, std::uint64_t generation);
  // Signs out and advances the generation; when nobody is signed in only the generation changes.
  void lock();
  // A copy of the signed-in actor, or "Log in before using the local counter.".
  Result<SessionActor> actor() const;
  // How many locks the session has seen.
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SessionActor> actor_;
  std::uint64_t generation_ = 0;
};

// The signed-in actor when its role is exactly "admin"; otherwise "Administrator access is required to
// {action}." (a signed-out session gives the sign-in sentence instead).
Result<SessionActor> require_admin(const CounterSession& session, std::string_view action);

// require_admin, then, inside `transaction`, the check that the account is still an active administrator.
Result<SessionActor> require_admin_in_tx(const storage::PooledTransaction& transaction,
                                         const CounterSession& session, std::string_view action);

// The in-transaction half alone, for callers that took the actor with require_admin before their transaction:
// "The administrator session is no longer valid." unless `actor_id` is an active administrator.
Result<void> require_active_admin_in_tx(const storage::PooledTransaction& transaction,
                                        std::string_view actor_id);

}  // namespace wexlo::staff
