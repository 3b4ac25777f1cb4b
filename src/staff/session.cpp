// The counter session and the administrator guards.
#include "staff/session.h"

#include <fmt/format.h>

#include "core/counter_helpers.h"

namespace wexlo::staff {
namespace {

// Shared by set_if_unlocked_since() and actor(), so a sign-in overtaken by a lock reads the same
// as a command sent while signed out.
constexpr const char* kSignedOut = "Log in before using the local counter.";

}  // namespace

Result<void> CounterSession::set(SessionActor actor) {
  std::lock_guard guard(mutex_);
  actor_ = std::move(actor);
  return {};
}

Result<void> CounterSession::set_if_unlocked_since(SessionActor actor, std::uint64_t generation) {
  std::lock_guard guard(mutex_);
  // The comparison and the assignment share one hold of the mutex, so no lock() can fall between
  // them. A sign-in that read generation 3 is refused once a lock has made it 4.
  if (generation_ != generation) return fail(kSignedOut);
  actor_ = std::move(actor);
  return {};
}

void CounterSession::lock() {
  std::lock_guard guard(mutex_);
  actor_.reset();
  // Advances even with no actor to clear, because a sign-in may still be checking its PIN and must
  // find the number changed.
  ++generation_;
}

Result<SessionActor> CounterSession::actor() const {
  std::lock_guard guard(mutex_);
  if (!actor_) return fail(kSignedOut);
  return *actor_;
}

std::uint64_t CounterSession::generation() const {
  std::lock_guard guard(mutex_);
  return generation_;
}

Result<SessionActor> require_admin(const CounterSession& session, std::string_view action) {
  SessionActor actor = TRY(session.actor());
  if (actor.role != kRoleAdmin) return fail(fmt::format("Administrator access is required to {}.", action));
  return actor;
}

Result<SessionActor> require_admin_in_tx(const storage::PooledTransaction& transaction,
                                         const CounterSession& session, std::string_view action) {
  SessionActor actor = TRY(require_admin(session, action));
  // The session's role dates from sign-in, so a later demotion or deactivation shows only in this
  // query.
  TRY(require_active_admin_in_tx(transaction, actor.id));
  return actor;
}

Result<void> require_active_admin_in_tx(const storage::PooledTransaction& transaction,
                                        std::string_view actor_id) {
  // The lambda gathers the failures of query, step and read, so db_err is applied in one place.
  auto count = [&]() -> Result<std::int64_t> {
    storage::Statement statement = TRY(transaction->query(
        "SELECT COUNT(*) FROM counter_accounts WHERE id=? AND role='admin' AND active=1", actor_id));
    if (!TRY(statement.step())) return fail("the count returned no row");
    return statement.integer_at(0);
  }();
  if (!count) return fail(core::db_err(count.error()));
  // A missing, deactivated or demoted account gives a count of 0, and the three share this
  // sentence.
  if (*count != 1) return fail("The administrator session is no longer valid.");
  return {};
}

}  // namespace wexlo::staff
