// The print job queue's commands.
#include "print_queue/commands.h"

#include "core/runtime.h"
#include "print_queue/dispatch.h"
#include "print_queue/print_job.h"
#include "print_queue/profiles.h"
#include "print_queue/reprint.h"
#include "print_queue/retry.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::print_queue {

using commands::CommandContext;
using commands::SessionContext;

// Every entry pairs a command name with its argument names and a lambda. The names stand in the
// same order as the lambda's parameters after the context: "jobId" fills job_id and
// "confirmUncertain" fills confirm. The lambdas hold no rules of their own; they pass on the first
// error or encode the answer.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_list_print_jobs", {"orderId"},
               [](const CommandContext& context, std::optional<std::string> order_id) -> Result<json::Json> {
                 // The actor itself is not used. The call is here for its failure: jobs_for takes
                 // no session, so nothing after this line would turn away a signed-out caller.
                 TRY(context.session.actor());
                 return json::encode(TRY(jobs_for(context.database, order_id)));
               });
  registry.add("counter_get_printer_profiles", [](const CommandContext& context) -> Result<json::Json> {
    std::optional<ProfilesInput> profiles = TRY(get_profiles(context.database, context.session));
    // Having no saved profiles is a normal answer, given as null and not as an error.
    return profiles ? json::encode(*profiles) : json::Json();
  });
  registry.add("counter_set_printer_profiles", {"profiles"},
               [](const CommandContext& context, ProfilesInput profiles) -> Result<void> {
                 return set_profiles(context.database, context.session, profiles);
               });
  registry.add("counter_enumerate_printers", [](const SessionContext& context) -> Result<json::Json> {
    return json::encode(TRY(enumerate_printers(context.session)));
  });
  registry.add("counter_dispatch_print_jobs", {"orderId"},
               [](const CommandContext& context, std::string order_id) -> Result<json::Json> {
                 // Without a job id the filter covers all pending, unskipped jobs of the order.
                 return json::encode(TRY(dispatch_jobs_filter(context.database, context.session,
                                                              context.runtime, order_id, std::nullopt)));
               });
  registry.add(
      "counter_dispatch_print_job", {"jobId"},
      [](const CommandContext& context, std::string job_id) -> Result<json::Json> {
        return json::encode(TRY(dispatch_job(context.database, context.session, context.runtime, job_id)));
      });
  registry.add("counter_retry_print_job", {"jobId", "confirmUncertain"},
               [](const CommandContext& context, std::string job_id, bool confirm) -> Result<json::Json> {
                 return json::encode(TRY(
                     retry_print_job(context.database, context.session, context.runtime, job_id, confirm)));
               });
  registry.add(
      "counter_reprint_output", {"orderId", "kind", "pieceIds", "requestId"},
      [](const CommandContext& context, std::string order_id, std::string kind,
         std::vector<std::string> piece_ids, std::string request_id) -> Result<json::Json> {
        // The request is filled by position, and order id, kind and request id are all strings, so
        // two of them swapped would still compile.
        return json::encode(TRY(reprint_output(context.database, context.session,
                                               ReprintRequest{std::move(order_id), std::move(kind),
                                                              std::move(piece_ids), std::move(request_id)})));
      });
}

}  // namespace wexlo::print_queue
