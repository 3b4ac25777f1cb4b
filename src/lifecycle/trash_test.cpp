// The trash: requests by anybody signed in, the administrator's review, trashing and restoring, and what
// each role may do.
#include "lifecycle/trash.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_order;

json::Json order_arg(std::string_view id) {
  return {{"orderId", id}};
}
json::Json request(std::string_view id, std::string_view reason) {
  return {{"orderId", id}, {"reason", reason}};
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class Trash : public ::testing::Test {
 protected:
  void SetUp() override {
    insert_order(counter, {.id = "o-1", .order_number = "202612190001", .total_amount = 120.5});
    insert_order(counter, {.id = "o-2", .order_number = "202612190002", .status = "collected"});
    staff = counter.create_staff("Ravi Staff", "2468")["id"].get<std::string>();
  }
  void as_staff() { counter.sign_in(staff, "2468"); }

  CounterFixture counter;
  std::string staff;
};

TEST_F(Trash, ARequestKeepsItsTrimmedReasonAndIsListedForTheAdministrator) {
  as_staff();
  EXPECT_TRUE(
      counter.ok("counter_request_order_trash", request("o-1", "  Added in error\nby me \t")).is_null());
  EXPECT_EQ(counter.error("counter_request_order_trash", request("o-1", "Again")),
            "This order is already marked for the trash. The owner will review it.");
  EXPECT_EQ(counter.error("counter_list_trash_requests"),
            "Administrator access is required to review trash requests.");
  EXPECT_EQ(counter.error("counter_dismiss_trash_request", order_arg("o-1")),
            "Administrator access is required to dismiss a trash request.");
  EXPECT_EQ(counter.error("counter_trash_order", order_arg("o-1")),
            "Administrator access is required to move an order to the trash.");
  EXPECT_EQ(counter.error("counter_list_trashed_orders"),
            "Administrator access is required to see the trash.");
  EXPECT_EQ(counter.error("counter_restore_order", order_arg("o-1")),
            "Administrator access is required to restore an order from the trash.");

  counter.sign_in_admin();
  const std::string at = *counter.text("SELECT trash_requested_at FROM orders WHERE id='o-1'");
  EXPECT_EQ(counter.ok("counter_list_trash_requests"),
            json::Json::parse(R"([{"orderId":"o-1","orderNumber":"202612190001","customerName":"Asha Patil",)"
                              R"("totalMinor":12050,"reason":"Added in error\nby me","requestedAt":")" +
                              at + R"(","requestedBy":"Ravi Staff"}])"));
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='order_trash_requested'"),
            R"({"reason":"Added in error\nby me"})");
  EXPECT_EQ(counter.text("SELECT actor_id FROM counter_audit WHERE action='order_trash_requested'"), staff);
}

TEST_F(Trash, ReasonsAreCheckedBeforeTheDatabase) {
  const struct {
    std::string reason;
    std::string error;  // "" when accepted
  } cases[] = {
      {"", "Say why this bill should be trashed."},
      {" \t\n ", "Say why this bill should be trashed."},
      {repeat("x", 201), "Keep the reason within 200 characters."},
      {repeat("अ", 200), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.error.empty()) {
      counter.ok("counter_request_order_trash", request("o-2", c.reason));
    } else {
      EXPECT_EQ(counter.error("counter_request_order_trash", request("nope", c.reason)), c.error);
    }
  }
  EXPECT_EQ(counter.error("counter_request_order_trash", request("nope", "Wrong")), "Order not found.");
}

TEST_F(Trash, ADeactivatedStaffAccountCannotRequest) {
  as_staff();
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", staff);
  EXPECT_EQ(counter.error("counter_request_order_trash", request("o-1", "Wrong")),
            "Your session is no longer valid. Sign in again.");
  EXPECT_FALSE(counter.text("SELECT trash_requested_at FROM orders WHERE id='o-1'"));
}

TEST_F(Trash, DismissClearsTheRequestOnlyWhenThereIsOne) {
  counter.ok("counter_request_order_trash", request("o-1", "Wrong"));
  EXPECT_TRUE(counter.ok("counter_dismiss_trash_request", order_arg("o-1")).is_null());
  EXPECT_EQ(counter.ok("counter_list_trash_requests"), json::Json::array());
  EXPECT_EQ(counter.error("counter_dismiss_trash_request", order_arg("o-1")),
            "This order has no pending trash request.");
  EXPECT_EQ(counter.error("counter_dismiss_trash_request", order_arg("nope")),
            "This order has no pending trash request.");
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='order_trash_request_dismissed'"), 1);
  // Marked again after a dismissal.
  counter.ok("counter_request_order_trash", request("o-1", "Really wrong"));
}

TEST_F(Trash, TrashingAndRestoringMoveAnOrderBetweenTheListsAndChangeNothingElse) {
  counter.ok("counter_request_order_trash", request("o-1", "Test order"));
  const std::string before =
      *counter.text("SELECT status||payment_status||total_amount||order_number FROM orders WHERE id='o-1'");
  EXPECT_TRUE(counter.ok("counter_trash_order", order_arg("o-1")).is_null());
  EXPECT_EQ(counter.ok("counter_list_trash_requests"), json::Json::array());
  json::Json trashed = counter.ok("counter_list_trashed_orders");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0]["reason"], "Test order");
  EXPECT_EQ(trashed[0]["trashedBy"], std::string(wexlo::testing::kAdminName));
  EXPECT_EQ(trashed[0]["totalMinor"], 12050);
  EXPECT_EQ(counter.error("counter_trash_order", order_arg("o-1")), "This order is already in the trash.");
  EXPECT_EQ(counter.error("counter_request_order_trash", request("o-1", "Again")),
            "This order is already in the trash.");
  EXPECT_EQ(counter.error("counter_trash_order", order_arg("nope")), "Order not found.");
  // Still found by id.
  EXPECT_EQ(counter.ok("counter_get_order", order_arg("o-1"))["orderId"], "o-1");

  // A collected order can be trashed; its status is recorded.
  counter.ok("counter_trash_order", order_arg("o-2"));
  EXPECT_EQ(
      counter.text("SELECT details_json FROM counter_audit WHERE action='order_trashed' AND entity_id='o-2'"),
      R"({"status":"collected"})");

  EXPECT_TRUE(counter.ok("counter_restore_order", order_arg("o-1")).is_null());
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM orders WHERE id='o-1' AND trashed_at IS NULL AND trashed_by IS "
                      "NULL AND trash_requested_at IS NULL AND trash_requested_by IS NULL AND "
                      "trash_request_reason IS NULL"),
      1);
  EXPECT_EQ(
      *counter.text("SELECT status||payment_status||total_amount||order_number FROM orders WHERE id='o-1'"),
      before);
  EXPECT_EQ(counter.error("counter_restore_order", order_arg("o-1")), "This order is not in the trash.");
  EXPECT_EQ(counter.error("counter_restore_order", order_arg("nope")), "This order is not in the trash.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='order_restored'"), 1);
}

TEST_F(Trash, TheListHoldsTheNewestTwoHundredWithTiesByIdAndAnEmptyReasonAfterADismissal) {
  for (int i = 0; i < 201; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "t-%03d", i);
    insert_order(counter, {.id = id, .order_number = std::string("3") + id});
    // Two share the newest time.
    const std::string at = i >= 199 ? "2026-12-20T00:00:00+00:00"
                                    : fmt::format("2026-12-19T{:02d}:{:02d}:00+00:00", i / 60, i % 60);
    counter.execute("UPDATE orders SET trashed_at=?,trashed_by=? WHERE id=?", at, counter.admin_id(),
                    std::string(id));
  }
  counter.execute("UPDATE orders SET trash_requested_at='x',trash_request_reason='Old' WHERE id='t-200'");
  counter.ok("counter_dismiss_trash_request", order_arg("t-200"));
  json::Json trashed = counter.ok("counter_list_trashed_orders");
  ASSERT_EQ(trashed.size(), 200u);
  EXPECT_EQ(trashed[0]["orderId"], "t-199");
  EXPECT_EQ(trashed[1]["orderId"], "t-200");
  EXPECT_EQ(trashed[1]["reason"], "");
  EXPECT_EQ(trashed[199]["orderId"], "t-001");
}

TEST_F(Trash, AnAdministratorWhoLostTheRoleIsRefusedInsideTheTransaction) {
  counter.execute("UPDATE counter_accounts SET role='staff' WHERE id=?", counter.admin_id());
  EXPECT_EQ(counter.error("counter_trash_order", order_arg("o-1")),
            "The administrator session is no longer valid.");
  EXPECT_FALSE(counter.text("SELECT trashed_at FROM orders WHERE id='o-1'"));
}

}  // namespace
}  // namespace wexlo::lifecycle
