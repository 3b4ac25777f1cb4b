// Start-up: where the database file lies, the set-up step's outcome for a usable and an unusable database,
// the PIN reset file applied at start-up, and the headless runner that tests drive the whole system through.
#include "commands/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <set>

#include "core/runtime.h"
#include "staff/account.h"
#include "staff/pin_reset_file.h"
#include "staff/session.h"
#include "staff/sign_in.h"
#include "storage/database_state.h"
#include "storage/migrations.h"
#include "support/command_runner.h"
#include "support/files.h"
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
  // `name` is kept as a pointer, not copied, so it must outlive the object; the tests pass string
  // literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the change, because setenv and unsetenv may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the earlier value, or unsets the variable if it had none, so later tests in the same
  // process see the environment unchanged.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Nullopt means that the variable was not set, which differs from set but empty.
  std::optional<std::string> old_;
};

TEST(AppDatabasePath, UsesTheConfigurationFolderAndTheApplicationId) {
  // For both variables nullopt means unset and "" means set but empty; the first and third rows of
  // the table differ from the second in just this way.
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    fs::path expected;
  };
  // An absolute XDG_CONFIG_HOME wins over HOME. Empty, unset and relative values all fall back to
  // HOME, so "relative/config" with "/home/asha" gives a path under "/home/asha/.config". The
  // folders need not exist, as only the path is worked out.
  const Case cases[] = {
      {"/srv/config", "/home/asha", "/srv/config/com.wexlo.counter/laundry.db"},
      {"", "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
      {std::nullopt, "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
      // A relative XDG_CONFIG_HOME is not a configuration folder.
      {"relative/config", "/home/asha", "/home/asha/.config/com.wexlo.counter/laundry.db"},
  };
  for (const Case& c : cases) {
    // Constructed anew in each round and restored at its end, so no case sees the values of the
    // one before.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto path = app_database_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, c.expected);
  }
}

// The temporary folder is the configuration folder itself, so even a created application folder
// would make it non-empty.
TEST(AppDatabasePath, CreatesNothing) {
  testing::TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
  ASSERT_TRUE(app_database_path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Passes the failure that `app_database_path` would give straight to `start_up`, which still
// returns an app and keeps the sentence as the reason.
TEST(StartUp, WithoutALocationTheStateIsUnavailableWithTheSentence) {
  const std::string sentence = "Could not find the local database directory: no home folder";
  auto app = start_up(fail(sentence), ShellServices{});
  const storage::LocalDatabaseInfo info = app->database().info();
  EXPECT_EQ(info.path, "unavailable");
  EXPECT_EQ(info.error, sentence);
  EXPECT_EQ(info.startup_warning, std::nullopt);
  // False means that the table does not serve the name, so the empty callback has nothing to
  // receive.
  EXPECT_FALSE(app->commands().dispatch("counter_nope", "{}", [](Answer) {}));
}

TEST(StartUp, AFirstStartOpensAUsableDatabase) {
  testing::TempDir dir;
  // Neither "config" nor the application folder exists yet, so opening has to create them as well
  // as the file.
  const fs::path path = dir / "config" / kApplicationId / "laundry.db";
  auto app = start_up(path, ShellServices{});
  ASSERT_EQ(app->database().info().error, std::nullopt);
  EXPECT_EQ(app->database().path(), path);
  EXPECT_TRUE(fs::exists(path.parent_path() / "laundry.lock"));
  EXPECT_EQ(app->database().info().startup_warning, std::nullopt);
  // The runtime serves tasks once the set-up step is over.
  EXPECT_EQ(app->runtime().run_and_wait([] { return 1; }), 1);
}

// The PIN reset step runs only when `info().error` is empty, so a database that was refused must
// leave both the file and the warning untouched.
TEST(StartUp, APinResetFileIsLeftAloneWhenTheDatabaseIsUnusable) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  {
    // The inner scope closes this connection before `start_up` opens the same file.
    auto connection = storage::Connection::open(path, storage::OpenOptions{});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute_script("PRAGMA user_version = 13;"));
  }
  testing::write_file(dir / "reset-admin-pin.txt", "4321");
  auto app = start_up(path, ShellServices{});
  EXPECT_THAT(app->database().info().error.value_or(""), HasSubstr("unsupported schema version 13"));
  EXPECT_TRUE(fs::exists(dir / "reset-admin-pin.txt"));
  EXPECT_EQ(app->database().info().startup_warning, std::nullopt);
}

// Turns the callback form of `dispatch` into a plain call: the callback fills the promise and
// `get()` blocks until then. Use it only with names that the table serves.
Answer call(const App& app, std::string_view name, std::string_view args) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  EXPECT_TRUE(app.commands().dispatch(name, args, [&promise](Answer answer) { promise.set_value(answer); }));
  return future.get();
}

TEST(StartUp, APinResetFileOnAUsableDatabaseBecomesTheStartupWarning) {
  testing::TempDir dir;
  const fs::path path = dir / "laundry.db";
  {
    // The inner scope destroys this first app, and with it the hold on the database, before the
    // same path is started again below.
    auto app = start_up(path, ShellServices{});
    auto admin = call(*app, "counter_setup_admin", R"({"input":{"fullName":"Asha","pin":"1234"}})");
    ASSERT_TRUE(admin) << admin.error();
  }
  // Written between the two starts, because the file is looked for only during the set-up step.
  testing::write_file(dir / "reset-admin-pin.txt", "4321");
  auto app = start_up(path, ShellServices{});
  ASSERT_EQ(app->database().info().error, std::nullopt);
  const std::optional<std::string> warning = app->database().info().startup_warning;
  ASSERT_TRUE(warning.has_value());
  EXPECT_FALSE(warning->empty());
  EXPECT_FALSE(fs::exists(dir / "reset-admin-pin.txt"));
  auto bootstrap = call(*app, "counter_bootstrap", "{}");
  ASSERT_TRUE(bootstrap) << bootstrap.error();
  EXPECT_THAT(*bootstrap, HasSubstr(*warning));
  // Nobody is signed in after a start.
  EXPECT_THAT(*bootstrap, HasSubstr(R"("authenticated":false)"));
}

// The id is echoed as the JSON value it was, nested or not, and is left out when the request has
// none. Names are matched with their case, so COUNTER_BOOTSTRAP is unknown.
TEST(CommandRunner, AnswersUnknownCommandsAndBadLinesAndEchoesIds) {
  testing::TempDir dir;
  testing::CommandRunner runner(dir.path());
  EXPECT_EQ(runner.request(R"({"cmd":"counter_nope","args":{},"id":1})"),
            R"({"error":"Unknown command counter_nope.","id":1})");
  EXPECT_EQ(runner.request(R"({"cmd":"COUNTER_BOOTSTRAP","id":{"n":[1,"two"]}})"),
            R"({"error":"Unknown command COUNTER_BOOTSTRAP.","id":{"n":[1,"two"]}})");
  EXPECT_EQ(runner.request(R"({"cmd":"counter_nope"})"), R"({"error":"Unknown command counter_nope."})");
  // The line is valid JSON without "cmd", so its id can still be read and echoed; the next line
  // does not parse at all.
  auto bad = runner.request(R"({"args":{},"id":"x"})");
  ASSERT_TRUE(bad);
  EXPECT_THAT(*bad, StartsWith(R"({"error":"Invalid request line: )"));
  EXPECT_THAT(*bad, ::testing::EndsWith(R"(,"id":"x"})"));
  auto broken = runner.request("{not json");
  ASSERT_TRUE(broken);
  EXPECT_THAT(*broken, StartsWith(R"({"error":"Invalid request line: )"));
  // Refused requests do not count as a failure of the runner: it still exits with 0.
  EXPECT_EQ(runner.wait(), 0);
  // The runner ran the real start-up in its own configuration folder.
  EXPECT_TRUE(fs::exists(dir / kApplicationId / "laundry.db"));
  EXPECT_TRUE(fs::exists(dir / kApplicationId / "laundry.lock"));
}

TEST(CommandRunner, ASecondInstanceOnTheSameFolderIsRefusedAndTouchesNothing) {
  testing::TempDir dir;
  testing::CommandRunner first(dir.path());
  auto setup =
      first.request(R"({"cmd":"counter_setup_admin","args":{"input":{"fullName":"Asha","pin":"1234"}}})");
  ASSERT_TRUE(setup);
  ASSERT_THAT(*setup, StartsWith(R"({"ok":{)")) << *setup;
  const fs::path folder = dir / kApplicationId;
  fs::create_directories(folder / "backups");
  // These two files are the evidence: a start that got hold of the database could clear away the
  // unfinished copy or apply the PIN reset, so both must still be there at the end.
  testing::write_file(folder / "backups" / "laundry-1-2-3.db.partial", "being written");
  testing::write_file(folder / "reset-admin-pin.txt", "9876");

  // Started while `first` is still running and holding the folder's instance lock.
  testing::CommandRunner second(dir.path());
  EXPECT_EQ(second.request(R"({"cmd":"counter_bootstrap","id":2})"),
            R"({"error":"Another Wexlo instance is using this database.","id":2})");
  // Locking needs only the session, so it succeeds even though this instance has no usable
  // database.
  EXPECT_EQ(second.request(R"({"cmd":"counter_lock","id":3})"), R"({"ok":null,"id":3})");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_TRUE(fs::exists(folder / "backups" / "laundry-1-2-3.db.partial"));
  EXPECT_TRUE(fs::exists(folder / "reset-admin-pin.txt"));

  // The first instance goes on serving.
  auto bootstrap = first.request(R"({"cmd":"counter_bootstrap"})");
  ASSERT_TRUE(bootstrap);
  // Still signed in from the set-up above: neither the second instance nor its `counter_lock`
  // reaches the session of the first.
  EXPECT_THAT(*bootstrap, HasSubstr(R"("authenticated":true)"));
  EXPECT_EQ(first.wait(), 0);
}

TEST(CommandRunner, WhenThePreUpgradeSnapshotFailsEveryCommandAnswersWhy) {
  testing::TempDir dir;
  const fs::path folder = dir / kApplicationId;
  fs::create_directories(folder);
  // An older schema version makes the start upgrade the file, and the upgrade needs a copy first.
  ASSERT_TRUE(testing::make_database_at_version(folder / "laundry.db", 7));
  // A plain file with the folder's name makes creating the directory fail, even for a user who may
  // write everywhere.
  testing::write_file(folder / "backups", "a file where the backup folder belongs");

  testing::CommandRunner runner(dir.path());
  // Only the beginning and the end of the sentence are compared; the cause between them comes from
  // the system and can vary.
  const std::string expected_start =
      R"({"error":"The database could not be safely copied before upgrading, so it was left unchanged: )"
      "Could not create the backup directory: ";
  // The login names a user that does not exist, yet the answer is the same: the state of the
  // database is reported before the arguments matter.
  for (const char* request :
       {R"({"cmd":"counter_bootstrap"})", R"({"cmd":"counter_login","args":{"userId":"x","pin":"1234"}})",
        R"({"cmd":"counter_setup_admin","args":{"input":{"fullName":"Asha","pin":"1234"}}})"}) {
    auto answer = runner.request(request);
    ASSERT_TRUE(answer) << request;
    EXPECT_THAT(*answer, StartsWith(expected_start)) << request;
    EXPECT_THAT(*answer,
                HasSubstr(" Free some disk space or check that the backups folder is writable, then open "
                          "the program again."))
        << request;
  }
  EXPECT_EQ(runner.wait(), 0);
  // Opened after the runner has exited. Version 7 shows that no migration ran on the file that
  // could not be copied.
  auto connection = testing::open_database(folder / "laundry.db");
  ASSERT_TRUE(connection);
  EXPECT_EQ(testing::read_user_version(*connection), 7);
}

TEST(CommandRunner, AStagedRestoreIsSettledBeforeTheFirstCommand) {
  testing::TempDir dir;
  const fs::path folder = dir / kApplicationId;
  fs::create_directories(folder);
  // Already at the latest version, so no upgrade plays a part and the warning can come only from
  // the staged file.
  ASSERT_TRUE(testing::make_database_at_version(folder / "laundry.db", storage::kLatestSchemaVersion));
  testing::write_file(folder / "laundry.restore.pending.db", "staged");
  testing::CommandRunner runner(dir.path());
  auto answer = runner.request(R"({"cmd":"counter_bootstrap"})");
  ASSERT_TRUE(answer);
  // A staged file that is no database is set aside; the current database opens with the warning.
  EXPECT_THAT(*answer,
              HasSubstr(R"("warning":"The staged database restore failed validation and was preserved at )"));
  // The staged file is out of the way after one attempt, so it is neither pending now nor tried
  // again at the next start.
  EXPECT_THAT(*answer, HasSubstr(R"("restorePending":false)"));
  EXPECT_EQ(runner.wait(), 0);
  EXPECT_FALSE(fs::exists(folder / "laundry.restore.pending.db"));
}

// Sends all requests without waiting for an answer, then ends the input; the runner must still
// finish and answer what it has taken in.
TEST(CommandRunner, CommandsRunConcurrentlyAndEveryAnswerArrivesBeforeExit) {
  testing::TempDir dir;
  testing::CommandRunner runner(dir.path());
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i)
    runner.send(R"({"cmd":"counter_bootstrap","id":)" + std::to_string(i) + "}");
  // Closed before the first read, so the answers have to come through although the input has
  // already ended.
  runner.close_input();
  std::set<std::string> ids;
  for (int i = 0; i < kRequests; ++i) {
    auto line = runner.read_line();
    ASSERT_TRUE(line) << "answer " << i;
    EXPECT_THAT(*line, StartsWith(R"({"ok":{"setupRequired":true,)"));
    // The id is the last member, so the text after the last colon identifies the answer: a line
    // ending in `"id":7}` gives `7}`. A set is used because the answers may come in any order.
    ids.insert(line->substr(line->rfind(":") + 1));
  }
  // Twenty lines with twenty different ids mean that no request was lost or answered twice.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRequests));
  // Nullopt stands for the end of the output, so there is no further line.
  EXPECT_EQ(runner.read_line(), std::nullopt);
  EXPECT_EQ(runner.wait(), 0);
}

TEST(CommandRunner, ExitsAtTheEndOfItsInput) {
  testing::TempDir dir;
  testing::CommandRunner runner(dir.path());
  runner.close_input();
  EXPECT_EQ(runner.read_line(), std::nullopt);
  EXPECT_EQ(runner.wait(), 0);
}

// Start-up applies the file once the database is open and makes its sentence the start-up warning; with the
// database unusable the file is left alone.
TEST(PinResetStartUpTest, AppliedAtStartUpOnlyOnAUsableDatabase) {
  // Starts twice on the same files: first with the database held by someone else, then free. Only
  // the second start may use up the reset file.
  testing::TempDir dir;
  const std::filesystem::path database = dir / storage::kDatabaseFileName;
  const std::filesystem::path file = dir / staff::kPinResetFileName;
  std::string admin_id;
  {
    // Opened directly, without `start_up`, just to create the administrator. The scope ends it, so
    // that the instance lock below can be taken.
    storage::DatabaseState state = storage::DatabaseState::open(database);
    staff::CounterSession session;
    Result<staff::Account> admin = staff::setup_admin(state, session, {"Asha", "1357"});
    ASSERT_TRUE(admin) << admin.error();
    admin_id = admin->id;
  }
  // The line break is not part of the PIN: the login at the end succeeds with "97531" alone.
  testing::write_file(file, "97531\n");

  {
    // Another holder of the instance lock makes the database unusable.
    auto lock = storage::acquire_instance_lock(database);
    ASSERT_TRUE(lock) << lock.error();
    // Declared after `lock`, so it is destroyed first and the lock is held for the whole life of
    // this app.
    auto app = start_up(database, {});
    EXPECT_TRUE(app->database().info().error);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // Both the lock and the first app are gone by now, so this start gets a usable database and
  // finds the file still waiting.
  auto app = start_up(database, {});
  ASSERT_FALSE(app->database().info().error) << *app->database().info().error;
  EXPECT_EQ(app->database().info().startup_warning,
            "The administrator PIN was reset from reset-admin-pin.txt.");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Signs in with the id from before the reset, which shows that the existing account got the new
  // PIN.
  EXPECT_TRUE(staff::login(app->database(), app->session(), admin_id, "97531"));
}

}  // namespace
}  // namespace wexlo::commands
