// The audit trail: one row of `counter_audit` per recorded change, written on the caller's open write
// transaction before it commits, so a change and its audit rows are committed together or not at all.
#pragma once

#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "storage/pool.h"

namespace wexlo::staff {

// Inserts a row with a new id and `details` as compact JSON, keys ascending at every level. `time` is the
// caller's time text, normally the one it writes into the rows it changes. A failure is the database error
// sentence; nothing is committed, rolled back or retried here.
Result<void> audit_details(const storage::PooledTransaction& transaction, std::string_view actor_id,
                           std::string_view action, std::string_view entity_type, std::string_view entity_id,
                           const json::SortedJson& details, std::string_view time);

// audit_details with the details "{}".
Result<void> audit(const storage::PooledTransaction& transaction, std::string_view actor_id,
                   std::string_view action, std::string_view entity_type, std::string_view entity_id,
                   std::string_view time);

}  // namespace wexlo::staff
