/*
 * Tests drive bill edits through the `counter_edit_order` command and then read the answer, the
 * SQL rows and the stored print payloads. The fixture saves one order, and a test's edit is first
 * priced by the counter, so its reviewed total matches unless the test alters it. Together they
 * pin which edits are refused and in what order, when lines and pieces survive, what the audit row
 * holds, and which print jobs are withdrawn or added. Several checks take the newest row by rowid,
 * so they rest on insertion order and not on stored times.
 */
#include "orders/edit_order.h"

#include <gtest/gtest.h>

#include "orders/order_test_support.h"
#include "printing/print_document.h"
#include "support/order_rows.h"

namespace wexlo::orders {
namespace {

using namespace testing;

// Each test starts from its own save: one washed shirt at 3000 and two ironed ones at 1000 each,
// so 5000 in all, three pieces, and a bill job and a tag job that are both pending. `order_id`
// names the order that `edit` and `edit_error` act on; a test may point it at another one.
class EditOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const json::Json saved = save(counter, save_request(counter, shirts()));
    order_id = saved["orderId"].get<std::string>();
  }

  // The edit request of `order` at the total its quote gives now.
  json::Json edit_input(json::Json order, const std::string& reason = "Customer asked") {
    // The draft is priced before the edit's own keys are added, and on a by-value copy, so the
    // caller's draft stays clean and can be changed and priced again.
    const json::Json priced = quote(counter, order);
    order["reason"] = reason;
    order["reviewedTotalMinor"] = priced["totalMinor"];
    return order;
  }

  json::Json edit(const json::Json& input) {
    return counter.ok("counter_edit_order", {{"orderId", order_id}, {"input", input}});
  }
  // An empty `id` stands for the fixture's order, so this helper cannot send an empty order id.
  std::string edit_error(const json::Json& input, const std::string& id = "") {
    return counter.error("counter_edit_order", {{"orderId", id.empty() ? order_id : id}, {"input", input}});
  }

  // `from` is pasted into the SQL as it is, so it may carry a WHERE clause after the table name.
  std::int64_t count(const std::string& from) { return counter.integer("SELECT COUNT(*) FROM " + from); }

  // Flattens the print queue, in insertion order, into kind:state:skipped:last_error; a fresh bill
  // reads `bill:pending:0:-`. The IFNULL matters: joining a NULL error would make the whole entry
  // NULL, and group_concat would silently drop that job.
  std::string jobs() {
    return counter
        .text(
            "SELECT group_concat(kind||':'||state||':'||skipped||':'||IFNULL(last_error,'-'),' | ') FROM "
            "(SELECT * "
            "FROM print_jobs ORDER BY rowid)")
        .value_or("");
  }

  PinnedCounter counter;
  std::string order_id;
};

// Item 1 is the ironed line of quantity 2, so a price of 900 brings the total from 5000 to 3000 +
// 2 * 900 = 4800.
json::Json repriced_shirts(std::int64_t iron_price) {
  json::Json order = shirts();
  order["items"][1]["unitPriceOverrideMinor"] = iron_price;
  return order;
}

TEST_F(EditOrderTest, OnlyAnAdministratorMayEditAndTheReasonIsChecked) {
  json::Json staff = counter.create_staff("Ravi Kale", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  // The reason is empty as well, so the access message shows that the role is checked before the
  // reason.
  json::Json input = edit_input(shirts(), "");
  EXPECT_EQ(edit_error(input), "Administrator access is required to edit a bill.");
  counter.sign_in_admin();
  const std::string refused = "Give a reason of 3 to 200 characters.";
  const struct {
    std::string reason;
    bool ok;
  } cases[] = {{" ab ", false},
               {"abc", true},
               {std::string(200, 'r'), true},
               {std::string(201, 'r'), false},
               {"  मराठी  ", true}};
  // Length counts after trimming: " ab " is four characters as sent but two once trimmed, and is
  // refused. The draft never changes between rounds, so the total reviewed at the start stays
  // valid for each edit.
  for (const auto& c : cases) {
    input["reason"] = c.reason;
    if (c.ok) {
      edit(input);
    } else {
      EXPECT_EQ(edit_error(input), refused) << c.reason;
    }
  }
  EXPECT_EQ(counter.text(
                "SELECT json_extract(details_json,'$.reason') FROM counter_audit WHERE action='order_edited' "
                "ORDER BY rowid DESC LIMIT 1"),
            "मराठी");
  // Three of the five reasons are accepted, which gives three audit rows and takes the version
  // from 1 to 4. A refused edit adds to neither.
  EXPECT_EQ(count("counter_audit WHERE action='order_edited'"), 3);
  EXPECT_EQ(counter.integer("SELECT version FROM orders"), 4);
}

TEST_F(EditOrderTest, RefusalsComeInTheirOrderAndChangeNothing) {
  const std::string before = jobs();
  json::Json input = edit_input(repriced_shirts(900));
  // The quote gives 4800 and 4801 is sent: a difference of one minor unit is enough to refuse.
  input["reviewedTotalMinor"] = input["reviewedTotalMinor"].get<std::int64_t>() + 1;
  EXPECT_EQ(edit_error(input),
            "The total changed (rates or discounts). Review the refreshed total before saving.");
  // The items are emptied after pricing. An unknown order id is sent too, so the garment message
  // shows that the draft is checked before the order is looked up.
  json::Json empty = edit_input(shirts());
  empty["items"] = json::Json::array();
  EXPECT_EQ(edit_error(empty, "nope"), "Add at least one garment.");
  EXPECT_EQ(edit_error(edit_input(shirts()), "nope"), "Order not found.");
  // The order is both cancelled and in the bin, and the bin message wins. Clearing `trashed_at`
  // next is what lets the cancelled refusal show.
  counter.execute("UPDATE orders SET status='cancelled',trashed_at='2026-12-20T00:00:00.000Z'");
  EXPECT_EQ(edit_error(edit_input(shirts())), "This order is in the bin. Restore it before editing.");
  counter.execute("UPDATE orders SET trashed_at=NULL");
  EXPECT_EQ(edit_error(edit_input(shirts())), "A cancelled order cannot be edited.");
  // The status can be edited again, but the promised time is gone, and the edit must fail instead
  // of going on without one. Only the start of the message is pinned.
  counter.execute("UPDATE orders SET status='received',expected_ready_at=NULL");
  EXPECT_EQ(edit_error(edit_input(shirts())).rfind("Local counter database error: ", 0), 0u);
  EXPECT_EQ(jobs(), before);
  EXPECT_EQ(count("counter_audit WHERE action='order_edited'"), 0);
  EXPECT_EQ(counter.integer("SELECT version FROM orders"), 1);
}

TEST_F(EditOrderTest, APriceChangeKeepsLinesAndPiecesEvenWhenPacked) {
  // Item ids in row order, then each piece's id and short id in position order. Rows deleted and
  // written again would get new ids, so an equal string proves they were kept.
  const auto ids = [&] {
    return counter.text("SELECT group_concat(id) FROM (SELECT id FROM order_items ORDER BY rowid)")
               .value_or("") +
           "/" +
           counter
               .text(
                   "SELECT group_concat(id||short_id) FROM (SELECT id,short_id FROM order_pieces ORDER BY "
                   "position)")
               .value_or("");
  };
  const std::string before = ids();
  const std::string piece = counter.text("SELECT id FROM order_pieces WHERE position=1").value();
  // From here one piece counts as packed, which blocks changes to items and quantities but not to
  // prices.
  wexlo::testing::insert_match(counter, order_id, piece, "packing");
  const json::Json edited = edit(edit_input(repriced_shirts(900)));
  EXPECT_EQ(ids(), before);
  EXPECT_EQ(edited["totalMinor"], 4800);
  EXPECT_EQ(counter.integer("SELECT unit_price_minor FROM order_items WHERE service_method_id='svc-iron'"),
            900);
  EXPECT_EQ(counter.integer("SELECT line_total_minor FROM order_items WHERE service_method_id='svc-iron'"),
            1800);
  // SQLite's json_extract returns JSON false as 0 and true as 1, so the flag is compared as that
  // digit.
  EXPECT_EQ(counter.text("SELECT json_extract(details_json,'$.linesChanged') FROM counter_audit WHERE "
                         "action='order_edited'"),
            "0");

  json::Json more = shirts();
  more["items"][1]["quantity"] = 3;
  EXPECT_EQ(edit_error(edit_input(more)),
            "Some items were already packed or handed over, so the items and quantities cannot change. You "
            "can still "
            "change prices, the customer and payments.");
  EXPECT_EQ(ids(), before);
}

TEST_F(EditOrderTest, ChangedLinesReplaceThePiecesAndKeepTheirTagging) {
  json::Json order = shirts();
  order["items"][0]["quantity"] = 2;                              // washed shirts: tagged
  order["items"].push_back(line("g-saree", "svc-iron", 1));       // new and ironed: untagged
  order["items"].push_back(line("g-saree", "svc-dry-clean", 1));  // new: tagged
  const json::Json edited = edit(edit_input(order));
  const json::Json& pieces = edited["pieces"];
  ASSERT_EQ(pieces.size(), 6u);
  // Tagged pieces come first, each group in line order: the two washed shirts take 1 and 2, the
  // dry-cleaned saree 3, although its line is last, then the two ironed shirts 4 and 5 and the
  // ironed saree 6.
  const char* services[] = {"Wash + Press", "Wash + Press", "Dry Clean", "Iron", "Iron", "Iron"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pieces[i]["position"], i + 1);
    EXPECT_EQ(pieces[i]["total"], 6);
    EXPECT_EQ(pieces[i]["shortId"], "2612190001-" + std::to_string(i + 1));
    EXPECT_EQ(pieces[i]["service"], services[i]) << i;
    EXPECT_EQ(pieces[i]["tagged"], i < 3) << i;
  }
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM order_pieces WHERE created_at='2026-12-19T05:30:00.000Z'"),
            6);
  EXPECT_EQ(counter.text("SELECT json_extract(details_json,'$.linesChanged') FROM counter_audit WHERE "
                         "action='order_edited'"),
            "1");
  // Swapping two lines is a change of lines too.
  json::Json swapped = order;
  // The same garments, quantities and prices in another order: lines are compared by place, not as
  // a set.
  std::swap(swapped["items"][0], swapped["items"][1]);
  edit(edit_input(swapped));
  EXPECT_EQ(counter.text("SELECT json_extract(details_json,'$.linesChanged') FROM counter_audit WHERE "
                         "action='order_edited' ORDER BY rowid DESC LIMIT 1"),
            "1");
}

TEST_F(EditOrderTest, ManualDiscountAndCustomerAreStoredAndAudited) {
  // The stored total is in rupees. This odd value must come back as 12345 in the audit's
  // `previousTotalMinor`, which shows that the figure is read from the order row and not priced
  // anew.
  counter.execute("UPDATE orders SET total_amount=123.45");
  json::Json order = draft(shirts()["items"], " Asha P ", "+91 91234 56789");
  order["manualDiscountMinor"] = 500;
  json::Json edited = edit(edit_input(order, "  wrong phone  "));
  EXPECT_EQ(edited["manualDiscountMinor"], 500);
  EXPECT_EQ(edited["customerName"], "Asha P");
  EXPECT_EQ(edited["customerPhone"], "9123456789");
  EXPECT_EQ(counter.text("SELECT discount_type FROM orders"), "fixed");
  // The discount is also stored in rupees, 5.00 here; rounding before the cast keeps a
  // floating-point value just under 500 from being cut to 499.
  EXPECT_EQ(counter.integer("SELECT CAST(ROUND(discount_value*100) AS INTEGER) FROM orders"), 500);
  // The new phone number adds a second customer row; the first customer's row is not overwritten.
  EXPECT_EQ(count("customers"), 2);
  // The whole text is compared, so key order counts too. The name, phone and reason appear trimmed
  // or normalised, and the new total is 5000 - 500 = 4500.
  EXPECT_EQ(
      counter.text("SELECT details_json FROM counter_audit WHERE action='order_edited'"),
      "{\"linesChanged\":false,\"manualDiscountMinor\":500,\"newCustomer\":{\"name\":\"Asha P\",\"phone\":"
      "\"9123456789\"},\"newLines\":[{\"garment\":\"Shirt / T-shirt\",\"quantity\":1,\"service\":\"Wash + "
      "Press\","
      "\"unitPriceMinor\":3000},{\"garment\":\"Shirt / "
      "T-shirt\",\"quantity\":2,\"service\":\"Iron\",\"unitPriceMinor\":"
      "1000}],\"newTotalMinor\":4500,\"previousCustomer\":{\"name\":\"Asha Patil\",\"phone\":\"9876543210\"},"
      "\"previousLines\":[{\"garment\":\"Shirt / T-shirt\",\"quantity\":1,\"service\":\"Wash + Press\","
      "\"unitPriceMinor\":3000},{\"garment\":\"Shirt / T-shirt\",\"quantity\":2,\"service\":\"Iron\","
      "\"unitPriceMinor\":1000}],\"previousManualDiscountMinor\":0,\"previousTotalMinor\":12345,\"reason\":"
      "\"wrong "
      "phone\"}");
  // Taking the discount away also has to turn the stored type from "fixed" back to "percentage".
  order["manualDiscountMinor"] = 0;
  edited = edit(edit_input(order));
  EXPECT_EQ(edited["manualDiscountMinor"], 0);
  EXPECT_EQ(counter.text("SELECT discount_type FROM orders"), "percentage");
}

// The shop clock ran a day fast when the order was saved with its discount and was then set right. The edit
// that removed the discount is the newest row of the trail although its time is earlier; the view and the
// next edit, which starts from the view, must both see the discount gone.
TEST_F(EditOrderTest, AClockSetBackDoesNotBringARemovedDiscountBack) {
  // The save is stamped a day later than the edits that follow, so a lookup by latest time would
  // find the save's discount of 700 again.
  core::set_now_for_testing(kSaveTime + std::chrono::hours(24));
  json::Json order = shirts();
  order["manualDiscountMinor"] = 700;
  const std::string fast_order =
      save(counter, save_request(counter, order, "fast-clock"))["orderId"].get<std::string>();
  core::set_now_for_testing(kSaveTime);
  order_id = fast_order;

  order["manualDiscountMinor"] = 0;
  EXPECT_EQ(edit(edit_input(order, "no discount after all"))["manualDiscountMinor"], 0);
  EXPECT_EQ(counter.ok("counter_get_order", {{"orderId", order_id}})["manualDiscountMinor"], 0);
  // This second edit records what it took as the previous discount; 700 here would mean it had
  // started from the save's row.
  edit(edit_input(order, "phone checked"));
  EXPECT_EQ(counter.integer("SELECT json_extract(details_json,'$.previousManualDiscountMinor') FROM "
                            "counter_audit WHERE action='order_edited' ORDER BY rowid DESC LIMIT 1"),
            0);
}

TEST_F(EditOrderTest, PendingJobsAreWithdrawnAndTheNewOnesWaitForARequest) {
  // A submitted job is no longer pending, so the edit must leave it alone.
  counter.execute("UPDATE print_jobs SET state='submitted' WHERE kind='tags'");
  wexlo::testing::insert_print_job(counter, {.id = "reprint",
                                             .order_id = order_id,
                                             .created_at = "2026-12-19T06:00:00.000Z",
                                             .source_job_id = std::nullopt});
  counter.execute(
      "UPDATE print_jobs SET source_job_id=(SELECT id FROM print_jobs WHERE kind='bill' AND id<>'reprint') "
      "WHERE id='reprint'");
  // Changed after the save, so that the old and the current shop header can be told apart in the
  // new bill.
  counter.execute(
      "INSERT OR REPLACE INTO app_settings(key,value,updated_at) VALUES('shop_name','New Name','t')");
  edit(edit_input(repriced_shirts(900)));
  // In row order: the saved bill, the submitted tags, the reprint, then the new bill and tags.
  // Both pending bills are withdrawn, and the new jobs start as failed, so they wait for a
  // request.
  EXPECT_EQ(jobs(),
            "bill:failed:0:The bill was edited before this printed. | tags:submitted:0:- | "
            "bill:failed:0:The bill was edited before this printed. | "
            "bill:failed:0:The bill was edited. Print it again when needed. | "
            "tags:failed:0:The bill was edited. Print it again when needed.");
  auto bill = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill' ORDER BY rowid DESC LIMIT 1"));
  ASSERT_TRUE(bill) << bill.error();
  EXPECT_NE(bill->bill()->header.shop_name, "New Name");  // the header of the saved bill
  // The order's own save time, 05:30 UTC, shown in Indian time.
  EXPECT_EQ(bill->bill()->created_at_ist, "19 Dec 2026 11:00 AM");
  EXPECT_EQ(bill->bill()->balance_minor, 4800);
  auto tags = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='tags' ORDER BY rowid DESC LIMIT 1"));
  ASSERT_TRUE(tags) << tags.error();
  // Only the washed shirt is tagged. The strip numbers itself by tagged pieces, so its total is 1
  // although the order has three pieces.
  ASSERT_EQ(tags->tags()->pieces.size(), 1u);
  EXPECT_EQ(tags->tags()->pieces[0].total, 1u);
}

TEST_F(EditOrderTest, AnUnreadableStoredBillTakesTheCurrentHeader) {
  counter.execute(
      "INSERT OR REPLACE INTO app_settings(key,value,updated_at) VALUES('shop_name','New Name','t')");
  // With the stored bill unreadable its header cannot be carried over, and the edit must still
  // succeed.
  counter.execute("UPDATE print_jobs SET payload_json='not json' WHERE kind='bill'");
  edit(edit_input(repriced_shirts(900)));
  auto bill = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill' ORDER BY rowid DESC LIMIT 1"));
  ASSERT_TRUE(bill) << bill.error();
  EXPECT_EQ(bill->bill()->header.shop_name, "New Name");
}

TEST_F(EditOrderTest, ASkippedBillStaysSkippedAndTheNewBillIsHeldBackToo) {
  // Marks the saved bill as skipped while it stays pending, the one kind of pending job an edit
  // does not fail.
  counter.execute("UPDATE print_jobs SET skipped=1 WHERE kind='bill'");
  edit(edit_input(repriced_shirts(900)));
  // Skipping concerns the bill alone: the old tags are withdrawn and the new tags wait for a
  // request as usual.
  EXPECT_EQ(jobs(),
            "bill:pending:1:- | tags:failed:0:The bill was edited before this printed. | bill:pending:1:- | "
            "tags:failed:0:The bill was edited. Print it again when needed.");
}

TEST_F(EditOrderTest, LoweringTheTotalBelowWhatWasPaidMakesItOverpaid) {
  // 48.0 rupees is 4800 minor units. The edit leaves a single ironed shirt at 1000, so the balance
  // turns negative, 1000 - 4800 = -3800, and is not held at zero.
  wexlo::testing::insert_payment(counter, {.order_id = order_id, .amount = 48.0});
  json::Json order = shirts();
  order["items"] = {line("g-shirt", "svc-iron", 1)};
  const json::Json edited = edit(edit_input(order));
  EXPECT_EQ(edited["paymentStatus"], "overpaid");
  EXPECT_EQ(edited["balanceMinor"], 1000 - 4800);
  auto bill = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill' ORDER BY rowid DESC LIMIT 1"));
  EXPECT_EQ(bill->bill()->paid_minor, 4800);
  EXPECT_EQ(bill->bill()->balance_minor, -3800);
  // No piece is tagged any more: only a new bill.
  EXPECT_EQ(count("print_jobs WHERE last_error='The bill was edited. Print it again when needed.'"), 1);
}

TEST_F(EditOrderTest, AFailureInsideRollsEverythingBack) {
  const std::string before = jobs();
  // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction open,
  // so anything the edit wrote earlier disappears only if the edit itself rolls back.
  counter.execute(
      "CREATE TRIGGER no_audit BEFORE INSERT ON counter_audit BEGIN SELECT RAISE(ABORT,'disk is full'); "
      "END");
  // The customer and lines both differ from the saved ones, so a leftover write would show: a
  // second customer, two pieces instead of three, or the new name on the order.
  json::Json order = draft({line("g-saree", "svc-iron", 2)}, "Someone Else", "91234 56789");
  EXPECT_EQ(edit_error(edit_input(order)), "Local counter database error: disk is full");
  counter.execute("DROP TRIGGER no_audit");
  EXPECT_EQ(jobs(), before);
  EXPECT_EQ(count("customers"), 1);
  EXPECT_EQ(count("order_pieces"), 3);
  EXPECT_EQ(counter.text("SELECT customer_name FROM orders"), "Asha Patil");
  EXPECT_EQ(counter.integer("SELECT version FROM orders"), 1);
}

}  // namespace
}  // namespace wexlo::orders
