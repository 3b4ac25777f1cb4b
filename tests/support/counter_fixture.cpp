// The shared command-test fixture.
#include "support/counter_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "backup/restore_apply.h"
#include "core/clock.h"
#include "core/save_dialog.h"

namespace wexlo::testing {

// Runs commands against a real database in a temporary folder and turns their answers into JSON,
// error sentences or recorded test failures. open() builds the runtime, state and session before
// the command table, which is handed all three. ok() and error() go through call(), which blocks
// until the answer is there, while start() gives back a future. restart() and the destructor shut
// the runtime down first, then drop the table, then the state.
CounterFixture::CounterFixture(CounterFixtureOptions options)
    : save_dialog_(options.save_dialog ? options.save_dialog : std::make_shared<core::NoSaveDialog>()) {
  open();
  if (!state_->usable())
    throw std::runtime_error("fixture database unusable: " + std::string(state_->unusable_reason()));
  if (options.set_up_admin) {
    json::Json admin = ok("counter_setup_admin", {{"input", {{"fullName", kAdminName}, {"pin", kAdminPin}}}});
    // ok() has already recorded the failure, but without an id the fixture cannot go on, so this
    // stops the test.
    if (!admin.is_object()) throw std::runtime_error("fixture administrator set-up failed");
    admin_id_ = admin["id"].get<std::string>();
  }
}

// Opens the database as start-up does, with the restore apply, and builds the command table on it.
void CounterFixture::open() {
  runtime_ = std::make_unique<core::Runtime>();
  state_ = std::make_shared<storage::DatabaseState>(
      storage::DatabaseState::open(database_path(), backup::apply_pending_restore));
  // A new session on every open is what leaves nobody signed in after restart().
  session_ = std::make_shared<staff::CounterSession>();
  commands::CommandRegistry registry;
  commands::register_all_commands(registry);
  table_ =
      commands::make_command_table(std::move(registry), {state_, session_, save_dialog_, runtime_.get()});
}

void CounterFixture::restart() {
  // The table was given a bare pointer to the runtime, so it must be gone before open() replaces
  // runtime_. The state goes too, before the same database file is opened again.
  runtime_->shutdown();
  table_.reset();
  state_.reset();
  open();
}

CounterFixture::~CounterFixture() {
  runtime_->shutdown();
  table_.reset();
  state_.reset();
  core::set_now_for_testing(std::nullopt);
}

commands::Answer CounterFixture::call(std::string_view name, const json::Json& args) {
  std::promise<commands::Answer> answered;
  std::future<commands::Answer> answer = answered.get_future();
  const bool known = table_->dispatch(
      name, json::write(args), [&answered](commands::Answer reply) { answered.set_value(std::move(reply)); });
  // Nothing will fulfil the promise for an unknown name, so waiting on the future would hang.
  if (!known) return fail("unknown command " + std::string(name));
  return answer.get();
}

std::future<commands::Answer> CounterFixture::start(std::string_view name, const json::Json& args) {
  // start() returns before the answer comes, so the callback shares ownership of the promise; a
  // local one, as in call(), would be gone by then.
  auto answered = std::make_shared<std::promise<commands::Answer>>();
  std::future<commands::Answer> answer = answered->get_future();
  const bool known = table_->dispatch(
      name, json::write(args), [answered](commands::Answer reply) { answered->set_value(std::move(reply)); });
  // This relies on dispatch() not calling the reply for an unknown name, since setting a promise
  // twice throws.
  if (!known) answered->set_value(fail("unknown command " + std::string(name)));
  return answer;
}

json::Json CounterFixture::ok(std::string_view name, const json::Json& args) {
  commands::Answer answer = call(name, args);
  if (!answer) {
    ADD_FAILURE() << name << " failed: " << answer.error();
    return nullptr;
  }
  auto parsed = json::read(*answer, json::RepeatedKeys::kRefuse);
  if (!parsed) {
    ADD_FAILURE() << name << " answered text that is not JSON: " << *answer;
    return nullptr;
  }
  return *parsed;
}

std::string CounterFixture::error(std::string_view name, const json::Json& args) {
  commands::Answer answer = call(name, args);
  if (answer) {
    ADD_FAILURE() << name << " succeeded with " << *answer << " where it should fail";
    return "";
  }
  return answer.error();
}

json::Json CounterFixture::create_staff(std::string_view full_name, std::string_view pin) {
  return ok("counter_create_staff", {{"input", {{"fullName", full_name}, {"pin", pin}}}});
}

void CounterFixture::sign_in(std::string_view user_id, std::string_view pin) {
  // A refused login is recorded by ok() but does not stop the test.
  ok("counter_login", {{"userId", user_id}, {"pin", pin}});
}

void CounterFixture::sign_in_admin() {
  sign_in(admin_id_, kAdminPin);
}

storage::PooledConnection CounterFixture::lease() {
  auto pool = state_->writer_pool();
  // There is no empty connection to hand back, so both failures here throw instead of being
  // recorded.
  if (!pool) throw std::runtime_error("fixture database unusable: " + pool.error());
  auto connection = (*pool)->acquire();
  if (!connection) throw std::runtime_error("fixture could not take the connection: " + connection.error());
  return std::move(*connection);
}

}  // namespace wexlo::testing
