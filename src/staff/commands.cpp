// The staff commands: bootstrap, set-up, sign-in, locking the counter and the four staff administration
// commands.
#include "staff/commands.h"

#include "staff/account.h"
#include "staff/bootstrap.h"
#include "staff/session.h"
#include "staff/sign_in.h"
#include "staff/staff_admin.h"

namespace wexlo::staff {

using commands::CommandContext;
using commands::SessionContext;

// Connects the eight staff command names to the functions that do the work. Each handler unpacks
// its context and arguments, calls one function and turns the result into the answer, while TRY
// hands a failure back as the command's error. No handler checks who is signed in; the session
// goes along to the called function.
void register_commands(commands::CommandRegistry& registry) {
  registry.add("counter_bootstrap", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(bootstrap(context.database, context.session)));
  });
  registry.add("counter_setup_admin", {"input"},
               [](const CommandContext& context, AccountInput input) -> Result<json::Json> {
                 return json::encode(
                     TRY(setup_admin(context.database, context.session, input, context.session_generation)));
               });
  // The names are matched to the lambda's parameters after the context, in the same order. Both
  // are strings here, so swapping them would still compile and would pass the PIN as the user id.
  registry.add("counter_login", {"userId", "pin"},
               [](const CommandContext& context, std::string user_id, std::string pin) -> Result<json::Json> {
                 return json::encode(
                     TRY(login(context.database, context.session, user_id, pin, context.session_generation)));
               });
  // Takes the session context alone, as locking needs no database. An empty result is answered as
  // null.
  registry.add("counter_lock", [](const SessionContext& context) -> Result<void> {
    context.session.lock();
    return {};
  });
  registry.add("counter_list_staff", [](const CommandContext& context) -> Result<json::Json> {
    return json::encode(TRY(list_staff(context.database, context.session)));
  });
  registry.add("counter_create_staff", {"input"},
               [](const CommandContext& context, AccountInput input) -> Result<json::Json> {
                 return json::encode(TRY(create_staff(context.database, context.session, input)));
               });
  // There is no value to encode, so the function's Result<void> is returned unchanged, errors
  // included.
  registry.add("counter_reset_staff_pin", {"userId", "pin"},
               [](const CommandContext& context, std::string user_id, std::string pin) -> Result<void> {
                 return reset_staff_pin(context.database, context.session, user_id, pin);
               });
  registry.add("counter_set_staff_active", {"userId", "active"},
               [](const CommandContext& context, std::string user_id, bool active) -> Result<void> {
                 return set_staff_active(context.database, context.session, user_id, active);
               });
}

}  // namespace wexlo::staff
