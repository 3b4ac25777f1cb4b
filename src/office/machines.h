// The shop's machines: what each is, its capacity, its purchase and service dates, and whether its next
// service has fallen due; listed, added, replaced and deleted by the machine commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::office {

struct MachineInput {
  std::string name;
  std::string machine_type;
  std::optional<std::string> capacity;
  std::optional<std::string> purchase_date;
  std::optional<std::string> last_maintenance_date;
  std::optional<std::string> next_maintenance_date;
  std::optional<std::string> notes;
};
inline json::Record<MachineInput> json_record(json::Tag<MachineInput>) {
  using R = MachineInput;
  return json::Record<R>("MachineInput")
      .field("name", &R::name)
      .field("machineType", &R::machine_type)
      .field("capacity", &R::capacity)
      .field("purchaseDate", &R::purchase_date)
      .field("lastMaintenanceDate", &R::last_maintenance_date)
      .field("nextMaintenanceDate", &R::next_maintenance_date)
      .field("notes", &R::notes);
}

// A machine as validation leaves it: texts trimmed, dates written "YYYY-MM-DD". Its JSON form (the audit
// rows' copy) has the seven keys of the input.
using ValidMachine = MachineInput;

struct MachineRow {
  std::string id;
  std::string name;
  std::string machine_type;
  std::optional<std::string> capacity;
  std::optional<std::string> purchase_date;
  std::optional<std::string> last_maintenance_date;
  std::optional<std::string> next_maintenance_date;
  std::optional<std::string> notes;
  bool maintenance_due = false;
};
inline json::Record<MachineRow> json_record(json::Tag<MachineRow>) {
  using R = MachineRow;
  return json::Record<R>("MachineRow")
      .field("id", &R::id)
      .field("name", &R::name)
      .field("machineType", &R::machine_type)
      .field("capacity", &R::capacity)
      .field("purchaseDate", &R::purchase_date)
      .field("lastMaintenanceDate", &R::last_maintenance_date)
      .field("nextMaintenanceDate", &R::next_maintenance_date)
      .field("notes", &R::notes)
      .field("maintenanceDue", &R::maintenance_due);
}

// The input checked against today's shop date; every date rule comes before any text rule.
Result<ValidMachine> validate_machine(const MachineInput& input);

// The machine of `id` read on `transaction`, or nothing.
Result<std::optional<MachineRow>> machine_in(const storage::PooledTransaction& transaction,
                                             std::string_view id);

Result<std::vector<MachineRow>> list_machines(const storage::DatabaseState& state,
                                              const staff::CounterSession& session);
Result<MachineRow> create_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  const MachineInput& input);
Result<MachineRow> update_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                                  std::string_view machine_id, const MachineInput& input);
Result<void> delete_machine(const storage::DatabaseState& state, const staff::CounterSession& session,
                            std::string_view machine_id, std::string_view reason);

}  // namespace wexlo::office
