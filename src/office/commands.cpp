// The back office commands: each decodes its arguments and forwards to the office operation of its name.
#include "office/commands.h"

#include "office/customer_list.h"
#include "office/customers.h"
#include "office/expenses.h"
#include "office/inventory.h"
#include "office/machines.h"

namespace wexlo::office {

using commands::CommandContext;

void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_list_customers", {"search", "offset", "limit", "filter"},
               [](const CommandContext& context, std::string search, std::uint32_t offset,
                  std::uint32_t limit, std::optional<CustomerListFilter> filter) -> Result<json::Json> {
                 return json::encode(
                     TRY(list_customers(context.database, context.session, search, offset, limit, filter)));
               });
  registry.add("counter_get_customer", {"customerId"},
               [](const CommandContext& context, std::string customer_id) -> Result<json::Json> {
                 return json::encode(TRY(get_customer(context.database, context.session, customer_id)));
               });
  registry.add("counter_create_customer", {"input"},
               [](const CommandContext& context, CustomerFields input) -> Result<json::Json> {
                 return json::encode(TRY(create_customer(context.database, context.session, input)));
               });
  registry.add(
      "counter_update_customer", {"customerId", "input"},
      [](const CommandContext& context, std::string customer_id, CustomerFields input) -> Result<json::Json> {
        return json::encode(TRY(update_customer(context.database, context.session, customer_id, input)));
      });
  registry.add(
      "counter_delete_customer", {"customerId", "reason"},
      [](const CommandContext& context, std::string customer_id, std::string reason) -> Result<void> {
        return delete_customer(context.database, context.session, customer_id, reason);
      });

  registry.add("counter_list_machines", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_machines(context.database, context.session)));
  });
  registry.add("counter_create_machine", {"input"},
               [](const CommandContext& context, MachineInput input) -> Result<json::Json> {
                 return json::encode(TRY(create_machine(context.database, context.session, input)));
               });
  registry.add(
      "counter_update_machine", {"machineId", "input"},
      [](const CommandContext& context, std::string machine_id, MachineInput input) -> Result<json::Json> {
        return json::encode(TRY(update_machine(context.database, context.session, machine_id, input)));
      });
  registry.add("counter_delete_machine", {"machineId", "reason"},
               [](const CommandContext& context, std::string machine_id, std::string reason) -> Result<void> {
                 return delete_machine(context.database, context.session, machine_id, reason);
               });

  registry.add("counter_list_inventory", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_inventory(context.database, context.session)));
  });
  registry.add("counter_create_inventory_item", {"input"},
               [](const CommandContext& context, InventoryItemInput input) -> Result<json::Json> {
                 return json::encode(TRY(create_inventory_item(context.database, context.session, input)));
               });
  registry.add("counter_adjust_inventory", {"input"},
               [](const CommandContext& context, StockAdjustment input) -> Result<json::Json> {
                 return json::encode(TRY(adjust_inventory(context.database, context.session, input)));
               });
  registry.add("counter_delete_inventory_item", {"itemId", "reason"},
               [](const CommandContext& context, std::string item_id, std::string reason) -> Result<void> {
                 return delete_inventory_item(context.database, context.session, item_id, reason);
               });

  registry.add("counter_list_expenses", {"filter"},
               [](const CommandContext& context, ExpenseFilter filter) -> Result<json::Json> {
                 return json::encode(TRY(list_expenses(context.database, context.session, filter)));
               });
  registry.add("counter_create_expense", {"input"},
               [](const CommandContext& context, ExpenseInput input) -> Result<json::Json> {
                 return json::encode(TRY(create_expense(context.database, context.session, input)));
               });
  registry.add("counter_delete_expense", {"expenseId", "reason"},
               [](const CommandContext& context, std::string expense_id, std::string reason) -> Result<void> {
                 return delete_expense(context.database, context.session, expense_id, reason);
               });
}

}  // namespace wexlo::office
