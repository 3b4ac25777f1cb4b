/*
 * These tests run the `counter_list_print_jobs` command through a `CounterFixture` and compare the
 * JSON or the error it returns. Each test builds its own fixture, and the listing tests first
 * insert orders and then jobs with chosen times and states. Together they cover the list of one
 * order, the queue without an order, its cut at 200, and the refusal when nobody is signed in.
 */
#include "print_queue/print_job.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::print_queue {
namespace {

using testing::CounterFixture;
using testing::insert_order;
using testing::insert_print_job;

TEST(ListPrintJobs, OneOrdersJobsOldestFirstWithNullsAndSkippedState) {
  CounterFixture counter;
  insert_order(counter, {});
  insert_order(counter, {.id = "o-2", .order_number = "202612190002"});
  // The later job is inserted first, so a list in insertion order would fail this test.
  insert_print_job(counter, {.id = "j-tags",
                             .kind = "tags",
                             .state = "submitted",
                             .created_at = "2026-12-19T05:00:01.000Z",
                             .printer_id = "Tags",
                             .os_job_id = "Tags-7",
                             .last_error = "low paper"});
  insert_print_job(counter, {.id = "j-bill", .created_at = "2026-12-19T05:00:00.000Z", .skipped = true});
  insert_print_job(counter, {.id = "j-other", .order_id = "o-2"});

  // Comparing text rather than parsed JSON also pins the field order and shows that absent values
  // are written as null.
  EXPECT_EQ(counter.call("counter_list_print_jobs", {{"orderId", "o-1"}}).value(),
            "[{\"id\":\"j-bill\",\"kind\":\"bill\",\"state\":\"skipped\",\"printerId\":null,\"osJobId\":null,"
            "\"lastError\":null,\"orderId\":\"o-1\",\"orderNumber\":\"202612190001\"},"
            "{\"id\":\"j-tags\",\"kind\":\"tags\",\"state\":\"submitted\",\"printerId\":\"Tags\","
            "\"osJobId\":\"Tags-7\",\"lastError\":\"low paper\",\"orderId\":\"o-1\","
            "\"orderNumber\":\"202612190001\"}]");
  // An unknown order gives an empty array, not an error.
  EXPECT_EQ(counter.ok("counter_list_print_jobs", {{"orderId", "nobody"}}), json::Json::array());
}

TEST(ListPrintJobs, QueueListsJobsNeedingAttentionFirstAtMostTwoHundred) {
  CounterFixture counter;
  // The order is cancelled and trashed, yet its jobs still appear, because the queue does not
  // filter on the order.
  insert_order(counter, {.status = "cancelled", .trashed_at = "2026-12-20T00:00:00.000Z"});
  insert_print_job(counter, {.id = "done", .state = "submitted", .created_at = "2026-12-19T09:00:00.000Z"});
  insert_print_job(counter, {.id = "held", .created_at = "2026-12-19T09:30:00.000Z", .skipped = true});
  // The times step by one second: i=50 gives 05:00:50 and i=249 gives 05:04:09.
  for (int i = 0; i < 250; ++i) {
    insert_print_job(counter, {.id = fmt::format("f-{:03}", i),
                               .kind = "tags",
                               .state = "failed",
                               .created_at = fmt::format("2026-12-19T05:{:02}:{:02}.000Z", i / 60, i % 60)});
  }
  json::Json queue = counter.ok("counter_list_print_jobs", {{"orderId", nullptr}});
  ASSERT_EQ(queue.size(), 200u);
  // Newest first, 249 down to 50 is exactly 200 jobs. "done" and "held" are later than all of them
  // but belong to the second group, so the limit cuts them off.
  EXPECT_EQ(queue[0]["id"], "f-249");
  EXPECT_EQ(queue[199]["id"], "f-050");
  for (const json::Json& job : queue) EXPECT_EQ(job["state"], "failed");
}

TEST(ListPrintJobs, QueueSortsSkippedAmongTheFinished) {
  CounterFixture counter;
  insert_order(counter, {});
  insert_print_job(counter, {.id = "held", .created_at = "2026-12-19T09:30:00.000Z", .skipped = true});
  insert_print_job(counter, {.id = "done", .state = "submitted", .created_at = "2026-12-19T09:00:00.000Z"});
  insert_print_job(counter, {.id = "old-pending", .kind = "tags", .created_at = "2026-12-19T01:00:00.000Z"});
  insert_print_job(
      counter,
      {.id = "unsure", .kind = "tags", .state = "uncertain", .created_at = "2026-12-19T02:00:00.000Z"});
  // Here the argument is left out, while the test above passes null; both ask for the queue.
  json::Json queue = counter.ok("counter_list_print_jobs");
  std::vector<std::string> ids;
  for (const json::Json& job : queue) ids.push_back(job["id"].get<std::string>());
  // "unsure" at 02:00 precedes "old-pending" at 01:00 in the first group, then "held" at 09:30
  // precedes "done" at 09:00 in the second.
  EXPECT_EQ(ids, (std::vector<std::string>{"unsure", "old-pending", "held", "done"}));
}

TEST(ListPrintJobs, NeedsSomebodySignedIn) {
  CounterFixture counter({.set_up_admin = false});
  EXPECT_EQ(counter.error("counter_list_print_jobs"), "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::print_queue
