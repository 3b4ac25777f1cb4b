// Applying a staged restore at start-up.
#include "backup/restore_apply.h"

#include "backup/snapshot.h"
#include "storage/database_state.h"

namespace wexlo::backup {

Result<std::optional<std::string>> apply_pending_restore(const std::filesystem::path& database_path) {
  const std::filesystem::path folder = parent_folder(database_path).value_or(std::filesystem::path());
  if (file_present(folder / kRestoreJournalFileName) ||
      file_present(folder / storage::kPendingRestoreFileName)) {
    return fail(
        "A staged restore was found, but this version of Wexlo cannot apply it yet; the database was left "
        "unchanged.");
  }
  return std::optional<std::string>();
}

}  // namespace wexlo::backup
