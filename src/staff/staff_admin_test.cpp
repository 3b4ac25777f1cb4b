// Staff administration through the command table: the list and its order, creating accounts with their mirror
// and audit rows, deactivating and re-activating, PIN resets, and the refusals in their order.
#include "staff/staff_admin.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/time.h"
#include "staff/account.h"
#include "support/counter_fixture.h"

namespace wexlo::staff {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;

// The pinned clock and its RFC 3339 text name the same instant, 09:00 UTC, and have to be changed
// together.
const core::Instant kStart = date::sys_days{date::year{2026} / 2 / 1} + 9h;
constexpr std::string_view kNow = "2026-02-01T09:00:00+00:00";

struct StaffAdminTest : ::testing::Test {
  // Members are constructed before this body runs, so the clock is pinned after the counter
  // fixture has been set up and before the test body starts.
  StaffAdminTest() { core::set_now_for_testing(kStart); }

  std::string create(std::string_view name, std::string_view pin) {
    return counter.create_staff(name, pin)["id"].get<std::string>();
  }
  // Gives activity, wrong-PIN count, lock and update time as one string, for example "1|0|-|" and
  // the time. The ifnull is needed because joining a NULL with || would make the whole text NULL.
  // The id must exist, since the result is dereferenced unchecked.
  std::string account_row(const std::string& id) {
    return *counter.text(
        "SELECT active||'|'||failed_attempts||'|'||ifnull(locked_until,'-')||'|'||updated_at FROM "
        "counter_accounts "
        "WHERE id=?",
        id);
  }
  // Joins the entries with ';', each as actor, action, entity type, entity id, details and time.
  // Entries with the action 'created' are left out, so the expected strings hold only what staff
  // administration wrote. No entries gives an empty string.
  std::string audit_rows() {
    return counter
        .text(
            "SELECT ifnull(group_concat(actor_id||' '||action||' '||entity_type||' '||entity_id||' "
            "'||details_json||"
            "' '||created_at, ';'),'') FROM (SELECT * FROM counter_audit WHERE action<>'created' ORDER BY "
            "rowid)")
        .value_or("");
  }

  CounterFixture counter;
};

TEST_F(StaffAdminTest, ListHasEveryAccountByRoleThenByteOrderOfName) {
  // Created in an order that differs from the expected one, with mixed case on purpose: 'B' is
  // byte 66, 'a' 97 and 'z' 122, so Bela comes before amit. A sort that ignored case would put
  // amit first.
  const std::string zoya = create("zoya", "1111");
  const std::string bela = create("Bela", "2222");
  const std::string amit = create("amit", "3333");
  // An inactive account must still be listed, in its normal place.
  counter.ok("counter_set_staff_active", {{"userId", bela}, {"active", false}});
  json::Json list = counter.ok("counter_list_staff");
  const json::Json expected = json::Json::array({
      {{"id", counter.admin_id()}, {"fullName", testing::kAdminName}, {"role", "admin"}, {"active", true}},
      {{"id", bela}, {"fullName", "Bela"}, {"role", "staff"}, {"active", false}},
      {{"id", amit}, {"fullName", "amit"}, {"role", "staff"}, {"active", true}},
      {{"id", zoya}, {"fullName", "zoya"}, {"role", "staff"}, {"active", true}},
  });
  EXPECT_EQ(json::write(list), json::write(expected));
}

TEST_F(StaffAdminTest, CreateWritesTheAccountItsMirrorAndOneAuditRow) {
  // Spaces in front and a tab behind show that the stored and the returned name are both trimmed.
  json::Json account = counter.create_staff("  Ravi Kumar\t", "2468");
  const std::string id = account["id"].get<std::string>();
  EXPECT_EQ(
      json::write(account),
      json::write(json::Json{{"id", id}, {"fullName", "Ravi Kumar"}, {"role", "staff"}, {"active", true}}));
  // The insert names neither failed_attempts nor locked_until, so the 0 and the '-' at the end
  // come from the table's defaults.
  EXPECT_EQ(counter.text("SELECT full_name||'|'||role||'|'||active||'|'||created_at||'|'||updated_at||'|'||"
                         "failed_attempts||'|'||ifnull(locked_until,'-') FROM counter_accounts WHERE id=?",
                         id),
            "Ravi Kumar|staff|1|" + std::string(kNow) + "|" + std::string(kNow) + "|0|-");
  // The salt is generated during creation, so it is read back and the hash is worked out again
  // from the PIN.
  const std::string salt = *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", id);
  EXPECT_EQ(counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", id), hash_pin("2468", salt));

  EXPECT_EQ(
      counter.text(
          "SELECT full_name||'|'||role||'|'||created_at||'|'||updated_at FROM local_users WHERE id=?", id),
      "Ravi Kumar|admin|" + std::string(kNow) + "|" + std::string(kNow));
  // Neither hash function turns the PIN and the mirror's salt into the stored mirror hash, so the
  // PIN does not fit that row under either scheme.
  const std::string mirror_salt = *counter.text("SELECT pin_salt FROM local_users WHERE id=?", id);
  const std::string mirror_hash = *counter.text("SELECT pin_hash FROM local_users WHERE id=?", id);
  EXPECT_NE(mirror_hash, hash_pin("2468", mirror_salt));
  EXPECT_NE(mirror_hash, legacy_hash("2468", mirror_salt));

  EXPECT_EQ(audit_rows(), counter.admin_id() + " staff_created account " + id + " {} " + std::string(kNow));

  // The new account signs in with its PIN; a second account of the same name gets its own id.
  const std::string twin = create("Ravi Kumar", "1111");
  EXPECT_NE(twin, id);
  counter.sign_in(id, "2468");
}

TEST_F(StaffAdminTest, DeactivateKeepsTheLockAndReactivateClearsIt) {
  const std::string id = create("Ravi", "2468");
  // Sets the lock directly rather than through failed logins, which gives exact values to compare:
  // three failures and a lock until 09:05.
  counter.execute(
      "UPDATE counter_accounts SET failed_attempts=3,locked_until='2026-02-01T09:05:00+00:00' WHERE id=?",
      id);
  // Ten seconds on, an update time can be told from the creation time, yet the lock still has
  // almost five minutes to run. The sign-in at the end therefore succeeds because the lock was
  // cleared, not because it ran out.
  core::set_now_for_testing(kStart + 10s);
  const std::string later = "2026-02-01T09:00:10+00:00";

  EXPECT_EQ(counter.ok("counter_set_staff_active", {{"userId", id}, {"active", false}}), nullptr);
  // Only the activity and the update time have changed; the count of 3 and the lock are still
  // there.
  EXPECT_EQ(account_row(id), "0|3|2026-02-01T09:05:00+00:00|" + later);
  // The PIN is right and the lock is still running, so this also shows that inactivity is reported
  // ahead of the lock.
  EXPECT_EQ(counter.error("counter_login", {{"userId", id}, {"pin", "2468"}}), "This account is inactive.");
  // Deactivating again still succeeds and still leaves a row.
  EXPECT_EQ(counter.ok("counter_set_staff_active", {{"userId", id}, {"active", false}}), nullptr);

  EXPECT_EQ(counter.ok("counter_set_staff_active", {{"userId", id}, {"active", true}}), nullptr);
  // Activating sets the count to 0 and the lock to NULL in the same update.
  EXPECT_EQ(account_row(id), "1|0|-|" + later);
  const std::string admin = counter.admin_id();
  // Four entries: the creation at 09:00:00, then two deactivations and one activation at 09:00:10.
  // Both directions are recorded as staff_updated with empty details.
  EXPECT_EQ(audit_rows(), admin + " staff_created account " + id + " {} " + std::string(kNow) + ";" + admin +
                              " staff_updated account " + id + " {} " + later + ";" + admin +
                              " staff_updated account " + id + " {} " + later + ";" + admin +
                              " staff_updated account " + id + " {} " + later);
  counter.sign_in(id, "2468");  // the lock is gone
}

TEST_F(StaffAdminTest, PinResetLiftsTheLockAndKeepsTheActivity) {
  const std::string locked = create("Ravi", "2468");
  const std::string inactive = create("Sita", "1111");
  // A lock with a count of 0 shows that the reset clears the lock itself and not just the count.
  counter.execute(
      "UPDATE counter_accounts SET failed_attempts=0,locked_until='2026-02-01T09:05:00+00:00' WHERE id=?",
      locked);
  counter.ok("counter_set_staff_active", {{"userId", inactive}, {"active", false}});

  EXPECT_EQ(counter.ok("counter_reset_staff_pin", {{"userId", locked}, {"pin", "97531"}}), nullptr);
  // The clock has not moved in this test, so the update time equals the creation time.
  EXPECT_EQ(account_row(locked), "1|0|-|" + std::string(kNow));
  EXPECT_EQ(counter.ok("counter_reset_staff_pin", {{"userId", inactive}, {"pin", "8642"}}), nullptr);
  // The leading 0 is the point here: a new PIN does not activate the account.
  EXPECT_EQ(account_row(inactive), "0|0|-|" + std::string(kNow));
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='pin_reset' AND entity_type='account' "
                      "AND actor_id=? AND details_json='{}'",
                      counter.admin_id()),
      2);

  // The mirror row is not touched by a PIN reset.
  const std::string mirror_before =
      *counter.text("SELECT pin_hash||updated_at FROM local_users WHERE id=?", locked);
  // The old PIN stops working at once, and the answer is the general one for a wrong name or PIN,
  // not one about a lock.
  EXPECT_EQ(counter.error("counter_login", {{"userId", locked}, {"pin", "2468"}}), "Incorrect name or PIN.");
  counter.sign_in(locked, "97531");
  EXPECT_EQ(counter.text("SELECT pin_hash||updated_at FROM local_users WHERE id=?", locked), mirror_before);
}

TEST_F(StaffAdminTest, RefusalsInTheirOrderChangeNothing) {
  const std::string staff = create("Ravi", "2468");
  // A second administrator, not the one signed in, gets past the own-account check and reaches the
  // role lookup. It is inserted directly because create_staff only makes staff accounts.
  const std::string other_admin = "22222222-3333-4444-8555-666666666666";
  counter.execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES(?,'Other Admin','h','s','admin',1,'t','t')",
      other_admin);
  const std::string admin = counter.admin_id();
  // Both snapshots are taken after the setup, so any difference at the end comes from a refused
  // command.
  const std::string before = audit_rows();
  const std::string row_before = account_row(staff);

  struct Case {
    std::string_view command;
    json::Json args;
    std::string_view expected;
  };
  // Some cases pin down the order: the signed-in administrator with the PIN "12" gets the
  // own-account sentence, so that check precedes the PIN rule. "12a4" has an allowed length but
  // contains a letter, "123" is one digit short, and the full-width digits show that only ASCII
  // digits count. The name of 101 characters is over the limit.
  const Case cases[] = {
      {"counter_set_staff_active",
       {{"userId", admin}, {"active", false}},
       "The current administrator cannot deactivate or reset their own account."},
      {"counter_reset_staff_pin",
       {{"userId", admin}, {"pin", "12"}},
       "The current administrator cannot deactivate or reset their own account."},
      {"counter_set_staff_active", {{"userId", other_admin}, {"active", false}}, "Staff account not found."},
      {"counter_reset_staff_pin", {{"userId", other_admin}, {"pin", "1234"}}, "Staff account not found."},
      {"counter_set_staff_active", {{"userId", "no-such-id"}, {"active", true}}, "Staff account not found."},
      {"counter_reset_staff_pin", {{"userId", staff}, {"pin", "12a4"}}, "PIN must contain 4 to 8 digits."},
      {"counter_reset_staff_pin", {{"userId", staff}, {"pin", "123"}}, "PIN must contain 4 to 8 digits."},
      {"counter_create_staff",
       {{"input", {{"fullName", std::string(101, 'x')}, {"pin", "1234"}}}},
       "Enter a staff name under 100 characters."},
      {"counter_create_staff",
       {{"input", {{"fullName", "Ravi"}, {"pin", "１２３４"}}}},
       "PIN must contain 4 to 8 digits."},
  };
  // All cases run against one database, so each relies on the earlier refusals having changed
  // nothing. The streamed command and arguments identify a failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(counter.error(c.command, c.args), c.expected) << c.command << " " << json::write(c.args);
  }
  EXPECT_EQ(audit_rows(), before);
  EXPECT_EQ(account_row(staff), row_before);
  // The three are the fixture's administrator, Ravi and the second administrator.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 3);
  EXPECT_EQ(counter.integer("SELECT active FROM counter_accounts WHERE id=?", admin), 1);
}

TEST_F(StaffAdminTest, StaffAndSignedOutSessionsAreRefusedByEveryCommand) {
  const std::string staff = create("Ravi", "2468");
  const std::string other = create("Sita", "1111");
  const std::string before = audit_rows();
  struct Case {
    std::string_view command;
    json::Json args;
  };
  // The arguments are otherwise acceptable, so only the session can be the reason for a refusal.
  const Case cases[] = {
      {"counter_list_staff", json::Json::object()},
      {"counter_create_staff", {{"input", {{"fullName", "New"}, {"pin", "1234"}}}}},
      {"counter_set_staff_active", {{"userId", other}, {"active", false}}},
      {"counter_reset_staff_pin", {{"userId", other}, {"pin", "1234"}}},
  };
  // Replaces the administrator's session with one whose role is staff; the accounts had to be
  // created before this.
  counter.sign_in(staff, "2468");
  for (const Case& c : cases) {
    EXPECT_EQ(counter.error(c.command, c.args), "Administrator access is required.") << c.command;
  }
  // Ends the session, so the same commands now fail when the actor is fetched, before any role is
  // compared.
  counter.ok("counter_lock");
  for (const Case& c : cases) {
    EXPECT_EQ(counter.error(c.command, c.args), "Log in before using the local counter.") << c.command;
  }
  EXPECT_EQ(audit_rows(), before);
  // The administrator, Ravi and Sita: the refused creation added nobody.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 3);
  EXPECT_EQ(counter.integer("SELECT active FROM counter_accounts WHERE id=?", other), 1);
}

// The role copied at sign-in is checked again against the database for changes, but not for reads.
TEST_F(StaffAdminTest, DeactivatedAdministratorMayReadButNotChange) {
  const std::string staff = create("Ravi", "2468");
  // Done in SQL because update_staff refuses the caller's own account. The open session keeps its
  // copied administrator role, and the staff account has to be created before this point.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter.admin_id());
  EXPECT_TRUE(counter.ok("counter_list_staff").is_array());
  // The session's role passes the first check, so this different sentence shows the refusal coming
  // from the check inside the transaction.
  EXPECT_EQ(counter.error("counter_create_staff", {{"input", {{"fullName", "New"}, {"pin", "1234"}}}}),
            "The administrator session is no longer valid.");
  EXPECT_EQ(counter.error("counter_set_staff_active", {{"userId", staff}, {"active", false}}),
            "The administrator session is no longer valid.");
  EXPECT_EQ(counter.error("counter_reset_staff_pin", {{"userId", staff}, {"pin", "1234"}}),
            "The administrator session is no longer valid.");
  // The administrator and Ravi; the next line shows that Ravi was not deactivated either.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 2);
  EXPECT_EQ(counter.integer("SELECT active FROM counter_accounts WHERE id=?", staff), 1);
}

TEST_F(StaffAdminTest, StagedRestoreRefusesChangesAfterTheLookup) {
  const std::string staff = create("Ravi", "2468");
  // Sets the flag in the state the commands share, after the staff account has been written, since
  // no change is accepted from here on.
  counter.state().restore_staged()->store(true);
  constexpr std::string_view kStaged = "A restore is staged. Close and reopen the app before writing.";
  EXPECT_EQ(counter.error("counter_create_staff", {{"input", {{"fullName", "New"}, {"pin", "1234"}}}}),
            kStaged);
  // The account exists and has the staff role, so the lookup succeeds and the staged restore is
  // what stops the change.
  EXPECT_EQ(counter.error("counter_set_staff_active", {{"userId", staff}, {"active", false}}), kStaged);
  // The role lookup comes before the gate.
  EXPECT_EQ(counter.error("counter_reset_staff_pin", {{"userId", "no-such-id"}, {"pin", "1234"}}),
            "Staff account not found.");
  // Listing opens no write transaction, so it goes on working while a restore is staged.
  EXPECT_TRUE(counter.ok("counter_list_staff").is_array());
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 2);
}

}  // namespace
}  // namespace wexlo::staff
