// Migration step 5: orders that an administrator moved to the trash.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

std::string_view migration_step_05_sql() {
  return R"sql(
ALTER TABLE orders ADD COLUMN trashed_at TEXT;
ALTER TABLE orders ADD COLUMN trashed_by TEXT REFERENCES counter_accounts (id);
)sql";
}

}  // namespace wexlo::storage
