// Audit rows as written on the caller's transaction: the columns, the compact sorted details, and a failed
// insert taking the audited change with it.
#include "staff/audit.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::staff {
namespace {

using testing::CounterFixture;

// Runs the audit functions on real write transactions of a fixture database and reads the rows
// back after each transaction has ended. The inner blocks matter: they end the transaction's
// lifetime before the checks, whether it was committed or abandoned. Together the tests cover what
// a row contains, how rows of equal time are told apart, and what is left after a failure.
TEST(AuditTest, WritesEachColumnAndCommitsWithTheCaller) {
  CounterFixture counter;
  {
    auto transaction = counter.state().begin_counter_write();
    ASSERT_TRUE(transaction) << transaction.error();
    ASSERT_TRUE(audit(*transaction, counter.admin_id(), "staff_updated", "account", "acc-1",
                      "2026-01-05T10:00:00+00:00"));
    json::SortedJson details;
    // Keys are added out of order here and in the nested object, so the sorted output below can't
    // come from insertion order. The array keeps its order, 3 before "x".
    details["b"] = 2;
    details["a"] = "\u092E\u0930\u093E\u0920\u0940 \"q\" \\";
    details["nested"] = {{"z", 1}, {"y", {{"d", true}, {"c", nullptr}}}};
    details["list"] = {3, "x"};
    ASSERT_TRUE(audit_details(*transaction, counter.admin_id(), "order_edited", "order", "ord-1", details,
                              "2026-01-05T10:00:01.5+00:00"));
    ASSERT_TRUE(transaction->commit());
  }
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='staff_updated'"), "{}");
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='order_edited'"),
            R"({"a":"मराठी \"q\" \\","b":2,"list":[3,"x"],"nested":{"y":{"c":null,"d":true},"z":1}})");
  // Counts rows that match all the values at once: a single wrong column gives 0. The length of 36
  // is that of a UUID text with its hyphens.
  EXPECT_EQ(counter.integer(
                "SELECT COUNT(*) FROM counter_audit WHERE action='order_edited' AND actor_id=? AND "
                "entity_type='order' AND entity_id='ord-1' AND created_at='2026-01-05T10:00:01.5+00:00' "
                "AND length(id)=36",
                counter.admin_id()),
            1);
}

TEST(AuditTest, RowsOfOneTimeAreOrderedByInsertion) {
  CounterFixture counter;
  {
    auto transaction = counter.state().begin_counter_write();
    ASSERT_TRUE(transaction);
    for (std::string_view action : {"first", "second", "third"}) {
      // All three rows share one time, so created_at can't order them.
      ASSERT_TRUE(audit(*transaction, counter.admin_id(), action, "order", "o", "2026-01-05T10:00:00+00:00"));
    }
    ASSERT_TRUE(transaction->commit());
  }
  // With equal times rowid decides, and the highest one belongs to the row inserted last.
  EXPECT_EQ(counter.text(
                "SELECT action FROM counter_audit WHERE entity_id='o' ORDER BY created_at DESC,rowid DESC"),
            "third");
}

TEST(AuditTest, FailedInsertTakesTheChangeAndEarlierRowsWithIt) {
  CounterFixture counter;
  {
    auto transaction = counter.state().begin_counter_write();
    ASSERT_TRUE(transaction);
    // Stands for the audited change: it succeeds, as does the audit row after it, so both are
    // there to be lost when the third write fails.
    ASSERT_TRUE(
        (*transaction)
            ->execute("UPDATE counter_accounts SET full_name='Changed' WHERE id=?", counter.admin_id()));
    ASSERT_TRUE(audit(*transaction, counter.admin_id(), "staff_updated", "account", counter.admin_id(), "t"));
    // The actor must be an account: this insert breaks the foreign key.
    Result<void> failed = audit(*transaction, "no-such-account", "staff_updated", "account", "x", "t");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Local counter database error: ")) << failed.error();
  }  // abandoned: rolled back
  // The name is the old one again because the block ended without a commit, not because audit
  // undid anything.
  EXPECT_EQ(counter.text("SELECT full_name FROM counter_accounts WHERE id=?", counter.admin_id()),
            std::string(testing::kAdminName));
  // Zero, not one: the first audit row went with the rest.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='staff_updated'"), 0);
}

}  // namespace
}  // namespace wexlo::staff
