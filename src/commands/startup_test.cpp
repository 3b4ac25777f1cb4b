// Start-up: where the database file lies, the set-up step's outcome for a usable and an unusable database,
// and the headless runner that tests drive the whole system through.
#include "commands/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/runtime.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/migrations.h"
#include "support/command_runner.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDatabasePath, UsesTheConfigurationFolderAndTheApplicationId) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    fs::path expected;
  };
  const Case cases[] = {
      {"/srv/config", "/home/asha", "/srv/config/com.wexlo.counter/laundry.db"},
      {"", "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
      {std::nullopt, "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
      // A relative XDG_CONFIG_HOME is not a configuration folder.
      {"relative/config", "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto path = app_database_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, c.expected);
  }
}

TEST(AppDatabasePath, CreatesNothing) {
  testing::TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
  ASSERT_TRUE(app_database_path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StartUp, WithoutALocationTheStateIsUnavailableWithTheSentence) {
  const std::string sentence = "Could not find the local database directory: no home folder";
  auto app = start_up(fail(sentence), ShellServices{});
  const storage::LocalDatabaseInfo info = app->database().info();
  EXPECT_EQ(info.path, "unavailable");
  EXPECT_EQ(info.error, sentence);
  EXPECT_EQ(info.startup_warning, std::nullopt);
  EXPECT_FALSE(app->commands().dispatch("counter_nope", "{}", [](Answer) {}));
}

TEST(StartUp, AFirstStartOpensAUsableDatabase) {
  testing::TempDir dir;
  const fs::path path = dir / "config" / kApplicationId / "laundry.db";
  auto app = start_up(path, ShellServices{});
  ASSERT_EQ(app->database().info().error, std::nullopt);
  EXPECT_EQ(app->database().path(), path);
  EXPECT_TRUE(fs::exists(path.parent_path() / "laundry.lock"));
  EXPECT_EQ(app->database().info().startup_warning, std::nullopt);
  // The runtime serves tasks once the set-up step is over.
  EXPECT_EQ(app->runtime().run_and_wait([] { return 1; }), 1);
}

TEST(StartUp, APinResetFileIsLeftAloneWhenTheDatabaseIsUnusable) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  {
    auto connection = storage::Connection::open(path, storage::OpenOptions{});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_script("PRAGMA user_version = 13;"));
  }
  std::ofstream(dir / "reset-admin-pin.txt") << "4321";
  auto app = start_up(path, ShellServices{});
  EXPECT_THAT(app->database().info().error.value_or(""), HasSubstr("unsupported schema version 13"));
  EXPECT_TRUE(fs::exists(dir / "reset-admin-pin.txt"));
  EXPECT_EQ(app->database().info().startup_warning, std::nullopt);
}

TEST(CommandRunner, AnswersUnknownCommandsAndBadLinesAndEchoesIds) {
  testing::TempDir dir;
  testing::CommandRunner runner(dir.path());
  EXPECT_EQ(runner.request(R"({"cmd":"counter_nope","args":{},"id":1})"),
            R"({"error":"Unknown command counter_nope.","id":1})");
  EXPECT_EQ(runner.request(R"({"cmd":"COUNTER_BOOTSTRAP","id":{"n":[1,"two"]}})"),
            R"({"error":"Unknown command COUNTER_BOOTSTRAP.","id":{"n":[1,"two"]}})");
  EXPECT_EQ(runner.request(R"({"cmd":"counter_nope"})"), R"({"error":"Unknown command counter_nope."})");
  auto bad = runner.request(R"({"args":{},"id":"x"})");
  ASSERT_TRUE(bad);
  EXPECT_THAT(*bad, StartsWith(R"({"error":"Invalid request line: )"));
  EXPECT_THAT(*bad, ::testing::EndsWith(R"(,"id":"x"})"));
  auto broken = runner.request("{not json");
  ASSERT_TRUE(broken);
  EXPECT_THAT(*broken, StartsWith(R"({"error":"Invalid request line: )"));
  EXPECT_EQ(runner.wait(), 0);
  // The runner ran the real start-up in its own configuration folder.
  EXPECT_TRUE(fs::exists(dir / kApplicationId / "laundry.db"));
  EXPECT_TRUE(fs::exists(dir / kApplicationId / "laundry.lock"));
}

TEST(CommandRunner, ExitsAtTheEndOfItsInput) {
  testing::TempDir dir;
  testing::CommandRunner runner(dir.path());
  runner.close_input();
  EXPECT_EQ(runner.read_line(), std::nullopt);
  EXPECT_EQ(runner.wait(), 0);
}

}  // namespace
}  // namespace wexlo::commands
