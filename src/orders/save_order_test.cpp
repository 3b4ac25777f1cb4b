/*
 * Saves orders through the counter's commands, then looks at both the answer and the rows left in
 * the database. A request is built first, carrying the draft with its reviewed quote, so a test
 * can change rates, the clock or the request before sending it. The tests cover what one save
 * stores, repeats and clashes of the submission key, refusals, rollback, simultaneous saves,
 * payments, discounts, print choices and customers. Those that need a certain time move the shared
 * test clock.
 */
#include "orders/save_order.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "orders/order_test_support.h"
#include "printing/print_document.h"

namespace wexlo::orders {
namespace {

using namespace testing;

// The text goes into the query as it stands, so callers may add a WHERE clause after the table
// name.
std::int64_t count(PinnedCounter& counter, const std::string& table) {
  return counter.integer("SELECT COUNT(*) FROM " + table);
}

// Follows one plain order into every kind of row it leaves. The draft is one washed shirt at 3000
// and two ironed ones at 1000 each, which makes the total of 5000.
TEST(SaveOrder, StoresTheOrderItsLinesPiecesJobsAndAuditRows) {
  PinnedCounter counter;
  const json::Json saved = save(counter, save_request(counter, shirts()));
  const std::string id = saved["orderId"].get<std::string>();
  // The Indian date 20261219 followed by 0001, the first number of that day.
  EXPECT_EQ(saved["orderNumber"], "202612190001");
  EXPECT_EQ(saved["customerName"], "Asha Patil");
  EXPECT_EQ(saved["customerPhone"], "9876543210");
  EXPECT_EQ(saved["receivedAt"], "2026-12-19T05:30:00.000Z");
  EXPECT_EQ(saved["status"], "received");
  EXPECT_EQ(saved["paymentStatus"], "unpaid");
  EXPECT_EQ(saved["totalMinor"], 5000);
  EXPECT_EQ(saved["subtotalMinor"], 5000);

  // Without a manual discount the type is percentage, even though nothing is taken off.
  EXPECT_EQ(counter.text("SELECT discount_type FROM orders"), "percentage");
  EXPECT_EQ(counter.text("SELECT order_type FROM orders"), "piece");
  EXPECT_EQ(counter.text("SELECT idempotency_key FROM orders"), "key-1");
  EXPECT_EQ(counter.text("SELECT created_by FROM orders"), counter.admin_id());
  EXPECT_EQ(counter.text("SELECT expected_ready_at FROM orders"), saved["promisedAt"].get<std::string>());
  EXPECT_EQ(
      counter.text("SELECT payload_hash FROM counter_order_requests WHERE idempotency_key='key-1'")->size(),
      64u);
  // The price is stored twice, as whole paise and as a rate in rupees; both must come to 1000
  // paise.
  EXPECT_EQ(counter.integer("SELECT unit_price_minor FROM order_items WHERE service_method_id='svc-iron'"),
            1000);
  EXPECT_EQ(
      counter.integer("SELECT CAST(rate*100 AS INTEGER) FROM order_items WHERE service_method_id='svc-iron'"),
      1000);

  // The washed shirt is tagged and comes first; the ironed ones follow untagged; all count 3.
  const json::Json& pieces = saved["pieces"];
  ASSERT_EQ(pieces.size(), 3u);
  const std::string tags[] = {"2612190001-1", "2612190001-2", "2612190001-3"};
  for (std::size_t i = 0; i < 3; ++i) {
    // A piece is named after the bill number without its first two digits, then its position:
    // 202612190001 gives 2612190001-1.
    EXPECT_EQ(pieces[i]["shortId"], tags[i]);
    EXPECT_EQ(pieces[i]["position"], i + 1);
    EXPECT_EQ(pieces[i]["total"], 3);
    EXPECT_EQ(pieces[i]["tagged"], i == 0);
    EXPECT_EQ(pieces[i]["service"], i == 0 ? "Wash + Press" : "Iron");
  }

  ASSERT_EQ(saved["printJobs"].size(), 2u);
  // Both columns are joined into one text, so pending0 means waiting and not held back.
  EXPECT_EQ(counter.text("SELECT state||skipped FROM print_jobs WHERE kind='bill'"), "pending0");
  EXPECT_EQ(counter.text("SELECT state||skipped FROM print_jobs WHERE kind='tags'"), "pending0");
  auto tag_strip = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='tags'"));
  ASSERT_TRUE(tag_strip) << tag_strip.error();
  // The strip carries only the tagged piece and counts 1, while the order's own pieces count 3.
  ASSERT_EQ(tag_strip->tags()->pieces.size(), 1u);
  EXPECT_EQ(tag_strip->tags()->pieces[0].piece_id, "2612190001-1");
  EXPECT_EQ(tag_strip->tags()->pieces[0].total, 1u);
  auto bill = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill'"));
  ASSERT_TRUE(bill) << bill.error();
  EXPECT_EQ(bill->bill()->order_number, "202612190001");
  // 05:30 UTC is 11:00 in India, which is five and a half hours ahead.
  EXPECT_EQ(bill->bill()->created_at_ist, "19 Dec 2026 11:00 AM");
  EXPECT_EQ(bill->bill()->balance_minor, 5000);
  EXPECT_EQ(bill->bill()->physical_piece_count, 3u);

  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_id=? AND action='order_saved'", id),
      1);
  // With the check above, this shows that order_saved is the only audit row: no discount was given
  // and no price was changed.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_id=?", id), 1);
  EXPECT_EQ(counter.text("SELECT customer_code FROM customers").value().substr(0, 2), "C-");
  // The customer code is C- and the first eight characters of the customer's own id.
  EXPECT_EQ(counter.text("SELECT 'C-'||substr(id,1,8) FROM customers"),
            counter.text("SELECT customer_code FROM customers"));
  EXPECT_EQ(counter.text("SELECT customer_id FROM orders"), counter.text("SELECT id FROM customers"));
}

// The answer of a save is put together from what it wrote, not read back; it must be the very view the order
// shows when it is opened afterwards, for every kind of save.
TEST(SaveOrder, TheAnswerIsTheViewOfTheOrderAsStored) {
  // One kind of save: the draft, and the payment and print choices, which are null when the
  // request should leave them out.
  struct Case {
    const char* what;
    json::Json order;
    json::Json payment;
    json::Json print_preferences;
  };
  json::Json repriced = draft({line("g-shirt", "svc-wash", 2), line("g-saree", "svc-iron", 1)});
  // 12.05 rupees has no exact binary form, so this price and the 333 discount show whether the
  // answer rounds the way a read does.
  repriced["items"][0]["unitPriceOverrideMinor"] = 1205;
  repriced["manualDiscountMinor"] = 333;
  json::Json free_order = shirts();
  // Equals the subtotal, so the total becomes 0 and the order counts as paid without any payment.
  free_order["manualDiscountMinor"] = 5000;
  const Case cases[] = {
      {"plain", shirts(), nullptr, nullptr},
      {"advance with a reference",
       shirts(),
       {{"amountMinor", 1234}, {"method", "upi"}, {"reference", "UTR 9"}},
       nullptr},
      {"price override and manual discount", repriced, {{"amountMinor", 100}, {"method", "cash"}}, nullptr},
      {"fully discounted", free_order, nullptr, nullptr},
      {"bill held back, ironing tagged",
       shirts(),
       nullptr,
       {{"printBill", false},
        {"tags", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"tagged", true}}}}}},
      {"nothing tagged",
       shirts(),
       nullptr,
       {{"printBill", true},
        {"tags", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"tagged", false}}}}}},
  };
  for (const Case& c : cases) {
    // A fresh counter for each case, so the cases can share a key and start from the same bill
    // number.
    PinnedCounter counter;
    json::Json request = save_request(counter, c.order);
    if (!c.payment.is_null()) request["payment"] = c.payment;
    if (!c.print_preferences.is_null()) request["printPreferences"] = c.print_preferences;
    const json::Json saved = save(counter, request);
    // Compares the whole view, so a field added to the view but forgotten in the save fails here.
    EXPECT_EQ(saved, counter.ok("counter_get_order", {{"orderId", saved["orderId"]}})) << c.what;
  }
}

// A repeat must give the same answer and leave the tables as they were, even when the request is
// written differently.
TEST(SaveOrder, ARepeatAnswersWithTheSavedOrderAndWritesNothing) {
  PinnedCounter counter;
  const json::Json request = save_request(counter, shirts());
  const json::Json first = save(counter, request);
  // Key order and undeclared keys make no difference.
  json::Json again = json::Json::object();
  again["note"] = "second press";
  // Copies the keys in reverse, after a note that the request does not declare; neither may change
  // the hash.
  for (auto it = request.rbegin(); it != request.rend(); ++it) again[it.key()] = it.value();
  const json::Json second = save(counter, again);
  EXPECT_EQ(second, first);
  EXPECT_EQ(count(counter, "orders"), 1);
  EXPECT_EQ(count(counter, "counter_order_requests"), 1);
  EXPECT_EQ(count(counter, "counter_audit WHERE action='order_saved'"), 1);
  // The next number is still 2, so the repeat did not use up a bill number.
  EXPECT_EQ(count(counter, "order_day_sequences WHERE next_number=2"), 1);
}

// These requests all use the default key of save_request. Each differs from the first in one
// respect: the lines, the spacing of the name, or the print choices.
TEST(SaveOrder, TheSameKeyWithAnotherDraftIsRefused) {
  PinnedCounter counter;
  save(counter, save_request(counter, shirts()));
  const std::string refused = "This submission key was already used for a different order draft.";
  EXPECT_EQ(save_error(counter, save_request(counter, draft({line("g-shirt", "svc-wash", 2)}))), refused);
  // Two spaces in the name are enough to make another draft: the hash sees the name as typed,
  // although the customer lookup would treat both spellings as one person.
  EXPECT_EQ(save_error(counter, save_request(counter, draft(shirts()["items"], "Asha  Patil"))), refused);
  json::Json skipped = save_request(counter, shirts());
  skipped["printPreferences"] = {{"printBill", false}, {"tags", json::Json::array()}};
  EXPECT_EQ(save_error(counter, skipped), refused);
  EXPECT_EQ(count(counter, "orders"), 1);
}

// A key needs some visible character and at most 100 characters. A no-break space counts as blank
// too.
TEST(SaveOrder, SubmissionKeyRules) {
  PinnedCounter counter;
  const std::string invalid = "A valid order submission key is required.";
  EXPECT_EQ(save_error(counter, save_request(counter, shirts(), "")), invalid);
  EXPECT_EQ(save_error(counter, save_request(counter, shirts(), " \t\u00a0")), invalid);
  EXPECT_EQ(save_error(counter, save_request(counter, shirts(), std::string(101, 'k'))), invalid);
  save(counter, save_request(counter, shirts(), std::string(100, 'k')));
  // A leading space is allowed and is stored as part of the key, not trimmed away.
  save(counter, save_request(counter, shirts(), " spaced"));
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_order_requests WHERE idempotency_key=' spaced'"),
            1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM orders WHERE idempotency_key=' spaced'"), 1);
}

TEST(SaveOrder, AnOlderKeyWithoutItsRequestIsRefusedBeforePricing) {
  PinnedCounter counter;
  save(counter, save_request(counter, shirts(), "old"));
  // Leaves an order that has its key but no request row, the state in which a repeat cannot be
  // verified.
  counter.execute("DELETE FROM counter_order_requests");
  json::Json request = save_request(counter, shirts(), "old");
  request["items"] = json::Json::array();  // pricing would refuse this
  EXPECT_EQ(save_error(counter, request),
            "This older submission key cannot be verified. Start a new submission.");
}

// A save must refuse whenever pricing now gives anything other than the reviewed quote, whether
// the rate, the clock or the request itself is what changed.
TEST(SaveOrder, ADraftPricedDifferentlyThanReviewedIsRefused) {
  PinnedCounter counter;
  const std::string drifted = "Rates or the promised time changed. Review the refreshed quote before saving.";
  json::Json request = save_request(counter, shirts());
  // Runs after the request was built, so its quote still has the old price of 3000.
  counter.execute(
      "UPDATE garment_service_rates SET price_minor=1600,version=version+1 WHERE garment_id='g-shirt' "
      "AND service_id='svc-wash'");
  EXPECT_EQ(save_error(counter, request), drifted);

  // A promised time that moved because the save happened days after the quote.
  request = save_request(counter, shirts(), "key-2");
  core::set_now_for_testing(kSaveTime + std::chrono::days(1));
  EXPECT_EQ(save_error(counter, request), drifted);
  // The clock goes back so that the next requests are quoted and saved at the same time again.
  core::set_now_for_testing(kSaveTime);

  request = save_request(counter, shirts(), "key-3");
  // Nothing in the shop changed here; a total that is lower by 1 in the request is enough for a
  // refusal.
  request["reviewedQuote"]["totalMinor"] = request["reviewedQuote"]["totalMinor"].get<std::int64_t>() - 1;
  EXPECT_EQ(save_error(counter, request), drifted);
  // Pricing refusals come back unchanged.
  request = save_request(counter, shirts(), "key-4");
  request["items"] = json::Json::array();
  EXPECT_EQ(save_error(counter, request), "Add at least one garment.");
  EXPECT_EQ(count(counter, "orders"), 0);
}

// The day turns at midnight in India, which is 18:30 UTC. 18:29:59.999 therefore still belongs to
// the 19th, and 18:30 starts the 20th at 0001 again. The second case lies earlier on the 19th but
// gets 0002, since numbers follow the order of saving.
TEST(SaveOrder, BillNumbersFollowTheIndiaDay) {
  PinnedCounter counter;
  const struct {
    const char* at;
    const char* number;
  } cases[] = {
      {"2026-12-19T18:29:59.999Z", "202612190001"},
      {"2026-12-19T12:00:00.000Z", "202612190002"},
      {"2026-12-19T18:30:00.000Z", "202612200001"},
      {"2026-12-20T00:00:00.000Z", "202612200002"},
  };
  int key = 0;
  for (const auto& c : cases) {
    core::set_now_for_testing(*core::parse_timestamp(c.at));
    const json::Json saved = save(counter, save_request(counter, shirts(), "k" + std::to_string(++key)));
    EXPECT_EQ(saved["orderNumber"], c.number) << c.at;
  }
}

// A failure late in the save must undo all that was written before it, including the new customer
// and the bill number.
TEST(SaveOrder, AFailureInsideTheTransactionLeavesNoTraceAndGivesTheNumberBack) {
  PinnedCounter counter;
  save(counter, save_request(counter, shirts(), "k1"));
  // Print jobs are written after the customer, order, request row, lines and pieces, so failing
  // here puts all of those to the test.
  counter.execute(
      "CREATE TRIGGER no_jobs BEFORE INSERT ON print_jobs BEGIN SELECT RAISE(ABORT,'disk is full'); END");
  const json::Json other = draft({line("g-saree", "svc-dry-clean", 1)}, "Ravi Kale", "91234 56789");
  EXPECT_EQ(save_error(counter, save_request(counter, other, "k2")),
            "Local counter database error: disk is full");
  EXPECT_EQ(count(counter, "orders"), 1);
  EXPECT_EQ(count(counter, "customers"), 1);
  // Two lines and three pieces are what the first order alone left behind.
  EXPECT_EQ(count(counter, "order_items"), 2);
  EXPECT_EQ(count(counter, "order_pieces"), 3);
  EXPECT_EQ(count(counter, "counter_order_requests"), 1);
  EXPECT_EQ(count(counter, "counter_audit WHERE action LIKE 'order_%'"), 1);
  // The failed save had taken number 2, and the rollback made it the next one again.
  EXPECT_EQ(counter.integer("SELECT next_number FROM order_day_sequences"), 2);
  counter.execute("DROP TRIGGER no_jobs");
  // The same key works now, since its request row was rolled back too, and the order gets the
  // number that was given back.
  EXPECT_EQ(save(counter, save_request(counter, other, "k2"))["orderNumber"], "202612190002");
}

// Ten threads each save one order of their own and one shared request. The own saves must not
// collide on a number, and the shared one must be stored once and answered ten times.
TEST(SaveOrder, TenKeysAtOnceGetTenNumbersAndOneKeyTenTimesGetsOneOrder) {
  PinnedCounter counter;
  std::vector<json::Json> requests;
  for (int i = 0; i < 10; ++i)
    requests.push_back(save_request(counter, shirts(), "many-" + std::to_string(i)));
  const json::Json same = save_request(counter, shirts(), "same");
  std::vector<std::string> numbers(10);
  std::vector<std::string> same_ids(10);
  {
    // Leaving this block joins the threads, so the results below are read only after all of them
    // have finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 10; ++i) {
      threads.emplace_back([&, i] {
        auto answer = counter.call("counter_save_order", {{"input", requests[i]}});
        // Each thread writes only its own slot, so no lock is needed. A failed call leaves its
        // slot empty.
        if (answer) numbers[i] = json::read(*answer, json::RepeatedKeys::kRefuse).value()["orderNumber"];
        auto repeat = counter.call("counter_save_order", {{"input", same}});
        if (repeat) same_ids[i] = json::read(*repeat, json::RepeatedKeys::kRefuse).value()["orderId"];
      });
    }
  }
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 10u);
  EXPECT_EQ(std::set<std::string>(same_ids.begin(), same_ids.end()).size(), 1u);
  // Ten empty ids would also make a set of one, so this rules out that every repeat failed.
  EXPECT_FALSE(same_ids[0].empty());
  // Ten orders with keys of their own and one for the shared key.
  EXPECT_EQ(count(counter, "orders"), 11);
}

// The order total is 5000, so the amounts around it show the limits: 5001 is refused, 5000 pays in
// full, and 1 is already a part payment. Method names must match exactly, without capitals or
// spaces.
TEST(SaveOrder, AdvancePayments) {
  const std::string invalid = "Enter a valid initial payment.";
  const struct {
    std::int64_t amount;
    const char* method;
    const char* outcome;  // the refusal, or the payment status
  } cases[] = {
      {0, "cash", "Enter a valid initial payment."},
      {-100, "cash", "Enter a valid initial payment."},
      {100, "credit", "Enter a valid initial payment."},
      {100, "Cash", "Enter a valid initial payment."},
      {100, " cash", "Enter a valid initial payment."},
      {5001, "upi", "The advance cannot be more than the order total."},
      {5000, "upi", "paid"},
      {500, "card", "partially_paid"},
      {1, "bank_transfer", "partially_paid"},
  };
  for (const auto& c : cases) {
    PinnedCounter counter;
    json::Json request = save_request(counter, shirts());
    request["payment"] = {{"amountMinor", c.amount}, {"method", c.method}, {"reference", "UTR 42"}};
    const std::string outcome = c.outcome;
    // Refusals are sentences and statuses are single words, so a space tells which kind of outcome
    // the case expects.
    if (outcome.find(' ') != std::string::npos) {
      EXPECT_EQ(save_error(counter, request), outcome) << c.amount << " " << c.method;
      EXPECT_EQ(count(counter, "orders"), 0);
      continue;
    }
    const json::Json saved = save(counter, request);
    EXPECT_EQ(saved["paymentStatus"], outcome) << c.amount;
    EXPECT_EQ(saved["paidMinor"], c.amount);
    ASSERT_EQ(saved["payments"].size(), 1u);
    EXPECT_EQ(saved["payments"][0]["kind"], "advance");
    EXPECT_EQ(saved["payments"][0]["reference"], "UTR 42");
    EXPECT_EQ(saved["payments"][0]["at"], "2026-12-19T05:30:00.000Z");
    EXPECT_EQ(counter.text("SELECT origin_device_id FROM payments"), "counter");
    // The advance belongs to the order's own request and leaves no separate payment request.
    EXPECT_EQ(count(counter, "counter_payment_requests"), 0);
    auto bill = printing::PrintDocument::from_json(
        *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill'"));
    EXPECT_EQ(bill->bill()->paid_minor, c.amount);
    // An advance of 500, for example, leaves 4500 on the printed bill.
    EXPECT_EQ(bill->bill()->balance_minor, 5000 - c.amount);
  }
}

TEST(SaveOrder, AFullyDiscountedOrderIsPaidAndTakesNoAdvance) {
  PinnedCounter counter;
  json::Json order = shirts();
  // As much as the whole order costs, which brings the total to 0.
  order["manualDiscountMinor"] = 5000;
  json::Json request = save_request(counter, order);
  request["payment"] = {{"amountMinor", 100}, {"method", "cash"}};
  EXPECT_EQ(save_error(counter, request), "No payment is due for a fully discounted order.");
  // The same key can be used again, because the refusal came before anything was stored.
  request.erase("payment");
  const json::Json saved = save(counter, request);
  EXPECT_EQ(saved["paymentStatus"], "paid");
  EXPECT_EQ(saved["totalMinor"], 0);
  EXPECT_EQ(saved["manualDiscountMinor"], 5000);
}

// Two shirts at 1200 and one at 1000 make 3400; less the discount of 250 that is 3150.
TEST(SaveOrder, ManualDiscountAndChangedPricesAreAudited) {
  PinnedCounter counter;
  json::Json order = draft({line("g-shirt", "svc-wash", 2), line("g-shirt", "svc-iron", 1)});
  order["items"][0]["unitPriceOverrideMinor"] = 1200;
  order["items"][1]["unitPriceOverrideMinor"] = 1000;  // the list price: no change recorded
  order["manualDiscountMinor"] = 250;
  const json::Json saved = save(counter, save_request(counter, order));
  EXPECT_EQ(saved["totalMinor"], 3150);
  EXPECT_EQ(saved["manualDiscountMinor"], 250);
  EXPECT_EQ(counter.text("SELECT discount_type FROM orders"), "fixed");
  // The value is stored in rupees, so it is 2.5 here and gives 250 once it is turned into paise.
  EXPECT_EQ(counter.integer("SELECT CAST(ROUND(discount_value*100) AS INTEGER) FROM orders"), 250);
  // The rows share one time, so rowid is what shows the order in which they were written.
  EXPECT_EQ(
      counter.text(
          "SELECT group_concat(action,',') FROM (SELECT action FROM counter_audit WHERE entity_type='order' "
          "ORDER BY rowid)"),
      "order_saved,order_manual_discount,order_price_changed");
  // The keys come out in alphabetical order, whatever order the code lists them in.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='order_manual_discount'"),
            "{\"automaticDiscountMinor\":0,\"manualDiscountMinor\":250,\"subtotalMinor\":3400}");
  // Reading a single row is enough: the second line was charged its list price and left none.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='order_price_changed'"),
            "{\"chargedPriceMinor\":1200,\"garment\":\"Shirt / "
            "T-shirt\",\"listPriceMinor\":3000,\"quantity\":2,\"service\":\"Wash + Press\"}");
  auto bill = printing::PrintDocument::from_json(
      *counter.text("SELECT payload_json FROM print_jobs WHERE kind='bill'"));
  // A fixed discount prints as an amount, and the percentage on the bill stays 0.
  EXPECT_EQ(bill->bill()->discount_percent_bp, 0);
  EXPECT_EQ(bill->bill()->discount_minor, 250);
  EXPECT_EQ(bill->bill()->items[0].unit_price_minor, 1200);
}

// Covers holding back the bill, tagging a line that is untagged by default, leaving out all tags,
// and choices that do not fit the order.
TEST(SaveOrder, PrintChoices) {
  PinnedCounter counter;
  json::Json request = save_request(counter, shirts(), "k1");
  request["printPreferences"] = {
      {"printBill", false},
      {"tags", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"tagged", true}}}}};
  json::Json saved = save(counter, request);
  // The row stays pending with its skipped mark set, while the view below shows the job as
  // skipped.
  EXPECT_EQ(counter.text("SELECT state||skipped FROM print_jobs WHERE kind='bill'"), "pending1");
  EXPECT_EQ(counter.text("SELECT state||skipped FROM print_jobs WHERE kind='tags'"), "pending0");
  EXPECT_EQ(saved["printJobs"][0]["state"], "skipped");
  // Tagging the ironed line too: the ironed pieces come first, in line order.
  EXPECT_EQ(saved["pieces"][0]["service"], "Wash + Press");
  EXPECT_EQ(saved["pieces"][1]["service"], "Iron");
  for (const json::Json& piece : saved["pieces"]) EXPECT_TRUE(piece["tagged"].get<bool>());

  request = save_request(counter, shirts(), "k2");
  request["printPreferences"] = {
      {"printBill", true},
      {"tags", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"tagged", false}}}}};
  saved = save(counter, request);
  // Ironing is untagged by default and washing is switched off here, so no piece has a tag and
  // only the bill job remains.
  ASSERT_EQ(saved["printJobs"].size(), 1u);
  EXPECT_EQ(saved["printJobs"][0]["kind"], "bill");

  request = save_request(counter, shirts(), "k3");
  request["printPreferences"] = {
      {"printBill", true},
      {"tags", {{{"garmentId", "g-saree"}, {"serviceId", "svc-wash"}, {"tagged", true}}}}};
  // The saree is in the shop's catalogue but not in this order, so the choice has no line to apply
  // to.
  EXPECT_EQ(save_error(counter, request),
            "A tag preference refers to a garment and service outside the order.");
  request["printPreferences"]["tags"] = {
      {{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"tagged", true}},
      {{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}, {"tagged", true}}};
  // Two choices for the same line are refused even though they agree with each other.
  EXPECT_EQ(save_error(counter, request), "Choose a tag preference once for each order line.");
}

// A customer is matched on phone and name together, after both have been tidied. An order that
// matches nobody creates a new customer.
TEST(SaveOrder, CustomersAreFoundByPhoneAndNameOrCreated) {
  PinnedCounter counter;
  json::Json order = shirts();
  order["customer"]["address"] = "  Flat 2, MG Road  ";
  save(counter, save_request(counter, order, "k1"));
  // The address is trimmed at its ends before it is stored.
  EXPECT_EQ(counter.text("SELECT address FROM customers"), "Flat 2, MG Road");
  // The same person typed differently is the same customer; the stored address stays.
  order = draft(shirts()["items"], "  asha   PATIL ", "+91 98765-43210");
  order["customer"]["address"] = "Elsewhere";
  save(counter, save_request(counter, order, "k2"));
  EXPECT_EQ(count(counter, "customers"), 1);
  EXPECT_EQ(counter.text("SELECT address FROM customers"), "Flat 2, MG Road");
  // Another name on the same number is another customer, stored without an address.
  order = draft(shirts()["items"], "Ravi Patil");
  order["customer"]["address"] = "   ";
  save(counter, save_request(counter, order, "k3"));
  EXPECT_EQ(count(counter, "customers"), 2);
  // An address of nothing but spaces is stored as NULL and not as empty text.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers WHERE address IS NULL"), 1);

  order = shirts();
  order["customer"]["customerId"] = "gone";
  EXPECT_EQ(save_error(counter, save_request(counter, order, "k4")), "Selected customer no longer exists.");
  // An empty id still counts as a chosen customer, so it is refused and does not fall back to the
  // search by phone and name.
  order["customer"]["customerId"] = "";
  EXPECT_EQ(save_error(counter, save_request(counter, order, "k4")), "Selected customer no longer exists.");
  order = shirts();
  order["customer"]["address"] = std::string(301, 'a');
  // An address of 301 characters is already refused when quoting, so the quote command is called
  // directly instead of building a save request.
  EXPECT_NE(counter.error("counter_quote_order", {{"input", order}}), "");
}

// The request is built while somebody is still signed in, so the refusal comes from the save
// itself and not from the quote.
TEST(SaveOrder, NeedsSomebodySignedIn) {
  PinnedCounter counter;
  const json::Json request = save_request(counter, shirts());
  counter.session().lock();
  EXPECT_EQ(save_error(counter, request), "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::orders
