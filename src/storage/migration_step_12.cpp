// Migration step 12: bills kept for preview and reprints without being printed at checkout.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

std::string_view migration_step_12_sql() {
  return R"sql(
ALTER TABLE print_jobs ADD COLUMN skipped INTEGER NOT NULL DEFAULT 0
  CHECK (skipped IN (0, 1) AND (skipped = 0 OR (kind = 'bill' AND state = 'pending' AND source_job_id IS NULL)));
)sql";
}

}  // namespace wexlo::storage
