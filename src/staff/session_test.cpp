// The counter session and the administrator guards, alone and against accounts in a database.
#include "staff/session.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::staff {
namespace {

using testing::CounterFixture;

// Walks one session through its states: empty, locked while empty, signed in, replaced, then
// locked again. The error text is compared at both ends, so a session that was never used and one
// that was signed out must answer alike.
TEST(CounterSessionTest, EmptyUntilSetAndEmptyAgainAfterLock) {
  CounterSession session;
  ASSERT_FALSE(session.actor());
  EXPECT_EQ(session.actor().error(), "Log in before using the local counter.");
  session.lock();  // nobody signed in: nothing happens
  EXPECT_FALSE(session.actor());

  ASSERT_TRUE(session.set({"a", "staff"}));
  EXPECT_EQ(*session.actor(), (SessionActor{"a", "staff"}));
  ASSERT_TRUE(session.set({"b", "admin"}));  // replaces without a sign-out
  EXPECT_EQ(*session.actor(), (SessionActor{"b", "admin"}));
  session.lock();
  EXPECT_EQ(session.actor().error(), "Log in before using the local counter.");
}

TEST(RequireAdminTest, OnlyTheExactRolePasses) {
  struct Case {
    std::optional<std::string> role;  // nullopt: nobody signed in
    std::string_view expected;        // empty: passes
  };
  // The near misses pin down an exact comparison: no case folding and no trimming. The empty role
  // differs from nullopt: somebody is signed in, so the refusal is about the role and not about
  // logging in.
  const Case cases[] = {
      {"admin", ""},
      {std::nullopt, "Log in before using the local counter."},
      {"staff", "Administrator access is required to change the rate card."},
      {"Admin", "Administrator access is required to change the rate card."},
      {"ADMIN", "Administrator access is required to change the rate card."},
      {" admin", "Administrator access is required to change the rate card."},
      {"admin ", "Administrator access is required to change the rate card."},
      {"", "Administrator access is required to change the rate card."},
  };
  for (const Case& c : cases) {
    // A new session for each case, so the nullopt case really starts signed out and no actor is
    // left from the case before.
    CounterSession session;
    if (c.role) {
      ASSERT_TRUE(session.set({"id-1", *c.role}));
    }
    Result<SessionActor> actor = require_admin(session, "change the rate card");
    if (c.expected.empty()) {
      ASSERT_TRUE(actor) << actor.error();
      EXPECT_EQ(actor->id, "id-1");
    } else {
      ASSERT_FALSE(actor) << c.role.value_or("(none)");
      EXPECT_EQ(actor.error(), c.expected);
    }
  }
}

TEST(RequireAdminInTxTest, ChecksTheAccountInsideTheTransaction) {
  CounterFixture counter;
  const std::string staff_id = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  const std::string admin_id = counter.admin_id();

  struct Case {
    std::string_view description;
    std::string setup_sql;  // run on the fixture's administrator before the check
    SessionActor actor;
    std::string_view expected;  // empty: passes
  };
  // The setup SQL changes only the table while the session keeps saying "admin", so the refusals
  // of the second and third cases can come only from the query. The staff case stops earlier, at
  // the session's role.
  const Case cases[] = {
      {"active administrator", "", {admin_id, "admin"}, ""},
      {"deactivated administrator",
       "UPDATE counter_accounts SET active=0 WHERE id=?",
       {admin_id, "admin"},
       "The administrator session is no longer valid."},
      {"administrator made staff",
       "UPDATE counter_accounts SET role='staff' WHERE id=?",
       {admin_id, "admin"},
       "The administrator session is no longer valid."},
      {"account missing", "", {"no-such-account", "admin"}, "The administrator session is no longer valid."},
      {"staff session",
       "",
       {staff_id, "staff"},
       "Administrator access is required to change staff accounts."},
  };
  for (const Case& c : cases) {
    // Runs before the transaction is opened, so the guards inside it see the changed row.
    if (!c.setup_sql.empty()) counter.execute(c.setup_sql, admin_id);
    CounterSession session;
    ASSERT_TRUE(session.set(c.actor));
    {
      // The enclosing block ends this uncommitted transaction before the account is reset below,
      // so that the reset does not run while the write transaction is still open.
      auto transaction = counter.state().begin_counter_write();
      ASSERT_TRUE(transaction) << transaction.error();
      Result<SessionActor> checked = require_admin_in_tx(*transaction, session, "change staff accounts");
      // Called directly as well, because callers may take the actor before their transaction and
      // use only this half.
      Result<void> active = require_active_admin_in_tx(*transaction, c.actor.id);
      if (c.expected.empty()) {
        EXPECT_TRUE(checked) << c.description << ": " << checked.error();
        EXPECT_TRUE(active) << c.description << ": " << active.error();
      } else {
        ASSERT_FALSE(checked) << c.description;
        EXPECT_EQ(checked.error(), c.expected) << c.description;
        // For the staff session the two guards refuse with different sentences: the role sentence
        // from the first, the invalid-session sentence from the second. Only the first matches the
        // expected text, so the second is compared for admin sessions alone.
        if (c.actor.role == "admin") {
          ASSERT_FALSE(active) << c.description;
          EXPECT_EQ(active.error(), c.expected) << c.description;
        }
      }
    }
    // Undoes both changes whatever the case did. Without it the "made staff" case would still find
    // active=0 from the case before and would be refused even if the query ignored the role.
    counter.execute("UPDATE counter_accounts SET active=1,role='admin' WHERE id=?", admin_id);
  }
}

// The log-in sentence shows that the session is asked first: with no actor there is no id to look
// up, and the account query would have answered with the invalid-session sentence.
TEST(RequireAdminInTxTest, SignedOutSessionIsRefusedBeforeTheDatabase) {
  CounterFixture counter;
  CounterSession session;
  auto transaction = counter.state().begin_counter_write();
  ASSERT_TRUE(transaction);
  Result<SessionActor> checked = require_admin_in_tx(*transaction, session, "create staff accounts");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Log in before using the local counter.");
}

TEST(CounterLockTest, SignsOutAndAnswersNullWhateverTheState) {
  CounterFixture counter;
  EXPECT_EQ(counter.ok("counter_lock"), nullptr);
  EXPECT_EQ(counter.session().actor().error(), "Log in before using the local counter.");
  EXPECT_EQ(counter.ok("counter_lock"), nullptr);                       // nobody signed in
  // Read after both locks, so a lock that wrote an audit row, signed in or not, would raise the
  // count above 1.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 1);  // only the set-up row
}

}  // namespace
}  // namespace wexlo::staff
