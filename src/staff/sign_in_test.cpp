// Sign-in (its order of checks and sentences, the lock-out, attempts sent at once, the legacy re-hash, the
// write gate) and the first administrator's set-up.
#include "staff/sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"
#include "support/files.h"

namespace wexlo::staff {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;
using testing::kAdminPin;

constexpr std::string_view kIncorrect = "Incorrect name or PIN.";
constexpr std::string_view kInactive = "This account is inactive.";
constexpr std::string_view kLocked =
    "This account is locked for a few minutes after too many wrong PINs. Wait 5 minutes and try again.";
constexpr std::string_view kStaffPin = "2468";

const core::Instant kStart = date::sys_days{date::year{2026} / 1 / 5} + 10h + 250ms;

json::Json login_args(std::string_view id, std::string_view pin) {
  return {{"userId", id}, {"pin", pin}};
}

// A fixture with one staff account and a pinned clock.
struct SignInTest : ::testing::Test {
  SignInTest() {
    core::set_now_for_testing(kStart);
    staff_id = counter.create_staff("Ravi", kStaffPin)["id"].get<std::string>();
  }

  std::int64_t attempts() {
    return counter.integer("SELECT failed_attempts FROM counter_accounts WHERE id=?", staff_id);
  }
  std::optional<std::string> locked_until() {
    return counter.text("SELECT locked_until FROM counter_accounts WHERE id=?", staff_id);
  }
  std::string try_pin(std::string_view pin) {
    return counter.error("counter_login", login_args(staff_id, pin));
  }

  CounterFixture counter;
  std::string staff_id;
};

TEST_F(SignInTest, CorrectPinSignsInAndAnswersTheAccount) {
  json::Json account = counter.ok("counter_login", login_args(staff_id, kStaffPin));
  EXPECT_EQ(
      json::write(account),
      json::write(json::Json{{"id", staff_id}, {"fullName", "Ravi"}, {"role", "staff"}, {"active", true}}));
  EXPECT_EQ(*counter.session().actor(), (SessionActor{staff_id, "staff"}));
  // Signing in writes no audit row.
  EXPECT_EQ(counter.integer(
                "SELECT COUNT(*) FROM counter_audit WHERE entity_id=? AND action<>'staff_created'", staff_id),
            0);
}

TEST_F(SignInTest, RefusalsInTheirOrderAndWhatTheyWrite) {
  counter.execute("UPDATE counter_accounts SET failed_attempts=2 WHERE id=?", staff_id);
  struct Case {
    std::string_view user;  // "staff" for the staff account
    std::string_view pin;
    std::string_view expected;
    std::int64_t attempts_after;
  };
  const Case cases[] = {
      // Malformed PINs are refused before the database: never counted.
      {"staff", "12a4", kIncorrect, 2},
      {"staff", "1234 ", kIncorrect, 2},
      {"staff", " 2468", kIncorrect, 2},
      {"staff", "123456789", kIncorrect, 2},
      {"staff", "\u0968\u096A\u096C\u096E", kIncorrect, 2},  // Devanagari digits
      // Unknown account: the same sentence, nothing written.
      {"no-such-account", "2468", kIncorrect, 2},
      // Short PINs of digits reach the comparison and count.
      {"staff", "", kIncorrect, 3},
      {"staff", "123", kIncorrect, 4},
  };
  for (const Case& c : cases) {
    const std::string user = c.user == "staff" ? staff_id : std::string(c.user);
    EXPECT_EQ(counter.error("counter_login", login_args(user, c.pin)), c.expected) << c.pin;
    EXPECT_EQ(attempts(), c.attempts_after) << c.pin;
  }
  // The admin is still the one signed in after every refusal.
  EXPECT_EQ(counter.session().actor()->id, counter.admin_id());
}

TEST_F(SignInTest, InactiveAccountIsRefusedWithItsCountUnchanged) {
  counter.execute("UPDATE counter_accounts SET active=0,failed_attempts=3 WHERE id=?", staff_id);
  EXPECT_EQ(try_pin(kStaffPin), kInactive);
  EXPECT_EQ(try_pin("9999"), kInactive);
  EXPECT_EQ(attempts(), 3);
  EXPECT_EQ(locked_until(), std::nullopt);
}

TEST_F(SignInTest, FifthWrongPinLocksForThreeHundredSeconds) {
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(try_pin("0000"), kIncorrect);
    EXPECT_EQ(attempts(), i);
    EXPECT_EQ(locked_until(), std::nullopt);
  }
  EXPECT_EQ(try_pin("0000"), kIncorrect);  // the locking attempt answers as any wrong PIN
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(locked_until(), "2026-01-05T10:05:00.250+00:00");

  // Within the lock even the right PIN is refused, and nothing changes.
  core::set_now_for_testing(kStart + 299s + 999ms);
  EXPECT_EQ(try_pin(kStaffPin), kLocked);
  EXPECT_EQ(try_pin("0000"), kLocked);
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(locked_until(), "2026-01-05T10:05:00.250+00:00");

  // At the lock's own time it has run out: the right PIN signs in and clears it.
  core::set_now_for_testing(kStart + 300s);
  counter.ok("counter_login", login_args(staff_id, kStaffPin));
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(locked_until(), std::nullopt);
}

TEST_F(SignInTest, WrongPinAfterAnExpiredLockStartsCountingAgain) {
  for (int i = 0; i < 5; ++i) try_pin("0000");
  ASSERT_TRUE(locked_until());
  core::set_now_for_testing(kStart + 301s);
  EXPECT_EQ(try_pin("0000"), kIncorrect);
  EXPECT_EQ(attempts(), 1);
  EXPECT_EQ(locked_until(), std::nullopt);  // the run-out lock is dropped
  for (int i = 0; i < 4; ++i) EXPECT_EQ(try_pin("0000"), kIncorrect);
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(locked_until(), "2026-01-05T10:10:01.250+00:00");
}

// A column that cannot be read fails sign-in only at the step that needs it: an inactive account is refused
// as inactive before its lock or credential is looked at, and the count of wrong PINs matters only to a wrong
// PIN (a correct one clears it).
TEST_F(SignInTest, UnreadableColumnsFailOnlyTheStepThatReadsThem) {
  constexpr std::string_view kDbError = "Local counter database error: ";
  struct Case {
    std::string_view damage;  // SET clause applied to the staff account
    std::string_view pin;
    std::string_view expected;  // kDbError: any database error sentence; empty: signs in
    std::string_view attempts_after;
  };
  const Case cases[] = {
      {"failed_attempts='x'", kStaffPin, "", "0"},
      {"failed_attempts='x'", "0000", kDbError, "x"},
      {"active=0,locked_until=x'00'", kStaffPin, kInactive, "0"},
      {"active=0,pin_hash=x'00',pin_salt=x'00',failed_attempts='x'", kStaffPin, kInactive, "x"},
      {"locked_until=x'00'", kStaffPin, kDbError, "0"},
      {"pin_salt=x'00'", kStaffPin, kDbError, "0"},
  };
  for (const Case& c : cases) {
    counter.execute("UPDATE counter_accounts SET active=1,failed_attempts=0,locked_until=NULL WHERE id=?",
                    staff_id);
    const std::string salt = *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", staff_id);
    const std::string hash = *counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", staff_id);
    counter.execute("UPDATE counter_accounts SET " + std::string(c.damage) + " WHERE id=?", staff_id);
    counter.ok("counter_lock");
    commands::Answer answer = counter.call("counter_login", login_args(staff_id, c.pin));
    if (c.expected.empty()) {
      EXPECT_TRUE(answer) << c.damage << ": " << answer.error();
      EXPECT_EQ(counter.session().actor().value_or(SessionActor{}).id, staff_id) << c.damage;
    } else {
      ASSERT_FALSE(answer) << c.damage;
      if (c.expected == kDbError) {
        EXPECT_TRUE(answer.error().starts_with(kDbError)) << c.damage << ": " << answer.error();
      } else {
        EXPECT_EQ(answer.error(), c.expected) << c.damage;
      }
      EXPECT_FALSE(counter.session().actor()) << c.damage;
    }
    EXPECT_EQ(counter.text("SELECT CAST(failed_attempts AS TEXT) FROM counter_accounts WHERE id=?", staff_id),
              c.attempts_after)
        << c.damage;
    counter.execute("UPDATE counter_accounts SET pin_hash=?,pin_salt=? WHERE id=?", hash, salt, staff_id);
  }
}

TEST_F(SignInTest, CorrectPinAfterThreeWrongOnesClearsTheCount) {
  for (int i = 0; i < 3; ++i) try_pin("0000");
  EXPECT_EQ(attempts(), 3);
  counter.ok("counter_login", login_args(staff_id, kStaffPin));
  EXPECT_EQ(attempts(), 0);
}

// Attempts sent at once all find the account clear when they look it up; the count and the lock are still
// applied one attempt after another.
TEST_F(SignInTest, WrongPinsSentAtOnceAreAllCountedAndLock) {
  struct Case {
    int threads;
    int expected_incorrect;
    std::int64_t attempts_before;
  };
  const Case cases[] = {{5, 5, 0}, {12, 5, 0}, {6, 3, 2}};
  for (const Case& c : cases) {
    counter.execute("UPDATE counter_accounts SET failed_attempts=?,locked_until=NULL WHERE id=?",
                    c.attempts_before, staff_id);
    std::vector<std::string> answers(c.threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < c.threads; ++i) {
      threads.emplace_back([&, i] {
        Result<Account> result = login(counter.state(), counter.session(), staff_id, "0000");
        answers[i] = result ? "signed in" : result.error();
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), kIncorrect), c.expected_incorrect) << c.threads;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), kLocked), c.threads - c.expected_incorrect)
        << c.threads;
    EXPECT_EQ(attempts(), 0) << c.threads;
    EXPECT_EQ(locked_until(), "2026-01-05T10:05:00.250+00:00") << c.threads;
  }
}

// Many PINs tried at once with the account one wrong PIN from its lock, the right one among them: the first
// wrong PIN to be written locks the account, and the right PIN gets in only if it was written before every
// wrong one.
TEST_F(SignInTest, RightPinAmongManySentAtOnceDoesNotOutrunTheLock) {
  counter.ok("counter_lock");
  counter.execute("UPDATE counter_accounts SET failed_attempts=4 WHERE id=?", staff_id);
  constexpr int kWrong = 7;
  std::vector<std::string> answers(kWrong + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i <= kWrong; ++i) {  // the right PIN is sent last
    threads.emplace_back([&, i] {
      Result<Account> result =
          login(counter.state(), counter.session(), staff_id, i == kWrong ? kStaffPin : "0000");
      answers[i] = result ? "signed in" : result.error();
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto incorrect = std::count(answers.begin(), answers.end(), kIncorrect);
  const auto locked = std::count(answers.begin(), answers.end(), kLocked);
  if (answers[kWrong] == "signed in") {
    // It cleared the count; five of the wrong ones locked the account again.
    EXPECT_EQ(incorrect, 5);
    EXPECT_EQ(locked, kWrong - 5);
  } else {
    EXPECT_EQ(answers[kWrong], kLocked);
    EXPECT_EQ(incorrect, 1);
    EXPECT_EQ(locked, kWrong);
    EXPECT_FALSE(counter.session().actor());
  }
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(locked_until(), "2026-01-05T10:05:00.250+00:00");
}

TEST_F(SignInTest, AnotherSignInReplacesTheActorAndAFailedOneKeepsIt) {
  counter.sign_in(staff_id, kStaffPin);
  EXPECT_EQ(counter.session().actor()->id, staff_id);
  EXPECT_EQ(counter.error("counter_login", login_args(counter.admin_id(), "0000")), kIncorrect);
  EXPECT_EQ(counter.session().actor()->id, staff_id);
  counter.sign_in_admin();
  EXPECT_EQ(*counter.session().actor(), (SessionActor{counter.admin_id(), "admin"}));
}

// A lock sent right after a sign-in, while the sign-in is still checking the PIN, wins: the counter ends
// signed out, and a sign-in that finished after the lock says so.
TEST_F(SignInTest, ALockSentAfterASignInIsNotUndoneByIt) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    counter.call("counter_lock");
    std::future<commands::Answer> login = counter.start("counter_login", login_args(staff_id, kStaffPin));
    ASSERT_TRUE(counter.call("counter_lock"));
    commands::Answer answer = login.get();
    EXPECT_FALSE(counter.session().actor());
    if (!answer) {
      EXPECT_EQ(answer.error(), "Log in before using the local counter.");
    }
  }
  // Without a lock in between, the sign-in still signs in.
  counter.sign_in(staff_id, kStaffPin);
  EXPECT_EQ(counter.session().actor()->id, staff_id);
}

TEST(CounterSessionGenerationTest, OnlyALockSinceTheReadGenerationRefusesTheSignIn) {
  CounterSession session;
  const std::uint64_t before = session.generation();
  ASSERT_TRUE(session.set_if_unlocked_since({"a", "staff"}, before));
  ASSERT_TRUE(session.set_if_unlocked_since({"b", "admin"}, before));  // another sign-in is no lock
  EXPECT_EQ(session.actor()->id, "b");
  std::thread locker([&] { session.lock(); });
  locker.join();
  auto refused = session.set_if_unlocked_since({"a", "staff"}, before);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Log in before using the local counter.");
  EXPECT_FALSE(session.actor());
  EXPECT_TRUE(session.set_if_unlocked_since({"a", "staff"}, session.generation()));
}

TEST_F(SignInTest, StagedRestoreRefusesEveryWriteOfSignIn) {
  counter.execute("UPDATE counter_accounts SET failed_attempts=2 WHERE id=?", staff_id);
  counter.state().restore_staged()->store(true);
  constexpr std::string_view kStaged = "A restore is staged. Close and reopen the app before writing.";
  EXPECT_EQ(try_pin(kStaffPin), kStaged);
  EXPECT_EQ(counter.session().actor()->id, counter.admin_id());
  EXPECT_EQ(try_pin("0000"), kStaged);
  EXPECT_EQ(attempts(), 2);
}

TEST_F(SignInTest, PendingRestoreFileRefusesLikeTheFlag) {
  testing::write_file(counter.folder() / storage::kPendingRestoreFileName, "x");
  EXPECT_EQ(try_pin(kStaffPin), "A restore is staged. Close and reopen the app before writing.");
}

TEST(SignInUnusableTest, UnusableDatabaseGivesItsReasonAfterTheShapeCheck) {
  CounterFixture counter;
  // A second opening of the same file finds the instance lock held.
  storage::DatabaseState second = storage::DatabaseState::open(counter.database_path());
  ASSERT_FALSE(second.usable());
  CounterSession session;
  struct Case {
    std::string_view pin;
    std::string_view expected;
  };
  const Case cases[] = {
      {"1357", "Another Wexlo instance is using this database."},
      {"", "Another Wexlo instance is using this database."},
      {"12x4", kIncorrect},
      {"123456789", kIncorrect},
  };
  for (const Case& c : cases) {
    Result<Account> result = login(second, session, counter.admin_id(), c.pin);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected) << c.pin;
  }
}

// A first-design administrator carried over by the upgrade still has its single salted digest; the first
// sign-in moves it to the current hash and leaves no usable copy in the mirror row.
TEST(SignInLegacyTest, LegacyCredentialSignsInOnceAndIsReplaced) {
  CounterFixture counter;
  const std::string id = "11111111-2222-4333-8444-555555555555";
  const std::string salt = "c2FsdHNhbHRzYWx0c2FsdA==";
  const std::string old_hash = legacy_hash("4321", salt);
  counter.execute(
      "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
      "VALUES(?,'Old Admin',?,?,'admin','2024-01-01 09:00:00','2024-01-01 09:00:00')",
      id, old_hash, salt);
  counter.execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES(?,'Old Admin',?,?,'admin',1,'2024-01-01 09:00:00','2024-01-01 09:00:00')",
      id, old_hash, salt);
  core::set_now_for_testing(kStart);

  EXPECT_EQ(counter.error("counter_login", login_args(id, "9999")), kIncorrect);
  EXPECT_EQ(counter.integer("SELECT failed_attempts FROM counter_accounts WHERE id=?", id), 1);

  json::Json account = counter.ok("counter_login", login_args(id, "4321"));
  EXPECT_EQ(account["role"], "admin");
  EXPECT_EQ(account["fullName"], "Old Admin");
  const std::string new_salt = *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", id);
  const std::string new_hash = *counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", id);
  EXPECT_TRUE(std::regex_match(
      new_salt, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(new_hash, hash_pin("4321", new_salt));
  EXPECT_EQ(counter.integer("SELECT failed_attempts FROM counter_accounts WHERE id=?", id), 0);
  EXPECT_EQ(counter.text("SELECT updated_at FROM counter_accounts WHERE id=?", id),
            "2026-01-05T10:00:00.250+00:00");

  // The mirror keeps its row but no longer holds a hash of the PIN.
  const std::string mirror_salt = *counter.text("SELECT pin_salt FROM local_users WHERE id=?", id);
  const std::string mirror_hash = *counter.text("SELECT pin_hash FROM local_users WHERE id=?", id);
  EXPECT_NE(mirror_hash, old_hash);
  EXPECT_NE(mirror_hash, legacy_hash("4321", mirror_salt));
  EXPECT_NE(mirror_hash, hash_pin("4321", mirror_salt));
  EXPECT_EQ(counter.text("SELECT full_name||'|'||role||'|'||created_at FROM local_users WHERE id=?", id),
            "Old Admin|admin|2024-01-01 09:00:00");

  // From now on the current form matches, and the credential stays as it is.
  counter.ok("counter_login", login_args(id, "4321"));
  EXPECT_EQ(counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", id), new_hash);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE actor_id=?", id), 0);
}

// ---- first administrator set-up ----

json::Json setup_args(std::string_view name, std::string_view pin) {
  return {{"input", {{"fullName", name}, {"pin", pin}}}};
}

TEST(SetupAdminTest, CreatesSignsInAndAuditsTheFirstAdministrator) {
  CounterFixture counter({.set_up_admin = false});
  core::set_now_for_testing(kStart);
  json::Json account = counter.ok("counter_setup_admin", setup_args("  Asha \u00A0", "1357"));
  const std::string id = account["id"].get<std::string>();
  EXPECT_EQ(json::write(account),
            json::write(json::Json{{"id", id}, {"fullName", "Asha"}, {"role", "admin"}, {"active", true}}));
  EXPECT_EQ(*counter.session().actor(), (SessionActor{id, "admin"}));

  const std::string now = "2026-01-05T10:00:00.250+00:00";
  EXPECT_EQ(counter.text("SELECT full_name||'|'||role||'|'||active||'|'||created_at||'|'||updated_at||'|'||"
                         "failed_attempts||'|'||ifnull(locked_until,'-') FROM counter_accounts WHERE id=?",
                         id),
            "Asha|admin|1|" + now + "|" + now + "|0|-");
  const std::string salt = *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", id);
  EXPECT_EQ(counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", id), hash_pin("1357", salt));

  // The mirror row exists with the same id and name, and no hash of the PIN.
  EXPECT_EQ(counter.text("SELECT full_name||'|'||role||'|'||created_at FROM local_users WHERE id=?", id),
            "Asha|admin|" + now);
  const std::string mirror_salt = *counter.text("SELECT pin_salt FROM local_users WHERE id=?", id);
  const std::string mirror_hash = *counter.text("SELECT pin_hash FROM local_users WHERE id=?", id);
  EXPECT_NE(mirror_hash, legacy_hash("1357", mirror_salt));
  EXPECT_NE(mirror_hash, hash_pin("1357", mirror_salt));

  EXPECT_EQ(
      counter.text("SELECT actor_id||'|'||action||'|'||entity_type||'|'||entity_id||'|'||details_json||'|'||"
                   "created_at FROM counter_audit"),
      id + "|created|account|" + id + "|{}|" + now);

  // The new administrator can sign in with the PIN.
  counter.ok("counter_lock");
  counter.ok("counter_login", login_args(id, "1357"));
}

TEST(SetupAdminTest, OnlyWhileNoAccountExists) {
  CounterFixture counter;  // the administrator is set up
  EXPECT_EQ(counter.error("counter_setup_admin", setup_args("Second", "2222")),
            "The local administrator is already configured.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM local_users"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 1);
  EXPECT_EQ(counter.session().actor()->id, counter.admin_id());
}

TEST(SetupAdminTest, AnyAccountCountsAsConfigured) {
  CounterFixture counter({.set_up_admin = false});
  counter.execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES('s1','Staff','h','s','staff',0,'t','t')");
  EXPECT_EQ(counter.error("counter_setup_admin", setup_args("Asha", "1357")),
            "The local administrator is already configured.");
  EXPECT_FALSE(counter.session().actor());
}

TEST(SetupAdminTest, TwoAtOnceGiveOneAdministrator) {
  CounterFixture counter({.set_up_admin = false});
  Result<Account> results[2];
  std::thread first([&] { results[0] = setup_admin(counter.state(), counter.session(), {"Asha", "1357"}); });
  std::thread second([&] { results[1] = setup_admin(counter.state(), counter.session(), {"Bela", "2468"}); });
  first.join();
  second.join();
  EXPECT_NE(results[0].has_value(), results[1].has_value());
  const Result<Account>& refused = results[0] ? results[1] : results[0];
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The local administrator is already configured.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 1);
}

TEST(SetupAdminTest, ALockSentAfterTheSetUpLeavesTheAdministratorCreatedAndSignedOut) {
  CounterFixture counter({.set_up_admin = false});
  std::future<commands::Answer> set_up =
      counter.start("counter_setup_admin", {{"input", {{"fullName", "Asha"}, {"pin", "1357"}}}});
  ASSERT_TRUE(counter.call("counter_lock"));
  commands::Answer answer = set_up.get();
  EXPECT_FALSE(counter.session().actor());
  if (!answer) {
    EXPECT_EQ(answer.error(), "Log in before using the local counter.");
  }
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 1);
}

TEST(SetupAdminTest, TakesOverTheOldestFirstDesignUser) {
  CounterFixture counter({.set_up_admin = false});
  counter.execute(
      "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) VALUES "
      "('newer','Newer','h1','s1','admin','2024-05-01 09:00:00','2024-05-01 09:00:00'),"
      "('older','Older','h2','s2','admin','2024-01-01 09:00:00','2024-01-01 09:00:00')");
  core::set_now_for_testing(kStart);
  json::Json account = counter.ok("counter_setup_admin", setup_args("Asha", "1357"));
  EXPECT_EQ(account["id"], "older");
  EXPECT_EQ(counter.text("SELECT full_name||'|'||role||'|'||created_at||'|'||updated_at FROM local_users "
                         "WHERE id='older'"),
            "Asha|admin|2024-01-01 09:00:00|2026-01-05T10:00:00.250+00:00");
  EXPECT_NE(counter.text("SELECT pin_hash FROM local_users WHERE id='older'"), "h2");
  EXPECT_EQ(counter.text("SELECT full_name||'|'||pin_hash FROM local_users WHERE id='newer'"), "Newer|h1");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM local_users"), 2);
}

TEST(SetupAdminTest, RefusalsWriteNothing) {
  CounterFixture counter({.set_up_admin = false});
  struct Case {
    std::string_view name;
    std::string_view pin;
    bool stage_restore;
    std::string_view expected;
  };
  const Case cases[] = {
      {" \t", "1357", false, "Enter a staff name under 100 characters."},
      {"", "12", false, "Enter a staff name under 100 characters."},
      {"Asha", "13a7", false, "PIN must contain 4 to 8 digits."},
      {"Asha", "1357", true, "A restore is staged. Close and reopen the app before writing."},
  };
  for (const Case& c : cases) {
    counter.state().restore_staged()->store(c.stage_restore);
    EXPECT_EQ(counter.error("counter_setup_admin", setup_args(c.name, c.pin)), c.expected) << c.name;
  }
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM local_users"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 0);
  EXPECT_FALSE(counter.session().actor());
}

TEST(SetupAdminTest, ArgumentsThatDoNotDecodeAreRefusedByTheTable) {
  CounterFixture counter({.set_up_admin = false});
  EXPECT_EQ(counter.error("counter_setup_admin", {{"input", {{"fullName", "Asha"}, {"pin", 1357}}}}),
            "invalid args `input` for command `counter_setup_admin`: invalid type: integer `1357`, expected "
            "a string");
  json::Json account = counter.ok("counter_setup_admin", {{"input", json::Json::array({"Asha", "1357"})}});
  EXPECT_EQ(account["fullName"], "Asha");
}

}  // namespace
}  // namespace wexlo::staff
