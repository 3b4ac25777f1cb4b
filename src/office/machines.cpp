// The machine register and its four commands.
#include "office/machines.h"

#include <fmt/format.h>

#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "office/db.h"
#include "office/validators.h"
#include "staff/audit.h"

namespace wexlo::office {
namespace {

// Checks, stores, lists and removes rows of the machines table, reading each row back through the
// one column list below. Create and update validate the input before they open a write
// transaction, then check the account inside it, write, add an audit row, read the machine back
// and commit last. Delete does all its checks inside its transaction. Whether a service is due is
// not stored: it is worked out against the shop date on every read.
constexpr std::string_view kMachineColumns =
    "id,name,machine_type,capacity,purchase_date,last_maintenance_date,next_maintenance_date,notes";

// Absent, empty and all-blank texts count alike as not given, so a form that sends " " for a date
// clears it instead of failing to parse.
bool given(const std::optional<std::string>& text) {
  return text && !core::trim(*text).empty();
}

// Keeps "no date" apart from "bad date": blank text succeeds with an empty optional, while
// anything else must pass parse_date, whose error carries `label`.
Result<std::optional<date::year_month_day>> optional_date(const std::optional<std::string>& text,
                                                          std::string_view label) {
  if (!given(text)) return std::optional<date::year_month_day>();
  return std::optional<date::year_month_day>(TRY(parse_date(*text, label)));
}

std::optional<std::string> optional_date_text(const std::optional<date::year_month_day>& day) {
  if (!day) return std::nullopt;
  return date_text(*day);
}

// `row` must stand on a row already stepped to. `today` is passed in so that a whole list is
// judged against one date even if midnight passes while it is read.
Result<MachineRow> machine_row(const storage::Statement& row, std::string_view today) {
  // The reads sit in a lambda so that a failure of any column leaves through the single db() call
  // below.
  auto read = [&]() -> Result<MachineRow> {
    MachineRow out;
    out.id = TRY(row.text("id"));
    out.name = TRY(row.text("name"));
    out.machine_type = TRY(row.text("machine_type"));
    out.capacity = TRY(row.optional_text("capacity"));
    out.purchase_date = TRY(row.optional_text("purchase_date"));
    out.last_maintenance_date = TRY(row.optional_text("last_maintenance_date"));
    out.next_maintenance_date = TRY(row.optional_text("next_maintenance_date"));
    out.notes = TRY(row.optional_text("notes"));
    // Byte order of "YYYY-MM-DD" texts is calendar order.
    out.maintenance_due = out.next_maintenance_date && *out.next_maintenance_date <= today;
    return out;
  };
  return db(read());
}

json::SortedJson machine_json(const ValidMachine& machine) {
  return json::SortedJson(json::encode(machine));
}

}  // namespace

// All three dates are parsed before any is compared, so a malformed next date is reported ahead of
// a purchase date in the future. Today itself passes, and so does a next date equal to the last
// one. A next date already past is accepted and makes the machine due at once.
Result<ValidMachine> validate_machine(const MachineInput& input) {
  const date::year_month_day today = shop_today();
  const auto purchase = TRY(optional_date(input.purchase_date, "Purchase date"));
  const auto last = TRY(optional_date(input.last_maintenance_date, "Last maintenance date"));
  const auto next = TRY(optional_date(input.next_maintenance_date, "Next maintenance date"));
  if (purchase && *purchase > today) return fail("The purchase date cannot be in the future.");
  if (last && *last > today) return fail("The last maintenance date cannot be in the future.");
  if (last && next && *next < *last) return fail("The next maintenance date cannot be before the last one.");

  ValidMachine out;
  out.name = TRY(required_text(input.name, "Machine name", 80));
  out.machine_type = TRY(required_text(input.machine_type, "Machine type", 40));
  out.capacity = TRY(optional_text(input.capacity, "Capacity", 40));
  // Dates are written again from their parsed values, not copied from the input: " 2026-02-01 " is
  // stored as "2026-02-01". The text comparison in machine_row and the list's ORDER BY both rely
  // on this form.
  out.purchase_date = optional_date_text(purchase);
  out.last_maintenance_date = optional_date_text(last);
  out.next_maintenance_date = optional_date_text(next);
  out.notes = TRY(optional_text(input.notes, "Notes", 500));
  return out;
}

// Create, update and delete call this on their own open transaction, so the row they get includes
// what that transaction has already written.
Result<std::optional<MachineRow>> machine_in(const storage::PooledTransaction& transaction,
                                             std::string_view id) {
  storage::Statement statement =
      TRY(db(transaction->query(fmt::format("SELECT {} FROM machines WHERE id=?", kMachineColumns), id)));
  const bool found = TRY(db(statement.step()));
  const std::string today = date_text(shop_today());
  // An unknown id is a success with an empty optional; the callers choose the message for it.
  if (!found) return std::optional<MachineRow>();
  return std::optional<MachineRow>(TRY(machine_row(statement, today)));
}

Result<std::vector<MachineRow>> list_machines(const storage::DatabaseState& state,
                                              const staff::CounterSession& session) {
  // Listing asks only for a signed-in session. Unlike the writing commands it does not look the
  // account up again in the database.
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  storage::PooledConnection lease = TRY(db(pool->acquire()));
  // Machines without a next date sort as '9999-12-31', after the dated ones; a plain NULL would
  // come first in SQLite. Equal dates fall back to the name without case, and the id settles equal
  // names so that the order stays the same between calls.
  storage::Statement statement = TRY(db(lease->query(fmt::format(
      "SELECT {} FROM machines ORDER BY COALESCE(next_maintenance_date,'9999-12-31'),name COLLATE NOCASE,id",
      kMachineColumns))));
  const std::string today = date_text(shop_today());
  return read_all(statement, [&](const storage::Statement& row) { return machine_row(row, today); });
}

Result<MachineRow> create_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const MachineInput& input) {
  // Asked before validation, so a caller without a session gets that error rather than one about
  // the input.
  TRY(session.actor());
  const ValidMachine machine = TRY(validate_machine(input));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The session alone could be out of date, so the account is checked again inside the transaction
  // that writes.
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  const std::string id = TRY(core::uuid_v4());
  // One timestamp serves created_at, updated_at and the audit row, so the three agree exactly.
  const std::string now = core::rfc3339(core::now_utc());
  const std::string device = TRY(device_id(transaction));
  TRY(db(transaction->execute(
      "INSERT INTO machines(id,name,machine_type,capacity,purchase_date,last_maintenance_date,"
      "next_maintenance_date,notes,created_at,updated_at,origin_device_id) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      id, machine.name, machine.machine_type, machine.capacity, machine.purchase_date,
      machine.last_maintenance_date, machine.next_maintenance_date, machine.notes, now, now, device)));
  TRY(staff::audit_details(transaction, actor.id, "machine_created", "machine", id, machine_json(machine),
                           now));

  // Reading the row back returns what the table holds, with the due flag worked out. It comes
  // before the commit, so a failed read returns without committing the insert.
  std::optional<MachineRow> row = TRY(machine_in(transaction, id));
  if (!row) return fail("The machine could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

// A full replacement, not a patch: an optional field missing from `input` is stored as NULL. The
// version rises by one even when nothing differs.
Result<MachineRow> update_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  std::string_view machine_id, const MachineInput& input) {
  TRY(session.actor());
  const ValidMachine machine = TRY(validate_machine(input));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  // Must be read before the UPDATE, since it supplies the audit row's "old" side as well as the
  // check that the machine exists.
  const std::optional<MachineRow> before = TRY(machine_in(transaction, machine_id));
  if (!before) return fail("Machine not found.");
  const std::string now = core::rfc3339(core::now_utc());
  TRY(db(transaction->execute(
      "UPDATE machines SET name=?,machine_type=?,capacity=?,purchase_date=?,last_maintenance_date=?,"
      "next_maintenance_date=?,notes=?,updated_at=?,version=version+1 WHERE id=?",
      machine.name, machine.machine_type, machine.capacity, machine.purchase_date,
      machine.last_maintenance_date, machine.next_maintenance_date, machine.notes, now, machine_id)));
  json::SortedJson details = json::SortedJson::object();
  details["new"] = machine_json(machine);
  // "old" is a whole MachineRow, so it also carries the id and the due flag, which "new" lacks.
  details["old"] = json::SortedJson(json::encode(*before));
  TRY(staff::audit_details(transaction, actor.id, "machine_updated", "machine", machine_id, details, now));

  std::optional<MachineRow> row = TRY(machine_in(transaction, machine_id));
  if (!row) return fail("The machine could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

// The checks run in a fixed order: administrator, reason, then existence. Someone without the
// right therefore learns nothing about the id or the reason.
Result<void> delete_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                            std::string_view machine_id, std::string_view reason) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, "delete a machine"));
  const std::string trimmed_reason = TRY(valid_reason(reason));
  // The full row is taken before the DELETE because the audit entry is built from it afterwards.
  const std::optional<MachineRow> machine = TRY(machine_in(transaction, machine_id));
  if (!machine) return fail("Machine not found.");
  TRY(db(transaction->execute("DELETE FROM machines WHERE id=?", machine_id)));
  const std::string now = core::rfc3339(core::now_utc());
  json::SortedJson details = json::SortedJson::object();
  details["machine"] = json::SortedJson(json::encode(*machine));
  details["reason"] = trimmed_reason;
  TRY(staff::audit_details(transaction, actor.id, "machine_deleted", "machine", machine_id, details, now));
  TRY(db(transaction.commit()));
  return {};
}

}  // namespace wexlo::office
