// Stage moves: the ladder in full, the refusals in their order, the audit row, and who may move an order.
#include "lifecycle/order_stages.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::lifecycle {
namespace {

using wexlo::testing::CounterFixture;
using wexlo::testing::insert_order;
using wexlo::testing::OrderRow;

json::Json move(std::string_view order_id, std::string_view status) {
  return {{"orderId", order_id}, {"status", status}};
}

TEST(OrderStages, EveryMoveOfTheLadderIsAllowedUpwardsOnlyAndAudited) {
  const std::vector<std::string> from = {"received", "washing", "drying",    "ironing",  "quality_check",
                                         "packing",  "ready",   "collected", "cancelled"};
  const std::vector<std::string> to = {"washing", "drying", "ironing", "quality_check", "packing", "ready"};
  CounterFixture counter;
  int n = 0;
  for (std::size_t f = 0; f < from.size(); ++f) {
    for (std::size_t t = 0; t < to.size(); ++t) {
      const std::string id = "o-" + std::to_string(++n);
      insert_order(counter,
                   {.id = id, .order_number = "2026121900" + std::to_string(10 + n), .status = from[f]});
      const bool allowed = f < 6 && t + 1 > f;
      SCOPED_TRACE(from[f] + " -> " + to[t]);
      if (allowed) {
        json::Json view = counter.ok("counter_update_order_status", move(id, to[t]));
        EXPECT_EQ(view["status"], to[t]);
        EXPECT_EQ(
            counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='order_status_changed' AND "
                            "entity_type='order' AND entity_id=? AND details_json='{}' AND "
                            "created_at=(SELECT updated_at FROM orders WHERE id=?)",
                            id, id),
            1);
      } else {
        EXPECT_EQ(counter.error("counter_update_order_status", move(id, to[t])),
                  "Order cannot move from " + from[f] + " to " + to[t] + ".");
        EXPECT_EQ(counter.text("SELECT status FROM orders WHERE id=?", id), from[f]);
        EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_id=?", id), 0);
      }
    }
  }
}

TEST(OrderStages, TheTargetIsCheckedBeforeTheOrder) {
  CounterFixture counter;
  insert_order(counter, {.id = "o-1"});
  for (const char* bad : {"received", "collected", "cancelled", "Ready", " ready", "", "done"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(counter.error("counter_update_order_status", move("o-1", bad)),
              "Choose a valid processing status.");
    EXPECT_EQ(counter.error("counter_update_order_status", move("nope", bad)),
              "Choose a valid processing status.");
  }
  EXPECT_EQ(counter.error("counter_update_order_status", move("nope", "ready")), "Order not found.");
}

TEST(OrderStages, StaffMayMoveOrdersAlsoInTheTrashButNobodySignedOutMay) {
  CounterFixture counter;
  insert_order(counter, {.id = "o-1", .trashed_at = "2026-12-19T06:00:00+00:00"});
  json::Json staff = counter.create_staff("Ravi Staff", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter.ok("counter_update_order_status", move("o-1", "ready"))["status"], "ready");
  counter.call("counter_lock");
  EXPECT_EQ(counter.error("counter_update_order_status", move("o-1", "ready")),
            "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::lifecycle
