// Applying a staged restore at start-up.
#include "backup/restore_apply.h"

#include "storage/database_state.h"

namespace wexlo::backup {

// Until the journaled apply is in place, a staged restore keeps the database closed and untouched.
Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database_path) {
  return storage::refuse_staged_restore(database_path);
}

}  // namespace wexlo::backup
