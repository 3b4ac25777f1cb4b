// The fixed table of the 75 commands, the check of every registration against it, and dispatch:
// `counter_lock` on the delivering thread, every other command as a task of its own on the runtime.
#include "commands/command_table.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <unordered_map>

#include "backup/commands.h"
#include "catalogue/commands.h"
#include "core/runtime.h"
#include "core/save_dialog.h"
#include "insights/commands.h"
#include "lifecycle/clear_all_orders.h"
#include "lifecycle/commands.h"
#include "office/commands.h"
#include "orders/bill_preview.h"
#include "orders/commands.h"
#include "payment_commands/commands.h"
#include "print_queue/commands.h"
#include "shop_settings/commands.h"
#include "staff/commands.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::commands {
namespace {

// Registrations are checked once against a static table and turned into a name-to-entry map, which
// dispatch then reads for each message. A dispatched name is looked up and the session generation
// is read; run then parses the arguments, calls the handler and turns its result or error into an
// answer. An immediate command goes through run before dispatch returns, while the others carry
// copies of the arguments and shared pointers into a runtime task. The map keys are views into the
// static table, so they do not depend on the lifetime of a registration. The registry has to be
// filled before make_command_table takes it over.
constexpr ArgKind T = ArgKind::kText;
constexpr ArgKind OT = ArgKind::kOptionalText;
constexpr ArgKind C = ArgKind::kCount;
constexpr ArgKind I = ArgKind::kInteger;
constexpr ArgKind F = ArgKind::kFlag;
constexpr ArgKind L = ArgKind::kTextList;
constexpr ArgKind R = ArgKind::kRecord;
constexpr ArgKind OR = ArgKind::kOptionalRecord;
// Says which context a handler has to accept: kBoth goes with CommandContext, kSession with
// SessionContext. A handler taking the other one is refused by check_registration.
constexpr StateUse kBoth = StateUse::kDatabaseAndSession;
constexpr StateUse kSession = StateUse::kSessionOnly;

// Built on first use and never changed afterwards, so pointers to its elements can be kept in the
// lookup map and in each Entry. The argument order within a row matters, because
// check_registration compares keys by position.
const std::vector<CommandDefinition>& definitions() {
  static const std::vector<CommandDefinition> table = {
      // Staff sessions and audit
      {"counter_bootstrap", 2, kBoth, {}},
      {"counter_setup_admin", 2, kBoth, {{"input", R}}},
      {"counter_login", 2, kBoth, {{"userId", T}, {"pin", T}}},
      {"counter_lock", 2, kSession, {}, /*immediate=*/true},
      {"counter_list_staff", 2, kBoth, {}},
      {"counter_create_staff", 2, kBoth, {{"input", R}}},
      {"counter_reset_staff_pin", 2, kBoth, {{"userId", T}, {"pin", T}}},
      {"counter_set_staff_active", 2, kBoth, {{"userId", T}, {"active", F}}},
      // Shop settings
      {"counter_get_shop_settings", 3, kBoth, {}},
      {"counter_save_shop_settings", 3, kBoth, {{"settings", R}}},
      // Catalogue, rate card and pricing
      {"counter_get_catalogue", 4, kBoth, {}},
      {"counter_save_rate_card", 4, kBoth, {{"changes", R}}},
      {"counter_quote_order", 4, kBoth, {{"input", R}}},
      {"counter_list_discounts", 4, kBoth, {}},
      {"counter_set_discount", 4, kBoth, {{"customerId", OT}, {"percentBp", I}, {"active", F}, {"label", T}}},
      // Print documents and layout
      {"counter_preview_draft_bill", 5, kBoth, {{"input", R}}},
      {"counter_preview_order_bill", 5, kBoth, {{"orderId", T}}},
      // Order entry
      {"counter_save_order", 6, kBoth, {{"input", R}}},
      {"counter_edit_order", 6, kBoth, {{"orderId", T}, {"input", R}}},
      // Payments
      {"counter_record_payment", 7, kBoth, {{"orderId", T}, {"input", R}}},
      {"counter_record_split_payment", 7, kBoth, {{"orderId", T}, {"input", R}}},
      {"counter_void_payment", 7, kBoth, {{"orderId", T}, {"paymentId", T}, {"reason", T}}},
      // Print job queue
      {"counter_dispatch_print_jobs", 8, kBoth, {{"orderId", T}}},
      {"counter_dispatch_print_job", 8, kBoth, {{"jobId", T}}},
      {"counter_retry_print_job", 8, kBoth, {{"jobId", T}, {"confirmUncertain", F}}},
      {"counter_reprint_output", 8, kBoth, {{"orderId", T}, {"kind", T}, {"pieceIds", L}, {"requestId", T}}},
      {"counter_list_print_jobs", 8, kBoth, {{"orderId", OT}}},
      {"counter_get_printer_profiles", 8, kBoth, {}},
      {"counter_set_printer_profiles", 8, kBoth, {{"profiles", R}}},
      {"counter_enumerate_printers", 8, kSession, {}},
      // Order lifecycle
      {"counter_get_order", 9, kBoth, {{"orderId", T}}},
      {"counter_search_orders", 9, kBoth, {{"query", T}, {"offset", C}, {"limit", C}, {"filter", OT}}},
      {"counter_order_queue_counts", 9, kBoth, {}},
      {"counter_search_customers", 9, kBoth, {{"query", T}}},
      {"counter_hand_over_items", 9, kBoth, {{"orderId", T}, {"itemIds", L}}},
      {"counter_update_order_status", 9, kBoth, {{"orderId", T}, {"status", T}}},
      {"counter_cancel_order", 9, kBoth, {{"orderId", T}, {"reason", T}}},
      {"counter_get_order_pieces", 9, kBoth, {{"orderId", T}}},
      {"counter_match_order_pieces", 9, kBoth, {{"orderId", T}, {"stage", T}, {"pieceIds", L}}},
      {"counter_collect_order",
       9,
       kBoth,
       {{"orderId", T}, {"pieceIds", L}, {"requestId", T}, {"payment", OR}}},
      {"counter_request_order_trash", 9, kBoth, {{"orderId", T}, {"reason", T}}},
      {"counter_list_trash_requests", 9, kBoth, {}},
      {"counter_dismiss_trash_request", 9, kBoth, {{"orderId", T}}},
      {"counter_trash_order", 9, kBoth, {{"orderId", T}}},
      {"counter_list_trashed_orders", 9, kBoth, {}},
      {"counter_restore_order", 9, kBoth, {{"orderId", T}}},
      {"counter_clear_all_orders", 9, kBoth, {{"confirmation", T}}},
      // Backup and restore
      {"counter_backup_settings", 10, kBoth, {}},
      {"counter_backup_now", 10, kBoth, {}},
      {"counter_set_backup_mirror", 10, kBoth, {{"directory", OT}}},
      {"counter_restore_backup", 10, kBoth, {{"sourcePath", T}}},
      // Back office
      {"counter_list_customers", 11, kBoth, {{"search", T}, {"offset", C}, {"limit", C}, {"filter", OR}}},
      {"counter_get_customer", 11, kBoth, {{"customerId", T}}},
      {"counter_create_customer", 11, kBoth, {{"input", R}}},
      {"counter_update_customer", 11, kBoth, {{"customerId", T}, {"input", R}}},
      {"counter_delete_customer", 11, kBoth, {{"customerId", T}, {"reason", T}}},
      {"counter_list_machines", 11, kBoth, {}},
      {"counter_create_machine", 11, kBoth, {{"input", R}}},
      {"counter_update_machine", 11, kBoth, {{"machineId", T}, {"input", R}}},
      {"counter_delete_machine", 11, kBoth, {{"machineId", T}, {"reason", T}}},
      {"counter_list_inventory", 11, kBoth, {}},
      {"counter_create_inventory_item", 11, kBoth, {{"input", R}}},
      {"counter_adjust_inventory", 11, kBoth, {{"input", R}}},
      {"counter_delete_inventory_item", 11, kBoth, {{"itemId", T}, {"reason", T}}},
      {"counter_list_expenses", 11, kBoth, {{"filter", R}}},
      {"counter_create_expense", 11, kBoth, {{"input", R}}},
      {"counter_delete_expense", 11, kBoth, {{"expenseId", T}, {"reason", T}}},
      // Insights and reports
      {"counter_dashboard_overview", 12, kBoth, {}},
      {"counter_sales_summary", 12, kBoth, {{"filter", R}}},
      {"counter_sales_series", 12, kBoth, {{"filter", R}, {"bucket", T}}},
      {"counter_sales_orders", 12, kBoth, {{"filter", R}, {"offset", C}, {"limit", C}}},
      {"counter_sales_transactions", 12, kBoth, {{"filter", R}, {"offset", C}, {"limit", C}}},
      {"counter_sales_staff_options", 12, kBoth, {}},
      {"counter_daily_report", 12, kBoth, {}},
      {"counter_export_daily_report_csv", 12, kBoth, {}},
  };
  return table;
}

// The names are 12 to 31 bytes long; any other length is unknown without a lookup.
constexpr std::size_t kShortestName = 12;
// The bounds come from `counter_lock`, 8 + 4 = 12 bytes, and `counter_export_daily_report_csv`, 8
// + 23 = 31 bytes. A new name outside them would still register, but dispatch would refuse it, so
// they have to move together with the table.
constexpr std::size_t kLongestName = 31;

// Returns null for a name outside the table; check_registration turns that into an exception. The
// index is built once and points into the static table, so the result stays valid after the call.
const CommandDefinition* find_definition(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandDefinition*> by_name = [] {
    std::unordered_map<std::string_view, const CommandDefinition*> map;
    for (const CommandDefinition& definition : definitions()) map.emplace(definition.name, &definition);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// Throws std::logic_error unless the registration agrees with its row. The null test has to come
// first, since everything below reads the definition.
void check_registration(const Registration& registration, const CommandDefinition* definition) {
  if (definition == nullptr)
    throw std::logic_error(fmt::format("{} is not a command of the table", registration.name));
  bool matches =
      registration.state == definition->state && registration.keys.size() == definition->args.size();
  // The size comparison above keeps keys[i] in range, and `matches` in the condition ends the loop
  // at the first difference. With `counter_login` registered as pin, userId, both sizes are 2 and
  // i = 0 already fails on pin against userId. A registration has to carry one kind for each key.
  for (std::size_t i = 0; matches && i < definition->args.size(); ++i) {
    matches =
        registration.keys[i] == definition->args[i].key && registration.kinds[i] == definition->args[i].kind;
  }
  if (!matches) {
    throw std::logic_error(fmt::format(
        "{} is registered with other arguments or shared state than the table gives it", definition->name));
  }
}

// Joins a row of the static table, which it does not own, with the registration that holds the
// handler. It is shared as const, so tasks on several workers can use one entry at the same time.
struct Entry {
  const CommandDefinition* definition;
  Registration registration;
};

// Nothing changes after construction, which is why dispatch can be const and read the map without
// a lock.
class RegisteredCommandTable final : public CommandTable {
 public:
  // Missing shared state is refused here because run dereferences the pointers without testing
  // them. Commands of the table that have no registration are accepted; dispatch later treats them
  // as unknown.
  RegisteredCommandTable(CommandRegistry registry, SharedState shared) : shared_(std::move(shared)) {
    if (!shared_.database || !shared_.session || !shared_.save_dialog || shared_.runtime == nullptr) {
      throw std::logic_error("the command table needs every shared state");
    }
    for (Registration& registration : registry.registrations()) {
      const CommandDefinition* definition = find_definition(registration.name);
      // Has to run before the definition is used below, as it is what rejects a null one.
      check_registration(registration, definition);
      const std::string_view name = definition->name;  // the table's own text outlives the map
      // The registration is moved into the Entry before emplace reports whether the name was new,
      // so the error below uses `name` and not the moved-from registration.
      if (!entries_.emplace(name, std::make_shared<const Entry>(Entry{definition, std::move(registration)}))
               .second) {
        throw std::logic_error(fmt::format("{} is registered twice", name));
      }
    }
  }

  bool dispatch(std::string_view name, std::string_view args_json, Responder respond) const override {
    if (name.size() < kShortestName || name.size() > kLongestName) return false;
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    // A reference of its own keeps the handler alive for the task even if the table is destroyed
    // first.
    std::shared_ptr<const Entry> entry = it->second;
    // Taken in the order the messages arrive, so a lock delivered after a sign-in is seen as later by it.
    const std::uint64_t generation = shared_.session->generation();
    // Running in place means the command has taken effect before the delivering thread can hand
    // over its next message.
    if (entry->definition->immediate) {
      respond(run(*entry, shared_, args_json, generation));
      return true;
    }
    // The task owns what it uses, so it may outlive the table.
    auto responder = std::make_shared<Responder>(std::move(respond));
    // args_json is a view of the caller's text, so the task needs a copy. The responder is held
    // through a shared pointer because the refusal path below still needs it after the task has
    // been moved away.
    auto task = [entry, shared = shared_, args = std::string(args_json), responder, generation] {
      (*responder)(run(*entry, shared, args, generation));
    };
    // When the runtime refuses the task, the answer is given here on the delivering thread, which
    // keeps the promise of exactly one answer.
    if (!shared_.runtime->spawn(std::move(task))) {
      (*responder)(fail(std::string("Wexlo is shutting down; the command was not run.")));
    }
    // Also true after a refused spawn: false would make the caller add its unknown-command error
    // to the answer already given.
    return true;
  }

 private:
  // Static, so a task can call it with its own copies when the table no longer exists. Each
  // failure inside the try block becomes an error answer.
  static Answer run(const Entry& entry, const SharedState& shared, std::string_view args_json,
                    std::uint64_t generation) {
    try {
      // Repeated keys are kept so that argument decoding can report them by name, as in "duplicate
      // field `userId`", instead of silently using one of the values.
      auto args = json::read(args_json, json::RepeatedKeys::kKeep);
      if (!args)
        return fail(fmt::format("invalid args for command `{}`: {}", entry.definition->name, args.error()));
      // The context refers to the shared objects and lives on this stack frame, so a handler may
      // use it only until it returns. The generation is the one read at dispatch, not the current
      // one.
      CommandContext context{{*shared.session, *shared.runtime, *shared.save_dialog, generation},
                             *shared.database};
      // Argument errors and the handler's own errors both come back through this result and are
      // passed on unchanged.
      auto result = entry.registration.run(context, *args);
      if (!result) return fail(std::move(result).error());
      // Writing stays inside the try block, so an exception thrown here is answered too.
      return json::write(*result);
    } catch (const std::exception& error) {
      // Without this catch an exception would skip the responder and leave the caller waiting.
      return fail(
          fmt::format("The command {} failed unexpectedly: {}", entry.definition->name, error.what()));
    } catch (...) {
      return fail(fmt::format("The command {} failed unexpectedly.", entry.definition->name));
    }
  }

  // Copied into each task. The copies share ownership of the database, session and dialog, but the
  // runtime stays a plain pointer.
  SharedState shared_;
  std::unordered_map<std::string_view, std::shared_ptr<const Entry>> entries_;
};

}  // namespace

namespace detail {

// With key `pin`, command `counter_login` and message "missing field `pin`" this gives "invalid
// args `pin` for command `counter_login`: missing field `pin`".
std::string argument_error(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

}  // namespace detail

// The span views the static table, so callers may keep it without owning anything.
std::span<const CommandDefinition> command_definitions() {
  return definitions();
}

// The order of the calls does not affect dispatch, which goes by name. A name added by two
// subsystems is noticed later, in make_command_table.
void register_all_commands(CommandRegistry& registry) {
  // One line per subsystem that is built; a subsystem's commands are served once its line is here.
  staff::register_commands(registry);
  shop_settings::register_commands(registry);
  catalogue::register_commands(registry);
  lifecycle::register_clear_all_orders(registry);
  lifecycle::register_commands(registry);
  backup::register_commands(registry);
  print_queue::register_commands(registry);
  orders::register_commands(registry);
  orders::register_bill_preview_commands(registry);
  payments::register_commands(registry);
  office::register_commands(registry);
  insights::register_commands(registry);
}

std::unique_ptr<CommandTable> make_command_table(CommandRegistry registry, SharedState shared) {
  return std::make_unique<RegisteredCommandTable>(std::move(registry), std::move(shared));
}

}  // namespace wexlo::commands
