// The backup and restore commands: the backup status, an on-demand backup, the second folder.
#include "backup/commands.h"

#include "backup/backup.h"
#include "backup/mirror.h"
#include "staff/session.h"

namespace wexlo::backup {

using commands::CommandContext;

void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_backup_settings", [](const CommandContext& context) -> Result<json::Json> {
    TRY(staff::require_admin(context.session, "view backup settings"));
    return to_json(TRY(read_backup_settings(context.database)));
  });
  registry.add("counter_backup_now", [](const CommandContext& context) -> Result<json::Json> {
    TRY(staff::require_admin(context.session, "back up the database"));
    TRY(backup_database(context.database));
    return to_json(TRY(read_backup_settings(context.database)));
  });
  registry.add("counter_set_backup_mirror", {"directory"},
               [](const CommandContext& context, std::optional<std::string> directory) -> Result<void> {
                 return set_backup_mirror(context.database, context.session, directory);
               });
}

}  // namespace wexlo::backup
