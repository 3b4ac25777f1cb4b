// Sign-in with lock-out and legacy re-hash, and the first administrator's set-up.
//
// Sign-in reads the account outside any transaction and hashes without holding the connection, so that one
// slow attempt does not stall the counter. Attempts sent at once would then all start from the same stored
// state; to keep the count of wrong PINs (and the lock) from being outrun that way, every write re-reads the
// account's state inside its transaction and decides from that.
#include "staff/sign_in.h"

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::staff {
namespace {

constexpr const char* kIncorrect = "Incorrect name or PIN.";
constexpr const char* kInactive = "This account is inactive.";
constexpr const char* kLocked =
    "This account is locked for a few minutes after too many wrong PINs. Wait 5 minutes and try again.";

// The looked-up account row. Each column is kept as its read result and counts only at the step that uses it,
// so an unreadable column fails sign-in no earlier than that step: an inactive account is refused as inactive
// whatever its lock or credential holds. The reply columns count only after the write (the write stands, the
// user is not signed in).
struct SignInRow {
  Result<std::int64_t> active;
  Result<std::optional<std::string>> locked_until;
  Result<std::string> pin_salt;
  Result<std::string> pin_hash;
  Result<std::string> id;
  Result<std::string> full_name;
  Result<std::string> role;
};

// A column's value, or the database error sentence for it.
template <class T>
Result<T> column(const Result<T>& read) {
  if (!read) return fail(core::db_err(read.error()));
  return *read;
}

// Locked while `locked_until` is after now; both are RFC 3339 texts of the same form, compared as text.
bool is_locked(const std::optional<std::string>& locked_until, const std::string& now) {
  return locked_until && *locked_until > now;
}

Result<std::optional<SignInRow>> look_up(storage::ConnectionPool& pool, std::string_view user_id) {
  auto row = [&]() -> Result<std::optional<SignInRow>> {
    storage::PooledConnection lease = TRY(pool.acquire());
    storage::Statement statement =
        TRY(lease->query("SELECT id,full_name,pin_hash,pin_salt,role,active,failed_attempts,locked_until "
                         "FROM counter_accounts "
                         "WHERE id=?",
                         user_id));
    if (!TRY(statement.step())) return std::optional<SignInRow>();
    return std::optional<SignInRow>(SignInRow{
        .active = statement.integer("active"),
        .locked_until = statement.optional_text("locked_until"),
        .pin_salt = statement.text("pin_salt"),
        .pin_hash = statement.text("pin_hash"),
        .id = statement.text("id"),
        .full_name = statement.text("full_name"),
        .role = statement.text("role"),
    });
  }();
  if (!row) return fail(core::db_err(row.error()));
  return row;
}

// The account's sign-in state as it stands inside the write transaction. The count is read, and can fail,
// only for a wrong PIN; a correct one clears it whatever it holds.
struct CurrentState {
  bool active = false;
  std::optional<std::string> locked_until;
  Result<std::int64_t> failed_attempts;
};

Result<std::optional<CurrentState>> read_current(const storage::PooledTransaction& transaction,
                                                 std::string_view user_id) {
  auto state = [&]() -> Result<std::optional<CurrentState>> {
    storage::Statement statement = TRY(transaction->query(
        "SELECT active,failed_attempts,locked_until FROM counter_accounts WHERE id=?", user_id));
    if (!TRY(statement.step())) return std::optional<CurrentState>();
    CurrentState out;
    out.active = TRY(statement.integer("active")) == 1;
    out.locked_until = TRY(statement.optional_text("locked_until"));
    out.failed_attempts = statement.integer("failed_attempts");
    return std::optional<CurrentState>(std::move(out));
  }();
  if (!state) return fail(core::db_err(state.error()));
  return state;
}

// Opens the write transaction and re-checks, inside it, what the lookup found: an attempt that was overtaken
// by a deactivation or by a lock that other attempts caused is answered as if it had come after them.
Result<std::pair<storage::PooledTransaction, CurrentState>> begin_checked(const storage::DatabaseState& state,
                                                                          std::string_view user_id) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  std::optional<CurrentState> current = TRY(read_current(transaction, user_id));
  if (!current) return fail(kIncorrect);
  if (!current->active) return fail(kInactive);
  if (is_locked(current->locked_until, core::rfc3339(core::now_utc()))) return fail(kLocked);
  return std::pair<storage::PooledTransaction, CurrentState>(std::move(transaction), std::move(*current));
}

Result<void> commit(storage::PooledTransaction& transaction) {
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

Result<void> record_wrong_pin(const storage::DatabaseState& state, std::string_view user_id) {
  auto [transaction, current] = TRY(begin_checked(state, user_id));
  const core::Instant now = core::now_utc();
  const std::int64_t count = TRY(column(current.failed_attempts)) + 1;
  std::optional<std::string> locked_until;
  std::int64_t stored_count = count;
  if (count >= kWrongPinsBeforeLock) {
    stored_count = 0;
    locked_until = core::rfc3339(now + kLockDuration);
  }
  auto updated =
      transaction->execute("UPDATE counter_accounts SET failed_attempts=?,locked_until=? WHERE id=?",
                           stored_count, locked_until, user_id);
  if (!updated) return fail(core::db_err(updated.error()));
  return commit(transaction);
}

// A legacy match moves the account to the current credential and, since the mirror row carried the same
// quickly tested hash, gives the mirror an unusable one. The check inside the transaction found the account
// active, so storing it as active changes nothing there.
Result<void> rehash_legacy(const storage::DatabaseState& state, std::string_view user_id,
                           std::string_view pin) {
  const Credential credential = TRY(new_pin_credential(pin));
  auto [transaction, current] = TRY(begin_checked(state, user_id));
  TRY(store_pin_credential(transaction, user_id, credential, core::rfc3339(core::now_utc())));
  return commit(transaction);
}

Result<void> clear_attempts(const storage::DatabaseState& state, std::string_view user_id) {
  auto [transaction, current] = TRY(begin_checked(state, user_id));
  auto updated = transaction->execute(
      "UPDATE counter_accounts SET failed_attempts=0,locked_until=NULL WHERE id=?", user_id);
  if (!updated) return fail(core::db_err(updated.error()));
  return commit(transaction);
}

}  // namespace

Result<Account> login(const storage::DatabaseState& state, CounterSession& session, std::string_view user_id,
                      std::string_view pin) {
  return login(state, session, user_id, pin, session.generation());
}

Result<Account> login(const storage::DatabaseState& state, CounterSession& session, std::string_view user_id,
                      std::string_view pin, std::uint64_t generation) {
  // The shape check comes before any database work, so a malformed PIN is never counted.
  if (pin.size() > 8) return fail(kIncorrect);
  for (char c : pin) {
    if (c < '0' || c > '9') return fail(kIncorrect);
  }

  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  std::optional<SignInRow> row = TRY(look_up(*pool, user_id));
  if (!row) return fail(kIncorrect);
  if (TRY(column(row->active)) != 1) return fail(kInactive);
  if (is_locked(TRY(column(row->locked_until)), core::rfc3339(core::now_utc()))) return fail(kLocked);

  const std::string salt = TRY(column(row->pin_salt));
  const std::string stored = TRY(column(row->pin_hash));
  const std::string current = hash_pin(pin, salt);
  const std::string legacy = legacy_hash(pin, salt);
  if (legacy == stored) {
    TRY(rehash_legacy(state, user_id, pin));
  } else if (current == stored) {
    TRY(clear_attempts(state, user_id));
  } else {
    TRY(record_wrong_pin(state, user_id));
    return fail(kIncorrect);
  }

  std::string id = TRY(column(row->id));
  std::string full_name = TRY(column(row->full_name));
  std::string role = TRY(column(row->role));
  TRY(session.set_if_unlocked_since(SessionActor{id, role}, generation));
  return Account{std::move(id), std::move(full_name), std::move(role), true};
}

Result<Account> setup_admin(const storage::DatabaseState& state, CounterSession& session,
                            const AccountInput& input) {
  return setup_admin(state, session, input, session.generation());
}

Result<Account> setup_admin(const storage::DatabaseState& state, CounterSession& session,
                            const AccountInput& input, std::uint64_t generation) {
  TRY(validate_account(input));
  const std::string name(core::trim(input.full_name));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  auto count = [&]() -> Result<std::int64_t> {
    storage::Statement statement = TRY(transaction->query("SELECT COUNT(*) FROM counter_accounts"));
    if (!TRY(statement.step())) return fail("the count returned no row");
    return statement.integer_at(0);
  }();
  if (!count) return fail(core::db_err(count.error()));
  if (*count > 0) return fail("The local administrator is already configured.");

  // An empty database of the first design still has its administrators in `local_users`; the oldest one's id
  // is taken over, so the rows that name it keep pointing at the administrator.
  auto legacy_id = [&]() -> Result<std::optional<std::string>> {
    storage::Statement statement =
        TRY(transaction->query("SELECT id FROM local_users ORDER BY created_at LIMIT 1"));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text("id")));
  }();
  if (!legacy_id) return fail(core::db_err(legacy_id.error()));
  const std::string id = *legacy_id ? std::move(**legacy_id) : TRY(core::uuid_v4());

  const Credential credential = TRY(new_pin_credential(input.pin));
  const Credential mirror = TRY(unusable_legacy_credential());
  const std::string now = core::rfc3339(core::now_utc());

  auto written = [&]() -> Result<void> {
    TRY(transaction->execute(
        "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
        "VALUES(?,?,?,?,'admin',1,?,?)",
        id, name, credential.hash, credential.salt, now, now));
    TRY(transaction->execute(
        "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
        "VALUES(?,?,?,?,'admin',?,?) ON CONFLICT(id) DO UPDATE SET full_name=excluded.full_name,"
        "pin_hash=excluded.pin_hash,pin_salt=excluded.pin_salt,updated_at=excluded.updated_at",
        id, name, mirror.hash, mirror.salt, now, now));
    return {};
  }();
  if (!written) return fail(core::db_err(written.error()));

  // The new administrator is the actor of its own creation.
  TRY(audit(transaction, id, "created", "account", id, now));
  TRY(commit(transaction));

  TRY(session.set_if_unlocked_since(SessionActor{id, std::string(kRoleAdmin)}, generation));
  return Account{id, name, std::string(kRoleAdmin), true};
}

}  // namespace wexlo::staff
