// The backup and restore commands: the backup status, an on-demand backup, the second folder.
#include "backup/commands.h"

#include <fmt/format.h>

#include <exception>

#include "backup/backup.h"
#include "backup/mirror.h"
#include "backup/restore_stage.h"
#include "core/runtime.h"
#include "staff/session.h"

namespace wexlo::backup {

using commands::CommandContext;

// A failed TRY ends a handler with that error, so the steps after it never run. The first two
// handlers require an administrator here; the other two make no role check of their own and hand
// the session to the function they call.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_backup_settings", [](const CommandContext& context) -> Result<json::Json> {
    TRY(staff::require_admin(context.session, "view backup settings"));
    return to_json(TRY(read_backup_settings(context.database)));
  });
  registry.add("counter_backup_now", [](const CommandContext& context) -> Result<json::Json> {
    TRY(staff::require_admin(context.session, "back up the database"));
    // Settings are read after the backup so that the reply reflects it; a failed backup returns
    // its error and no settings.
    TRY(backup_database(context.database));
    return to_json(TRY(read_backup_settings(context.database)));
  });
  // A missing directory is passed on as an empty optional, not as an empty string.
  registry.add("counter_set_backup_mirror", {"directory"},
               [](const CommandContext& context, std::optional<std::string> directory) -> Result<void> {
                 return set_backup_mirror(context.database, context.session, directory);
               });
  registry.add("counter_restore_backup", {"sourcePath"},
               [](const CommandContext& context, std::string source_path) -> Result<json::Json> {
                 // The staging copies and validates whole databases: it runs on the blocking pool while the
                 // command waits for it.
                 Result<std::string> staged =
                     context.runtime.run_blocking_and_wait([&]() -> Result<std::string> {
                       // An exception becomes a failed Result inside the task itself. Capturing by
                       // reference works because this handler waits, keeping `context` and
                       // `source_path` alive until the task ends.
                       try {
                         return restore_backup(context.database, context.session, source_path);
                       } catch (const std::exception& error) {
                         return fail(fmt::format("The database restore task failed: {}", error.what()));
                       }
                     });
                 return json::Json(TRY(std::move(staged)));
               });
}

}  // namespace wexlo::backup
