// Listing, creating and changing staff accounts.
#include "staff/staff_admin.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::staff {
namespace {

// The four commands make their first role check themselves, with the plain sentence; the sentences that name
// an action come from the check inside the transaction.
Result<SessionActor> require_admin_role(const CounterSession& session) {
  // TRY hands on the session's own error first, so a signed-out caller is told to log in and never
  // reaches the role sentence.
  SessionActor actor = TRY(session.actor());
  if (actor.role != kRoleAdmin) return fail("Administrator access is required.");
  return actor;
}

}  // namespace

// Steps through the rows until none is left. A failing step, or a row that account() refuses, ends
// the whole read with that error, so a caller never gets a partial list. No rows is a success with
// an empty vector.
Result<std::vector<Account>> read_accounts(storage::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(core::db_err(statement.error()));
  std::vector<Account> accounts;
  while (true) {
    auto more = statement->step();
    if (!more) return fail(core::db_err(more.error()));
    if (!*more) break;
    accounts.push_back(TRY(account(*statement)));
  }
  return accounts;
}

Result<std::vector<Account>> list_staff(const storage::DatabaseState& state, const CounterSession& session) {
  // This is the only check for the list: the role comes from the session and is not read again
  // from the database.
  TRY(require_admin_role(session));
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  auto lease = pool->acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  // Inactive accounts are not filtered out, and 'admin' sorts before 'staff'.
  return read_accounts(lease->connection(),
                       "SELECT id,full_name,role,active FROM counter_accounts ORDER BY role,full_name");
}

Result<Account> create_staff(const storage::DatabaseState& state, const CounterSession& session,
                             const AccountInput& input) {
  const SessionActor actor = TRY(require_admin_role(session));
  // Bad input is refused before any id, hash or transaction is made. The name is trimmed for
  // storage afterwards, while the PIN is hashed exactly as entered.
  TRY(validate_account(input));
  const std::string name(core::trim(input.full_name));

  // Hashing comes before the transaction, so the single connection is not held for it.
  const std::string id = TRY(core::uuid_v4());
  const Credential credential = TRY(new_pin_credential(input.pin));
  // One timestamp serves both rows and the audit entry, so their times are equal.
  const std::string now = core::rfc3339(core::now_utc());

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The session's role is a copy from sign-in, so it is checked again inside the transaction that
  // does the writing.
  TRY(require_admin_in_tx(transaction, session, "create staff accounts"));
  // Role and activity are literals, so no input can create an administrator here.
  auto inserted = transaction->execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES(?,?,?,?,'staff',1,?,?)",
      id, name, credential.hash, credential.salt, now, now);
  if (!inserted) return fail(core::db_err(inserted.error()));
  // The mirror row shares the id and name but gets a credential made without the PIN, so the new
  // PIN does not match it.
  const Credential mirror = TRY(unusable_legacy_credential());
  auto mirrored = transaction->execute(
      "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
      "VALUES(?,?,?,?,'admin',?,?)",
      id, name, mirror.hash, mirror.salt, now, now);
  if (!mirrored) return fail(core::db_err(mirrored.error()));
  // Written through the same transaction, so the account, its mirror and this entry depend on one
  // commit.
  TRY(audit(transaction, actor.id, "staff_created", "account", id, now));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return Account{id, name, std::string(kRoleStaff), true};
}

Result<void> update_staff(const storage::DatabaseState& state, const CounterSession& session,
                          std::string_view user_id, std::optional<bool> active,
                          std::optional<std::string_view> pin) {
  const SessionActor actor = TRY(require_admin_role(session));
  // Comes before the lookup and the PIN check, so an administrator naming their own id gets this
  // sentence whatever the other arguments are, even when activating.
  if (actor.id == user_id)
    return fail("The current administrator cannot deactivate or reset their own account.");

  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  // The lambda's scope gives the lease back before begin_counter_write is called, so the lookup
  // holds no writer connection while the transaction is being opened. An empty optional means no
  // such row, which stays distinct from a storage error.
  auto role = [&]() -> Result<std::optional<std::string>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    storage::Statement statement = TRY(lease->query("SELECT role FROM counter_accounts WHERE id=?", user_id));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text("role")));
  }();
  if (!role) return fail(core::db_err(role.error()));
  // An unknown id and another administrator's id get the same answer. The emptiness test must stay
  // first, because the second half dereferences the optional.
  if (!*role || **role != kRoleStaff) return fail("Staff account not found.");

  const std::string now = core::rfc3339(core::now_utc());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  TRY(require_admin_in_tx(transaction, session, "change staff accounts"));

  if (active) {
    // ?1 is used three times. With 1, a count of 3 becomes 0 and the lock becomes NULL; with 0,
    // both keep their values.
    auto updated = transaction->execute(
        "UPDATE counter_accounts SET active=?1,failed_attempts=CASE WHEN ?1=1 THEN 0 ELSE failed_attempts "
        "END,"
        "locked_until=CASE WHEN ?1=1 THEN NULL ELSE locked_until END,updated_at=?2 WHERE id=?3",
        std::int64_t{*active ? 1 : 0}, now, user_id);
    if (!updated) return fail(core::db_err(updated.error()));
  }
  if (pin) {
    // The fixed name satisfies the name rule, so only the PIN can be refused. A refusal returns
    // before the commit.
    TRY(validate_account(AccountInput{"staff", std::string(*pin)}));
    const Credential credential = TRY(new_pin_credential(*pin));
    // The active column is left alone, so an inactive account stays inactive with its new PIN.
    auto updated = transaction->execute(
        "UPDATE counter_accounts SET pin_hash=?,pin_salt=?,failed_attempts=0,locked_until=NULL,updated_at=? "
        "WHERE id=?",
        credential.hash, credential.salt, now, user_id);
    if (!updated) return fail(core::db_err(updated.error()));
  }
  // One entry per call: if both a flag and a PIN are given, it is recorded as pin_reset.
  TRY(audit(transaction, actor.id, pin ? "pin_reset" : "staff_updated", "account", user_id, now));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

}  // namespace wexlo::staff
