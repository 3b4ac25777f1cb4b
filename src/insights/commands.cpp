// The eight report commands: dashboard, sales summary, graph, order and payment lists, staff choice, the
// daily report and its CSV export.
#include "insights/commands.h"

#include "core/clock.h"
#include "insights/daily_report.h"
#include "insights/dashboard.h"
#include "insights/sales_graph.h"
#include "insights/sales_lists.h"
#include "insights/sales_summary.h"
#include "insights/staff_options.h"

namespace wexlo::insights {

using commands::CommandContext;

// Ties the name of each report command to the function that answers it. A handler takes the
// database and session from the command context, runs its report and encodes the result as JSON;
// TRY returns a failure to the caller before anything is encoded. The argument names listed with a
// command follow the order of the handler's parameters after the context, so the two must change
// together.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_dashboard_overview", [](const CommandContext& context) -> Result<json::Json> {
    // The clock is read on each call; a time taken at registration would keep the dashboard on the
    // day the program started.
    return json::encode(TRY(dashboard_overview(context.database, context.session, core::now_utc())));
  });
  registry.add("counter_sales_summary", {"filter"},
               [](const CommandContext& context, SalesFilter filter) -> Result<json::Json> {
                 return json::encode(TRY(sales_summary(context.database, context.session, filter)));
               });
  registry.add(
      "counter_sales_series", {"filter", "bucket"},
      [](const CommandContext& context, SalesFilter filter, std::string bucket) -> Result<json::Json> {
        return json::encode(TRY(sales_series(context.database, context.session, filter, bucket)));
      });
  // offset and limit have the same type, so swapping their names would still compile and return
  // the wrong page.
  registry.add(
      "counter_sales_orders", {"filter", "offset", "limit"},
      [](const CommandContext& context, SalesFilter filter, std::uint32_t offset,
         std::uint32_t limit) -> Result<json::Json> {
        return json::encode(TRY(sales_orders(context.database, context.session, filter, offset, limit)));
      });
  registry.add("counter_sales_transactions", {"filter", "offset", "limit"},
               [](const CommandContext& context, SalesFilter filter, std::uint32_t offset,
                  std::uint32_t limit) -> Result<json::Json> {
                 return json::encode(
                     TRY(sales_transactions(context.database, context.session, filter, offset, limit)));
               });
  registry.add("counter_sales_staff_options", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(sales_staff_options(context.database, context.session)));
  });
  registry.add("counter_daily_report", [](const CommandContext& context) -> Result<json::Json> {
    // No argument picks a day: the sheet is for the shop day of the call.
    return json::encode(TRY(daily_report_at(context.database, context.session, core::now_utc())));
  });
  registry.add("counter_export_daily_report_csv", [](const CommandContext& context) -> Result<json::Json> {
    auto saved =
        TRY(export_daily_report_csv(context.database, context.session, context.runtime, context.save_dialog));
    // A cancelled dialog is a success with an empty value, so the caller can tell it from a failed
    // export.
    if (!saved) return json::Json();
    return json::encode(*saved);
  });
}

}  // namespace wexlo::insights
