// The shared fixture for command tests: a fresh database in a temporary folder, the database state opened,
// the command table built with every subsystem's commands, and (unless asked otherwise) the first
// administrator set up and signed in. Commands are called through the table with JSON in and JSON out,
// exactly as the interface calls them.
//
//   wexlo::testing::CounterFixture counter;                 // administrator "Asha Admin", PIN kAdminPin
//   json::Json staff = counter.create_staff("Ravi", "2468");
//   counter.sign_in(staff["id"].get<std::string>(), "2468");
//   EXPECT_EQ(counter.error("counter_list_staff"), "Administrator access is required.");
//   EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 2);
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "core/json.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/save_dialog.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "support/temp_dir.h"

namespace wexlo::testing {

inline constexpr std::string_view kAdminName = "Asha Admin";
inline constexpr std::string_view kAdminPin = "1357";

struct CounterFixtureOptions {
  bool set_up_admin = true;  // false: an empty database, nobody signed in
  // The save dialog the commands see; by default one that never chooses a file.
  std::shared_ptr<core::SaveDialog> save_dialog = nullptr;
};

class CounterFixture {
 public:
  explicit CounterFixture(CounterFixtureOptions options = {});
  CounterFixture(const CounterFixture&) = delete;
  CounterFixture& operator=(const CounterFixture&) = delete;
  // Lets running commands finish, closes the database and unpins the clock.
  ~CounterFixture();

  // Runs a command through the table and waits for its answer: the result's JSON text or the error sentence.
  commands::Answer call(std::string_view name, const json::Json& args = json::Json::object());
  // Sends a command through the table without waiting: its answer arrives in the future.
  std::future<commands::Answer> start(std::string_view name, const json::Json& args = json::Json::object());
  // The parsed result of a command that must succeed (a failure is recorded as a test failure and gives
  // null).
  json::Json ok(std::string_view name, const json::Json& args = json::Json::object());
  // The sentence of a command that must fail (a success is recorded as a test failure and gives "").
  std::string error(std::string_view name, const json::Json& args = json::Json::object());

  // counter_create_staff as whoever is signed in (normally the administrator); the new Account as JSON.
  json::Json create_staff(std::string_view full_name, std::string_view pin);
  // counter_login; the test fails when it is refused.
  void sign_in(std::string_view user_id, std::string_view pin);
  // Signs the fixture's administrator in again.
  void sign_in_admin();

  // Closes everything as the end of the program does and opens the same folder again as the next start does
  // (applying a staged restore); nobody is signed in afterwards.
  void restart();

  // The fixture's administrator (empty without set-up).
  const std::string& admin_id() const { return admin_id_; }

  // Direct database access for checks and for building rows the commands cannot make. Each call takes the one
  // connection and gives it back before returning, so it must not run inside a command.
  template <class... Params>
  void execute(std::string_view sql, const Params&... params);
  // The single value of the first row: an integer, or a text (nullopt for NULL or no row).
  template <class... Params>
  std::int64_t integer(std::string_view sql, const Params&... params);
  template <class... Params>
  std::optional<std::string> text(std::string_view sql, const Params&... params);

  storage::DatabaseState& state() { return *state_; }
  staff::CounterSession& session() { return *session_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path database_path() const { return dir_.path() / storage::kDatabaseFileName; }

 private:
  storage::PooledConnection lease();
  void open();

  TempDir dir_;
  std::shared_ptr<core::SaveDialog> save_dialog_;
  std::unique_ptr<core::Runtime> runtime_;
  std::shared_ptr<storage::DatabaseState> state_;
  std::shared_ptr<staff::CounterSession> session_;
  std::unique_ptr<commands::CommandTable> table_;
  std::string admin_id_;
};

// ---- templates ----

template <class... Params>
void CounterFixture::execute(std::string_view sql, const Params&... params) {
  storage::PooledConnection connection = lease();
  if (auto done = connection->execute(sql, params...); !done) {
    throw std::runtime_error("fixture SQL failed: " + done.error());
  }
}

template <class... Params>
std::int64_t CounterFixture::integer(std::string_view sql, const Params&... params) {
  storage::PooledConnection connection = lease();
  auto statement = connection->query(sql, params...);
  if (!statement) throw std::runtime_error("fixture SQL failed: " + statement.error());
  auto row = statement->step();
  if (!row || !*row || statement->column_type(0) != storage::ValueType::kInteger) {
    throw std::runtime_error("fixture SQL gave no integer: " + std::string(sql));
  }
  return statement->integer_at(0);
}

template <class... Params>
std::optional<std::string> CounterFixture::text(std::string_view sql, const Params&... params) {
  storage::PooledConnection connection = lease();
  auto statement = connection->query(sql, params...);
  if (!statement) throw std::runtime_error("fixture SQL failed: " + statement.error());
  auto row = statement->step();
  if (!row) throw std::runtime_error("fixture SQL failed: " + row.error());
  if (!*row || statement->column_type(0) == storage::ValueType::kNull) return std::nullopt;
  return statement->text_at(0);
}

}  // namespace wexlo::testing
