// The bootstrap reply.
#include "staff/bootstrap.h"

#include <fmt/format.h>

#include "core/counter_helpers.h"
#include "staff/staff_admin.h"

namespace wexlo::staff {
namespace {

// Assembles the start-up reply from the account table, the session, the settings and the
// database's own state. The account reads share one transaction and are gathered in a plain
// struct, from which the reply's flags are derived. The session supplies just the id; name, role
// and activity come from the row. The notices are then joined into a single warning.
struct AccountReads {
  std::int64_t count = 0;
  std::optional<Account> signed_in;
  std::vector<Account> active;
};

// The three account reads, in one read transaction on the read-only pool so that they agree with each other.
Result<AccountReads> read_accounts_of(storage::ConnectionPool& pool, const CounterSession& session) {
  // A plain BEGIN takes no write lock. The lease is held until the function returns, so all the
  // reads below fall inside this transaction.
  auto lease = pool.begin("BEGIN");
  if (!lease) return fail(core::db_err(lease.error()));
  storage::Connection& connection = lease->connection();
  AccountReads reads;

  auto count = [&]() -> Result<std::int64_t> {
    storage::Statement statement = TRY(connection.query("SELECT COUNT(*) FROM counter_accounts"));
    if (!TRY(statement.step())) return fail("the count returned no row");
    return statement.integer_at(0);
  }();
  if (!count) return fail(core::db_err(count.error()));
  reads.count = *count;

  // Nobody signed in is no error here: there is simply no account.
  if (Result<SessionActor> actor = session.actor()) {
    auto statement =
        connection.query("SELECT id,full_name,role,active FROM counter_accounts WHERE id=?", actor->id);
    if (!statement) return fail(core::db_err(statement.error()));
    auto found = statement->step();
    if (!found) return fail(core::db_err(found.error()));
    // An id without a row leaves signed_in empty, and the reply then says that nobody is
    // authenticated.
    if (*found) reads.signed_in = TRY(account(*statement));
  }

  // Sorting by the role text puts "admin" before "staff".
  reads.active = TRY(read_accounts(
      connection,
      "SELECT id,full_name,role,active FROM counter_accounts WHERE active=1 ORDER BY role,full_name"));
  return reads;
}

}  // namespace

std::optional<std::string> join_warnings(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second) {
  if (first && second) return fmt::format("{} {}", *first, *second);
  if (first) return first;
  return second;
}

Result<Bootstrap> bootstrap(const storage::DatabaseState& state, const CounterSession& session) {
  // Holding the shared pointer keeps the pool alive while it is being read.
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  const AccountReads reads = TRY(read_accounts_of(*pool, session));

  Bootstrap reply;
  reply.setup_required = reads.count == 0;
  reply.authenticated = reads.signed_in.has_value();
  reply.account = reads.signed_in;
  reply.accounts = reads.active;

  const std::optional<std::string> startup_warning = state.info().startup_warning;
  std::optional<std::string> notice;
  // An empty text means no failure to report. It has to be dropped here, because join_warnings
  // counts a present empty text and would add a stray blank to the start-up warning.
  if (std::optional<std::string> error = state.setting("backup_last_error"); error && !error->empty()) {
    notice = fmt::format("The last automatic backup failed: {}. Open Admin > Backups to check.", *error);
  }
  reply.warning = join_warnings(startup_warning, notice);
  reply.restore_pending = state.info().restore_pending;
  return reply;
}

}  // namespace wexlo::staff
