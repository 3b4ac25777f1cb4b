// Writing rows of the audit trail.
#include "staff/audit.h"

#include "core/counter_helpers.h"
#include "core/ids.h"

namespace wexlo::staff {
namespace {

// Writes one audit row through the transaction it is handed, under an id generated for that row.
// The two public functions differ in the details text they pass on: one serialises a JSON object,
// the other passes a fixed empty object. An error is returned to the caller, who must then give up
// the transaction for the audited change to be undone with it.
Result<void> insert_row(const storage::PooledTransaction& transaction, std::string_view actor_id,
                        std::string_view action, std::string_view entity_type, std::string_view entity_id,
                        std::string_view details_json, std::string_view time) {
  const std::string id = TRY(core::uuid_v4());
  auto inserted = transaction->execute(
      "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
      "VALUES(?,?,?,?,?,?,?)",
      id, actor_id, action, entity_type, entity_id, details_json, time);
  if (!inserted) return fail(core::db_err(inserted.error()));
  return {};
}

}  // namespace

Result<void> audit_details(const storage::PooledTransaction& transaction, std::string_view actor_id,
                           std::string_view action, std::string_view entity_type, std::string_view entity_id,
                           const json::SortedJson& details, std::string_view time) {
  // The serialised text is a temporary that lives until insert_row returns, so passing it as a
  // view is sound.
  return insert_row(transaction, actor_id, action, entity_type, entity_id, json::write_sorted(details), time);
}

Result<void> audit(const storage::PooledTransaction& transaction, std::string_view actor_id,
                   std::string_view action, std::string_view entity_type, std::string_view entity_id,
                   std::string_view time) {
  return insert_row(transaction, actor_id, action, entity_type, entity_id, "{}", time);
}

}  // namespace wexlo::staff
