// Migration step 7: trash requests that wait for an administrator.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

std::string_view migration_step_07_sql() {
  return R"sql(
ALTER TABLE orders ADD COLUMN trash_requested_at TEXT;
ALTER TABLE orders ADD COLUMN trash_requested_by TEXT REFERENCES counter_accounts (id);
ALTER TABLE orders ADD COLUMN trash_request_reason TEXT;
)sql";
}

}  // namespace wexlo::storage
