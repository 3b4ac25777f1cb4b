// The bill preview commands through the command table.
#include "orders/bill_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/clock.h"
#include "core/time.h"
#include "payments/order_rows_for_tests.h"
#include "printing/print_document.h"
#include "support/counter_fixture.h"

namespace wexlo::orders {
namespace {

using payments::testing::insert_order;
using payments::testing::insert_payment;
using payments::testing::PaymentRowSpec;
using wexlo::testing::CounterFixture;

// The stored bill of an order of 1000.00: one line of two shirts, 200.00 paid at saving.
printing::BillDocument stored_bill(std::string number = "LA-0007") {
  // The amounts have to agree, since the preview validates them: 2 x 50000 = 100000 for the line
  // and the subtotal, and 20000 + 80000 = 100000 for paid and balance. Change one and the others
  // must follow.
  printing::BillDocument bill;
  bill.header.shop_name = "Shubh";
  bill.order_number = std::move(number);
  bill.created_at_ist = "01 Feb 2026 01:30 PM";
  bill.promised_at_ist = "03 Feb 2026 05:00 PM";
  bill.customer_name = "Meera";
  bill.customer_phone = "9876543210";
  bill.items = {{"Shirt", "Wash", 2, 50000, 100000}};
  bill.subtotal_minor = 100000;
  bill.paid_minor = 20000;
  bill.balance_minor = 80000;
  bill.physical_piece_count = 2;
  return bill;
}

// The row always belongs to order-1. `created_at` decides which job is newest, and a `source`
// makes the job a reprint, which the preview passes over.
void insert_job(CounterFixture& counter, const std::string& id, const std::string& kind,
                const std::string& payload, const std::string& created_at,
                std::optional<std::string> source = std::nullopt, const std::string& state = "submitted") {
  counter.execute(
      "INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at,source_job_id) "
      "VALUES(?,'order-1',?,?,?,?,?,?)",
      id, kind, state, payload, created_at, created_at, source);
}

// Joins the lines of all pages in their order and drops size and position, for tests that care
// only about the wording.
std::vector<std::string> texts(const json::Json& preview) {
  std::vector<std::string> out;
  for (const auto& page : preview["pages"]) {
    for (const auto& line : page["lines"]) out.push_back(line["text"].get<std::string>());
  }
  return out;
}

// Compares whole lines, not parts of them, so "Paid: ₹1200.00" is not satisfied by a line that
// begins "Paid so far:".
bool has(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class OrderBillPreview : public ::testing::Test {
 protected:
  // The order's total of 1000.00 rupees equals the 100000 of `stored_bill`. The preview takes the
  // balance from the order's total but keeps the subtotal of the document, so the two must match.
  void SetUp() override { insert_order(counter_, "order-1", 1000.0); }
  json::Json preview() { return counter_.ok("counter_preview_order_bill", {{"orderId", "order-1"}}); }
  // The id can be replaced to ask for an order that does not exist.
  std::string refusal(std::string order_id = "order-1") {
    return counter_.error("counter_preview_order_bill", {{"orderId", order_id}});
  }
  CounterFixture counter_;
};

// j3 is the newest row but has a source, and j1 is older, so j2 is chosen although it is still
// pending. The voided 999.00 does not count: 200.00 + 150.50 = 350.50 paid, and 1000.00 - 350.50 =
// 649.50 due, in place of the 200.00 and 800.00 stored in the document.
TEST_F(OrderBillPreview, ShowsTheNewestBillWithLivePayments) {
  insert_job(counter_, "j1", "bill", printing::PrintDocument{stored_bill("OLD-1")}.to_json(),
             "2026-02-01T08:00:00.000Z");
  insert_job(counter_, "j2", "bill", printing::PrintDocument{stored_bill("LA-0007")}.to_json(),
             "2026-02-02T08:00:00.000Z", std::nullopt, "pending");
  insert_job(counter_, "j3", "bill", printing::PrintDocument{stored_bill("REPRINT-1")}.to_json(),
             "2026-02-03T08:00:00.000Z", "j2");
  insert_payment(counter_, {.id = "p1", .amount_rupees = 200.0});
  insert_payment(counter_, {.id = "p2", .amount_rupees = 150.5});
  insert_payment(counter_, {.id = "p3", .amount_rupees = 999.0, .voided_at = "2026-02-01T10:00:00+00:00"});

  const json::Json page = preview();
  // Compared as written JSON, so a change in rounding or number format shows as well as a change
  // in size.
  EXPECT_EQ(json::write(page["widthPt"]), "595.2756");
  EXPECT_EQ(json::write(page["heightPt"]), "419.52756");
  ASSERT_EQ(page["pages"].size(), 1u);
  const std::vector<std::string> lines = texts(page);
  EXPECT_TRUE(has(lines, "Bill: LA-0007"));
  EXPECT_TRUE(has(lines, "Paid so far: ₹350.50"));
  EXPECT_TRUE(has(lines, "Balance due: ₹649.50"));
  // The stored document is not changed.
  EXPECT_EQ(counter_.text("SELECT payload_json FROM print_jobs WHERE id='j2'"),
            printing::PrintDocument{stored_bill("LA-0007")}.to_json());
  // Keys of a line in their order.
  const json::Json& first = page["pages"][0]["lines"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The keys are compared as a sequence, so moving a field in the answer fails here even when its
  // value is right.
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "sizePt", "bold", "xPt", "yPt"}));
  const json::Json& rule = page["pages"][0]["rules"][0];
  keys.clear();
  for (const auto& [key, value] : rule.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"x1Pt", "x2Pt", "yPt"}));
}

// 1000.00 - 1200.00 gives a balance of -200.00, which is shown and not refused or cut to zero. The
// paid label also changes, from "Paid so far:" to "Paid:".
TEST_F(OrderBillPreview, OverpaidOrderStillPreviews) {
  insert_job(counter_, "j1", "bill", printing::PrintDocument{stored_bill()}.to_json(),
             "2026-02-01T08:00:00.000Z");
  insert_payment(counter_, {.id = "p1", .amount_rupees = 1200.0});
  const std::vector<std::string> lines = texts(preview());
  EXPECT_TRUE(has(lines, "Paid: ₹1200.00"));
  EXPECT_TRUE(has(lines, "Balance due: -₹200.00"));
}

// Each bill job added here is created later than the one before, so it becomes the newest and
// hides the earlier fault. The steps depend on this order of times.
TEST_F(OrderBillPreview, Refusals) {
  EXPECT_EQ(refusal(), "Saved print document not found.");
  EXPECT_EQ(refusal("no-such-order"), "Saved print document not found.");

  insert_job(counter_, "t1", "tags", "{}", "2026-02-01T07:00:00.000Z");
  // The row says bill while its payload is a tag document. It decodes, so the refusal comes from
  // the check of the document's kind and not from the decoder.
  insert_job(counter_, "j1", "bill", printing::PrintDocument{printing::TagDocument{}}.to_json(),
             "2026-02-01T08:00:00.000Z");
  EXPECT_EQ(refusal(), "Saved bill document has the wrong format.");

  // Readable JSON with a field missing: the decoder's own message follows the fixed start of the
  // sentence.
  insert_job(counter_, "j2", "bill", R"({"kind":"bill"})", "2026-02-01T09:00:00.000Z");
  EXPECT_EQ(refusal(), "Saved print document is invalid: missing field `document`");

  printing::BillDocument blank = stored_bill();
  // Spaces alone count as empty. The document decodes and is of the right kind, so this refusal
  // comes from the last step, the layout.
  blank.customer_name = "  ";
  insert_job(counter_, "j3", "bill", printing::PrintDocument{blank}.to_json(), "2026-02-01T10:00:00.000Z");
  EXPECT_EQ(refusal(), "Invalid print request: customer name cannot be empty");

  // Puts a good bill into the same row. That the preview now works shows the blank name was the
  // only obstacle, and that the refusal after the lock is due to the session alone.
  counter_.execute("UPDATE print_jobs SET payload_json=? WHERE id='j3'",
                   printing::PrintDocument{stored_bill()}.to_json());
  EXPECT_TRUE(texts(preview()).size() > 0);

  counter_.session().lock();
  EXPECT_EQ(refusal(), "Log in before using the local counter.");
}

// Drafts: seeded rate card (a shirt ironed is 10.00, a saree dry-cleaned 170.00), default shop settings.
class DraftBillPreview : public ::testing::Test {
 protected:
  DraftBillPreview() {
    // 09:00 UTC is 14:30 in India, the "02:30 PM" expected below. Members are built before this
    // body runs, so the counter already exists when the clock is pinned.
    core::set_now_for_testing(date::sys_days{date::year{2026} / 2 / 1} + std::chrono::hours(9));
  }
  // The spaces around the name and inside the phone number are deliberate input: the bill must
  // show "Meera Shah" and "9876543210".
  static json::Json draft(json::Json items, std::string phone = "98765 43210") {
    return {{"customer", {{"name", "  Meera Shah "}, {"phone", phone}}}, {"items", std::move(items)}};
  }
  // The ids must exist in the seeded rate card, because the draft carries no price of its own.
  static json::Json line(std::string garment, std::string service, int quantity) {
    return {{"garmentId", garment}, {"serviceId", service}, {"quantity", quantity}};
  }
  CounterFixture counter_;
};

// Three shirts at 10.00 make 30.00, and one saree at 170.00 brings the total to 200.00. Pieces are
// 3 + 1 = 4, and with nothing paid the balance equals the total.
TEST_F(DraftBillPreview, TheBillTheDraftWouldPrintNow) {
  // Counted first because the fixture's own setup may already have left audit rows; the test
  // compares against this count, not against zero.
  const std::int64_t audit_rows = counter_.integer("SELECT COUNT(*) FROM counter_audit");
  const json::Json page =
      counter_.ok("counter_preview_draft_bill",
                  {{"input", draft({line("g-shirt", "svc-iron", 3), line("g-saree", "svc-dry-clean", 1)})}});
  EXPECT_EQ(json::write(page["widthPt"]), "595.2756");
  ASSERT_EQ(page["pages"].size(), 1u);
  const std::vector<std::string> lines = texts(page);
  for (const char* expected : {"Wexlo", "Bill: NOT SAVED YET", "Received: 01 Feb 2026 02:30 PM",
                               "Customer: Meera Shah", "Ready by: 03 Feb 2026 05:00 PM", "Phone: 9876543210",
                               "Due this order: ₹200.00", "Paid so far: ₹0.00", "Balance due: ₹200.00",
                               "Total pieces: 4", "₹10.00", "₹30.00", "₹170.00", "Total: ₹200.00"}) {
    EXPECT_TRUE(has(lines, expected)) << expected;
  }
  // The shop name is centred at the top; the title sits under the shop block's rule.
  const json::Json& name = page["pages"][0]["lines"][0];
  EXPECT_EQ(name["text"], "Wexlo");
  EXPECT_EQ(json::write(name["sizePt"]), "18.0");
  EXPECT_EQ(json::write(name["yPt"]), "24.0");
  EXPECT_EQ(name["bold"], true);
  // The rule at 52.0 lies between the name at 24.0 and the title at 63.0: y grows down the page.
  EXPECT_EQ(json::write(page["pages"][0]["rules"][0]["yPt"]), "52.0");
  const json::Json& title = page["pages"][0]["lines"][1];
  EXPECT_EQ(title["text"], "Bill: NOT SAVED YET");
  EXPECT_EQ(json::write(title["xPt"]), "24.0");
  EXPECT_EQ(json::write(title["yPt"]), "63.0");
  // Nothing is written.
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM counter_audit"), audit_rows);
  EXPECT_EQ(counter_.integer("SELECT COUNT(*) FROM orders"), 0);
}

// Each draft shows which check speaks. An empty list with a good phone fails on the garments, and
// a good line with a short phone fails on the number.
TEST_F(DraftBillPreview, RefusalsInOrder) {
  EXPECT_EQ(counter_.error("counter_preview_draft_bill", {{"input", draft(json::Json::array())}}),
            "Add at least one garment.");
  EXPECT_EQ(counter_.error("counter_preview_draft_bill",
                           {{"input", draft({line("g-shirt", "svc-iron", 1)}, "12345")}}),
            "Enter a 10-digit mobile number.");
  // The empty list is sent once more; the sign-in sentence now replaces the one about garments, so
  // the session is checked before the draft is priced.
  counter_.session().lock();
  EXPECT_EQ(counter_.error("counter_preview_draft_bill", {{"input", draft(json::Json::array())}}),
            "Log in before using the local counter.");
}

TEST_F(DraftBillPreview, WorksWhileARestoreIsStaged) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before the command runs. Its presence in the counter's folder is what stages the restore.
  std::ofstream(counter_.folder() / "laundry.restore.pending.db") << "staged";
  const json::Json page =
      counter_.ok("counter_preview_draft_bill", {{"input", draft({line("g-shirt", "svc-iron", 1)})}});
  EXPECT_TRUE(has(texts(page), "Balance due: ₹10.00"));
}

}  // namespace
}  // namespace wexlo::orders
