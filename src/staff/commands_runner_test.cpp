// The staff commands end to end through the headless runner, a separate process with its own configuration
// folder: set-up, staff creation, sign-in, the lock-out (also of wrong PINs sent at once), re-activation,
// role refusals, argument errors, and a restart that keeps the accounts, signs everybody out and applies a
// PIN reset file.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/json.h"
#include "support/command_runner.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace wexlo::staff {
namespace {

using json::Json;

constexpr std::string_view kLocked =
    "This account is locked for a few minutes after too many wrong PINs. Wait 5 minutes and try again.";

class Runner {
 public:
  explicit Runner(const std::filesystem::path& config) : process_(config) {}

  // Sends one command and waits for its answer line, parsed.
  Json call(std::string_view cmd, const Json& args = Json::object()) {
    const Json request = {{"cmd", cmd}, {"args", args}};
    std::optional<std::string> line = process_.request(json::write(request));
    if (!line) {
      ADD_FAILURE() << "no answer to " << cmd;
      return nullptr;
    }
    auto answer = json::read(*line, json::RepeatedKeys::kRefuse);
    if (!answer) {
      ADD_FAILURE() << "answer is not JSON: " << *line;
      return nullptr;
    }
    return *answer;
  }
  Json ok(std::string_view cmd, const Json& args = Json::object()) {
    Json answer = call(cmd, args);
    if (!answer.contains("ok")) {
      ADD_FAILURE() << cmd << " failed: " << json::write(answer);
      return nullptr;
    }
    return answer["ok"];
  }
  std::string error(std::string_view cmd, const Json& args = Json::object()) {
    Json answer = call(cmd, args);
    if (!answer.contains("error")) {
      ADD_FAILURE() << cmd << " did not fail: " << json::write(answer);
      return "";
    }
    return answer["error"].get<std::string>();
  }
  testing::CommandRunner& process() { return process_; }

 private:
  testing::CommandRunner process_;
};

TEST(StaffCommandsRunnerTest, SetUpSignInStaffAndLockOut) {
  testing::TempDir config;
  std::string admin_id;
  std::string staff_id;
  {
    Runner runner(config.path());
    EXPECT_EQ(runner.ok("counter_bootstrap")["setupRequired"], true);
    const Json admin = runner.ok("counter_setup_admin", {{"input", {{"fullName", "Asha"}, {"pin", "1357"}}}});
    admin_id = admin["id"].get<std::string>();
    EXPECT_EQ(json::write(admin),
              json::write(Json{{"id", admin_id}, {"fullName", "Asha"}, {"role", "admin"}, {"active", true}}));
    EXPECT_EQ(runner.error("counter_setup_admin", {{"input", {{"fullName", "Bela"}, {"pin", "2468"}}}}),
              "The local administrator is already configured.");

    staff_id = runner.ok("counter_create_staff", {{"input", {"Ravi", "2468"}}})["id"].get<std::string>();
    EXPECT_EQ(runner.ok("counter_list_staff").size(), 2u);

    // Five wrong PINs sent at once, before any answer is read: all are counted and the account locks.
    EXPECT_EQ(runner.ok("counter_lock"), nullptr);
    for (int i = 0; i < 5; ++i) {
      const Json request = {
          {"cmd", "counter_login"}, {"args", {{"userId", staff_id}, {"pin", "0000"}}}, {"id", i}};
      runner.process().send(json::write(request));
    }
    std::multiset<std::string> answers;
    std::set<int> ids;
    for (int i = 0; i < 5; ++i) {
      std::optional<std::string> line = runner.process().read_line();
      ASSERT_TRUE(line);
      Json answer = *json::read(*line, json::RepeatedKeys::kRefuse);
      answers.insert(answer.value("error", std::string("(no error)")));
      ids.insert(answer["id"].get<int>());
    }
    EXPECT_EQ(answers.count("Incorrect name or PIN."), 5u);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(runner.error("counter_login", {{"userId", staff_id}, {"pin", "2468"}}), kLocked);

    // The administrator re-activates the account, which lifts the lock.
    runner.ok("counter_login", {{"userId", admin_id}, {"pin", "1357"}});
    EXPECT_EQ(runner.ok("counter_set_staff_active", {{"userId", staff_id}, {"active", true}}), nullptr);
    const Json staff = runner.ok("counter_login", {{"userId", staff_id}, {"pin", "2468"}});
    EXPECT_EQ(staff["role"], "staff");
    EXPECT_EQ(runner.error("counter_list_staff"), "Administrator access is required.");
    EXPECT_EQ(runner.error("counter_reset_staff_pin", {{"userId", staff_id}, {"pin", "1111"}}),
              "Administrator access is required.");

    const Json bootstrap = runner.ok("counter_bootstrap");
    EXPECT_EQ(bootstrap["authenticated"], true);
    EXPECT_EQ(bootstrap["account"]["id"], staff_id);

    EXPECT_EQ(
        runner.error("counter_login", {{"userId", staff_id}, {"pin", 2468}}),
        "invalid args `pin` for command `counter_login`: invalid type: integer `2468`, expected a string");
    EXPECT_EQ(runner.error("counter_set_staff_active", {{"userId", staff_id}}),
              "invalid args `active` for command `counter_set_staff_active`: missing field `active`");
    EXPECT_EQ(runner.process().wait(), 0);
  }
  const std::filesystem::path folder = config.path() / "com.wexlo.counter";
  ASSERT_TRUE(std::filesystem::exists(folder / "laundry.db"));
  {
    // A restart keeps the accounts and signs everybody out; a PIN reset file left in the folder is applied on
    // the way and reported in the bootstrap reply.
    testing::write_file(folder / "reset-admin-pin.txt", "8642\n");
    Runner runner(config.path());
    const Json bootstrap = runner.ok("counter_bootstrap");
    EXPECT_EQ(bootstrap["setupRequired"], false);
    EXPECT_EQ(bootstrap["authenticated"], false);
    EXPECT_EQ(bootstrap["accounts"].size(), 2u);
    EXPECT_EQ(bootstrap["warning"], "The administrator PIN was reset from reset-admin-pin.txt.");
    EXPECT_FALSE(std::filesystem::exists(folder / "reset-admin-pin.txt"));
    EXPECT_EQ(runner.error("counter_list_staff"), "Log in before using the local counter.");
    EXPECT_EQ(runner.error("counter_login", {{"userId", admin_id}, {"pin", "1357"}}),
              "Incorrect name or PIN.");
    runner.ok("counter_login", {{"userId", admin_id}, {"pin", "8642"}});
    EXPECT_EQ(runner.ok("counter_reset_staff_pin", {{"userId", staff_id}, {"pin", "1111"}}), nullptr);
    EXPECT_EQ(runner.error("counter_login", {{"userId", staff_id}, {"pin", "2468"}}),
              "Incorrect name or PIN.");
    runner.ok("counter_login", {{"userId", staff_id}, {"pin", "1111"}});
  }
}

}  // namespace
}  // namespace wexlo::staff
