// The bootstrap reply in each state of the database and the session, with its notices.
#include "staff/bootstrap.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"
#include "support/files.h"

namespace wexlo::staff {
namespace {

using testing::CounterFixture;

// Drives the bootstrap command through a fixture and compares its JSON replies with expected ones
// built by hand. The states tested are no account yet, signed out, signed in, an account changed
// behind the session's back, pending notices, a staged restore and a database that can't be used.
// Where the order of keys matters, both sides are written out as text before they are compared.
// Each test, and each case with its own settings, gets its own database, so nothing carries over.
json::Json account_json(std::string_view id, std::string_view name, std::string_view role, bool active) {
  return {{"id", id}, {"fullName", name}, {"role", role}, {"active", active}};
}

TEST(BootstrapTest, EmptyDatabaseAsksForSetUp) {
  // Without the administrator the account table is empty, which is what turns setupRequired on.
  CounterFixture counter({.set_up_admin = false});
  EXPECT_EQ(json::write(counter.ok("counter_bootstrap")),
            R"({"setupRequired":true,"authenticated":false,"account":null,"accounts":[],"warning":null,)"
            R"("restorePending":false})");
}

TEST(BootstrapTest, SignedOutSignedInAndLockedAgain) {
  CounterFixture counter;
  const std::string sita = counter.create_staff("Sita", "1111")["id"].get<std::string>();
  const std::string bela = counter.create_staff("Bela", "2222")["id"].get<std::string>();
  // This account is deactivated next, and must then be missing from the list of those who may sign
  // in.
  const std::string gone = counter.create_staff("Amar", "3333")["id"].get<std::string>();
  counter.ok("counter_set_staff_active", {{"userId", gone}, {"active", false}});
  const json::Json admin = account_json(counter.admin_id(), testing::kAdminName, "admin", true);
  // The administrator comes first by role, then the staff by name: Bela precedes Sita although she
  // was created later.
  const json::Json accounts = json::Json::array(
      {admin, account_json(bela, "Bela", "staff", true), account_json(sita, "Sita", "staff", true)});

  counter.ok("counter_lock");
  json::Json expected = {{"setupRequired", false}, {"authenticated", false}, {"account", nullptr},
                         {"accounts", accounts},   {"warning", nullptr},     {"restorePending", false}};
  EXPECT_EQ(json::write(counter.ok("counter_bootstrap")), json::write(expected));

  counter.sign_in(sita, "1111");
  // Signing in changes these two values and nothing else in the reply; the list of accounts stays
  // the same.
  expected["authenticated"] = true;
  expected["account"] = account_json(sita, "Sita", "staff", true);
  EXPECT_EQ(json::write(counter.ok("counter_bootstrap")), json::write(expected));

  counter.ok("counter_lock");
  expected["authenticated"] = false;
  expected["account"] = nullptr;
  EXPECT_EQ(json::write(counter.ok("counter_bootstrap")), json::write(expected));
}

TEST(BootstrapTest, SignedInAccountAsTheDatabaseHasItNow) {
  CounterFixture counter;
  // Written straight to the table, so the session is not told and still names this administrator.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter.admin_id());
  json::Json reply = counter.ok("counter_bootstrap");
  // The account is still reported as signed in, now with active false, while the list, which takes
  // active rows alone, is empty.
  EXPECT_EQ(reply["authenticated"], true);
  EXPECT_EQ(json::write(reply["account"]),
            json::write(account_json(counter.admin_id(), testing::kAdminName, "admin", false)));
  EXPECT_EQ(reply["accounts"], json::Json::array());

  // An actor whose row does not exist counts as nobody.
  ASSERT_TRUE(counter.session().set({"no-such-account", "admin"}));
  reply = counter.ok("counter_bootstrap");
  EXPECT_EQ(reply["authenticated"], false);
  EXPECT_EQ(reply["account"], nullptr);
}

TEST(BootstrapTest, WarningJoinsTheStartUpWarningAndTheBackupNotice) {
  struct Case {
    std::optional<std::string> startup_warning;
    std::optional<std::string> backup_last_error;
    std::optional<std::string> expected;
  };
  // An empty stored error gives no notice, with or without a start-up warning. The text " spaced "
  // is inserted untrimmed, hence the two blanks after the colon and the one before the full stop.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"Restored from backup.", std::nullopt, "Restored from backup."},
      {"Restored from backup.", "", "Restored from backup."},
      {std::nullopt, "disk full",
       "The last automatic backup failed: disk full. Open Admin > Backups to check."},
      {std::nullopt, " spaced ",
       "The last automatic backup failed:  spaced . Open Admin > Backups to check."},
      {"Restored from backup.", "disk full",
       "Restored from backup. The last automatic backup failed: disk full. Open Admin > Backups to check."},
  };
  for (const Case& c : cases) {
    // A new database for each case, so that a warning or setting of an earlier one can't show up
    // in this reply.
    CounterFixture counter({.set_up_admin = false});
    if (c.startup_warning) counter.state().set_startup_warning(*c.startup_warning);
    if (c.backup_last_error) {
      counter.execute(
          "INSERT INTO app_settings(key,value,updated_at) VALUES('backup_last_error',?,CURRENT_TIMESTAMP)",
          *c.backup_last_error);
    }
    json::Json reply = counter.ok("counter_bootstrap");
    const json::Json expected = c.expected ? json::Json(*c.expected) : json::Json(nullptr);
    EXPECT_EQ(reply["warning"], expected)
        << c.startup_warning.value_or("-") << " / " << c.backup_last_error.value_or("-");
  }
}

TEST(BootstrapTest, RestorePendingByFlagOrByFile) {
  {
    CounterFixture counter;
    // Sets the flag alone, with no file in the folder, and checks that the rest of the reply is
    // still filled in.
    counter.state().restore_staged()->store(true);
    json::Json reply = counter.ok("counter_bootstrap");
    EXPECT_EQ(reply["restorePending"], true);
    EXPECT_EQ(reply["authenticated"], true);
    EXPECT_EQ(reply["accounts"].size(), 1u);
  }
  {
    CounterFixture counter;
    // The reverse case: the file is there and the flag was not set by the test. The content is a
    // single letter, so its presence is enough.
    testing::write_file(counter.folder() / storage::kPendingRestoreFileName, "x");
    EXPECT_EQ(counter.ok("counter_bootstrap")["restorePending"], true);
  }
}

TEST(BootstrapTest, UnusableDatabaseAnswersItsReason) {
  CounterFixture counter;
  // Opens the same file while the fixture still holds it. The object is created all the same, and
  // the reason comes out when bootstrap asks it for the reader pool.
  storage::DatabaseState second = storage::DatabaseState::open(counter.database_path());
  Result<Bootstrap> reply = bootstrap(second, counter.session());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Another Wexlo instance is using this database.");
}

TEST(JoinWarningsTest, JoinsWithOneBlankAndCountsEmptyTexts) {
  using O = std::optional<std::string>;
  struct Case {
    O first;
    O second;
    O expected;
  };
  // An empty first text is still joined, giving " b" with its leading blank, and on its own it is
  // returned as an empty text and not as nothing.
  const Case cases[] = {
      {O(), O(), O()},          {O("a"), O(), O("a")}, {O(), O("b"), O("b")}, {O("a"), O("b"), O("a b")},
      {O(""), O("b"), O(" b")}, {O(""), O(), O("")},
  };
  for (const Case& c : cases) EXPECT_EQ(join_warnings(c.first, c.second), c.expected);
}

}  // namespace
}  // namespace wexlo::staff
