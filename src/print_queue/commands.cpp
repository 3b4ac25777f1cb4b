// The print job queue's commands.
#include "print_queue/commands.h"

#include "print_queue/print_job.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::print_queue {

using commands::CommandContext;

void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_list_print_jobs", {"orderId"},
               [](const CommandContext& context, std::optional<std::string> order_id) -> Result<json::Json> {
                 TRY(context.session.actor());
                 std::shared_ptr<storage::ConnectionPool> pool = TRY(context.database.writer_pool());
                 return json::encode(TRY(jobs_for(*pool, order_id)));
               });
}

}  // namespace wexlo::print_queue
