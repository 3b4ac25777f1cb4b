// Pricing drafts through the command table: exact totals for a table of drafts, every refusal in its order,
// the promised time around the shop's midnight, the discount pair that order entry relies on, and the quote's
// JSON reader and equality.
#include "catalogue/quote.h"

#include <gtest/gtest.h>

#include "catalogue/discount_rules.h"
#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::catalogue {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;

// Sends drafts as JSON through the counter's command table and compares the priced reply or the
// refusal message, so the reader, the session check and the pricing run together. `line` and
// `draft` build the input, and QuoteTest sends it with `quote` when a price is wanted and with
// `refuse` when a message is. Tests that need a chosen instant, pool or session call quote_at,
// due_time or quote_order directly. The expected amounts rest on the fixture's rate card, where
// ironing a shirt costs 1000. The clock is pinned to 09:00 UTC, 14:30 in India, well away from the
// shop's midnight.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 9h;

// Without an override the key is left out altogether, so a missing override and an override of 0
// are different drafts.
json::Json line(std::string_view garment, std::string_view service, std::int64_t quantity,
                std::optional<std::int64_t> override_minor = std::nullopt) {
  json::Json out = {{"garmentId", garment}, {"serviceId", service}, {"quantity", quantity}};
  if (override_minor) out["unitPriceOverrideMinor"] = *override_minor;
  return out;
}

// The default customer passes every customer check, so a refusal of a draft that uses it comes
// from the lines or the discount.
json::Json draft(json::Json items, std::optional<std::int64_t> manual = std::nullopt,
                 json::Json customer = {{"name", "Meera Shah"}, {"phone", "98765 43210"}}) {
  json::Json out = {{"customer", customer}, {"items", items}};
  if (manual) out["manualDiscountMinor"] = *manual;
  return out;
}

struct QuoteTest : ::testing::Test {
  // Members are constructed before this body runs, so the clock is set after anything the
  // fixture's own constructor does with it.
  QuoteTest() { core::set_now_for_testing(kNow); }

  json::Json quote(const json::Json& input) { return counter.ok("counter_quote_order", {{"input", input}}); }
  std::string refuse(const json::Json& input) {
    return counter.error("counter_quote_order", {{"input", input}});
  }
  // Writes the row directly, so the phone is stored exactly as given, with no normalising. The
  // code is built from the id, which keeps it distinct for distinct ids.
  void customer(std::string_view id, std::string_view name, std::string_view phone) {
    counter.execute(
        "INSERT INTO "
        "customers(id,customer_code,name,phone,customer_type,created_at,updated_at,origin_device_id) "
        "VALUES(?,?,?,?,'regular','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00','test')",
        id, std::string("C-") + std::string(id), name, phone);
  }
  // A null customer makes this the rule for the whole shop. The rate is in basis points: 1000
  // takes 90 off 900.
  void shop_discount(std::int64_t bp) {
    counter.ok("counter_set_discount",
               {{"customerId", nullptr}, {"percentBp", bp}, {"active", true}, {"label", ""}});
  }

  CounterFixture counter;
};

TEST_F(QuoteTest, APlainDraftIsPricedLineByLine) {
  // 3 x 1000 + 1 x 17000 = 20000, and 3 + 1 pieces. The shop day of kNow is 1 February, so the
  // promise falls on the 3rd. Comparing the whole text also fixes the order of the keys.
  const json::Json q = quote(draft({line("g-shirt", "svc-iron", 3), line("g-saree", "svc-dry-clean", 1)}));
  EXPECT_EQ(
      json::write(q),
      R"({"lines":[{"garmentId":"g-shirt","serviceId":"svc-iron","garment":"Shirt / T-shirt","service":"Iron",)"
      R"("serviceKey":"iron","quantity":3,"unitPriceMinor":1000,"listPriceMinor":1000,"lineTotalMinor":3000,)"
      R"("rateVersion":1},{"garmentId":"g-saree","serviceId":"svc-dry-clean","garment":"Saree",)"
      R"("service":"Dry Clean","serviceKey":"dry_clean","quantity":1,"unitPriceMinor":17000,)"
      R"("listPriceMinor":17000,"lineTotalMinor":17000,"rateVersion":3}],"subtotalMinor":20000,)"
      R"("discountPercentBp":0,"discountMinor":0,"manualDiscountMinor":0,"totalMinor":20000,"pieceCount":4,)"
      R"("promisedAt":"2026-02-03T11:30:00.000Z","catalogueVersion":"2"})");
}

TEST_F(QuoteTest, TotalsOfATableOfDrafts) {
  // `discount` is the automatic and manual parts together, as in the quote; `manual` repeats the
  // second part alone.
  struct Case {
    std::string what;
    std::int64_t shop_bp;
    json::Json input;
    std::int64_t subtotal, discount, manual, total;
    std::uint32_t pieces;
  };
  // The rows sit on the edges of the rules. At 1000 basis points 900 has an automatic discount of
  // 90, so a manual 50 gives 140 and leaves 760, and a manual 810 leaves exactly 0. 100 x
  // 1,000,000 is the largest subtotal accepted, and 200 + 200 + 100 the largest number of pieces.
  // The same pair on two items stays two lines.
  const Case cases[] = {
      {"override 0 is a free line", 0, draft({line("g-shirt", "svc-iron", 2, 0)}), 0, 0, 0, 0, 2},
      {"pairs count as pieces", 0, draft({line("g-shoes", "svc-wash-only", 3)}), 45000, 0, 0, 45000, 3},
      {"same pair on two items", 0, draft({line("g-shirt", "svc-iron", 1), line("g-shirt", "svc-iron", 2)}),
       3000, 0, 0, 3000, 3},
      {"half a paisa rounds up", 1000, draft({line("g-shirt", "svc-iron", 1, 45)}), 45, 5, 0, 40, 1},
      {"under half rounds down", 1000, draft({line("g-shirt", "svc-iron", 1, 44)}), 44, 4, 0, 40, 1},
      {"manual on top of the automatic", 1000, draft({line("g-shirt", "svc-iron", 1, 900)}, 50), 900, 140, 50,
       760, 1},
      {"manual up to what is owed", 1000, draft({line("g-shirt", "svc-iron", 1, 900)}, 810), 900, 900, 810, 0,
       1},
      {"whole discount", 10000, draft({line("g-shirt", "svc-iron", 3)}), 3000, 3000, 0, 0, 3},
      {"largest override", 0, draft({line("g-shirt", "svc-iron", 1, 1000000)}), 1000000, 0, 0, 1000000, 1},
      {"largest subtotal", 0, draft({line("g-shirt", "svc-iron", 100, 1000000)}), 100000000, 0, 0, 100000000,
       100},
      {"500 pieces", 0,
       draft({line("g-shirt", "svc-iron", 200), line("g-shirt", "svc-iron", 200),
              line("g-shirt", "svc-iron", 100)}),
       500000, 0, 0, 500000, 500},
  };
  for (const Case& c : cases) {
    // Rules outlive a quote in the database, so without this the 1000 of one row would still apply
    // to later rows that expect no discount.
    counter.execute("DELETE FROM counter_discounts");
    // A rate of 0 is tested as having no rule at all, not as a rule of 0.
    if (c.shop_bp > 0) shop_discount(c.shop_bp);
    const json::Json q = quote(c.input);
    EXPECT_EQ(q["subtotalMinor"], c.subtotal) << c.what;
    EXPECT_EQ(q["discountPercentBp"], c.shop_bp) << c.what;
    EXPECT_EQ(q["discountMinor"], c.discount) << c.what;
    EXPECT_EQ(q["manualDiscountMinor"], c.manual) << c.what;
    EXPECT_EQ(q["totalMinor"], c.total) << c.what;
    EXPECT_EQ(q["pieceCount"], c.pieces) << c.what;
    std::int64_t sum = 0;
    for (const auto& l : q["lines"]) {
      // Recomputed from the reply itself, so a line total that disagrees with its own quantity and
      // price is caught even when the subtotal happens to match.
      EXPECT_EQ(l["lineTotalMinor"],
                l["quantity"].get<std::int64_t>() * l["unitPriceMinor"].get<std::int64_t>());
      sum += l["lineTotalMinor"].get<std::int64_t>();
    }
    EXPECT_EQ(sum, c.subtotal) << c.what;
  }
  // The last row of the table has no shop discount, so none is in force here. The line is charged
  // 0 but still shows its list price.
  const json::Json free_line = quote(draft({line("g-shirt", "svc-iron", 2, 0)}))["lines"][0];
  EXPECT_EQ(free_line["listPriceMinor"], 1000);
}

// Many rows carry a second fault that a later check would refuse, so the expected message proves
// which check runs first.
TEST_F(QuoteTest, RefusalsComeInTheirOrder) {
  // Makes the cell available while it still has no configured rate; otherwise the availability
  // check would answer and the rate message would not be reached.
  counter.execute(
      "UPDATE garment_service_rates SET available=1 WHERE garment_id='g-shirt' AND "
      "service_id='svc-wash-only'");
  // The cells of this garment, and of the service below, still exist; they drop out through the
  // active conditions in read_cell's query.
  counter.execute("UPDATE garments SET active=0 WHERE id='g-saree'");
  counter.execute("UPDATE service_methods SET active=0 WHERE id='svc-wash-iron'");
  const json::Json blank = {{"name", " "}, {"phone", ""}};
  json::Json many = json::Json::array();
  // 101 is one line over the limit. The ids are unknown, so the expected message shows that the
  // lines are counted before any is looked up.
  for (int i = 0; i < 101; ++i) many.push_back(line("nothing", "nothing", 1));
  struct Case {
    json::Json input;
    std::string message;
  };
  const Case cases[] = {
      {draft(json::Json::array(), std::nullopt, blank), "Add at least one garment."},
      {draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
             {{"name", ""}, {"phone", ""}, {"address", std::string(301, 'a')}}),
       "Address must be 300 characters or fewer."},
      {draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
             {{"name", ""}, {"phone", ""}, {"address", "Lane\t4"}}),
       "Address contains characters that are not allowed."},
      {draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
             {{"name", " \u3000"}, {"phone", "x"}, {"address", "  "}}),
       "Enter the customer name."},
      {draft({line("g-shirt", "svc-iron", 1)}, std::nullopt, {{"name", "A"}, {"phone", "98765 4321O"}}),
       "The phone number may only contain digits, spaces and a leading +91."},
      {draft({line("g-shirt", "svc-iron", 1)}, std::nullopt, {{"name", "A"}, {"phone", ""}}),
       "Enter a 10-digit mobile number."},
      {draft(many), "An order can have at most 100 different lines."},
      {draft({line("nothing", "nothing", 0)}), "Garment quantities must be whole numbers from 1 to 200."},
      {draft({line("g-shirt", "svc-iron", 201)}), "Garment quantities must be whole numbers from 1 to 200."},
      {draft({line("nothing", "svc-iron", 1)}), "This garment and service combination is unavailable."},
      {draft({line("g-saree", "svc-iron", 1, 100)}), "This garment and service combination is unavailable."},
      {draft({line("g-shirt", "svc-wash-iron", 1)}), "This garment and service combination is unavailable."},
      {draft({line("g-shirt", "svc-iron", 1), line("g-coat", "svc-wash", 1, 100)}),
       "This garment and service combination is unavailable."},
      {draft({line("g-shirt", "svc-wash-only", 1, 100)}),
       "A rate has not been configured for this garment and service."},
      {draft({line("g-shirt", "svc-iron", 1, 1000001)}), "Enter a price between 0 and 10,000 rupees."},
      {draft({line("g-shirt", "svc-iron", 1, -1)}), "Enter a price between 0 and 10,000 rupees."},
      {draft({line("g-shirt", "svc-iron", 200), line("g-shirt", "svc-iron", 200),
              line("g-shirt", "svc-iron", 101), line("nothing", "nothing", 1)}),
       "An order can have at most 500 pieces; split it into two orders."},
      {draft({line("g-shirt", "svc-iron", 100, 1000000), line("g-shirt", "svc-iron", 1, 1)}),
       "This order's total is unusually large; check the quantities."},
      {draft({line("g-shirt", "svc-iron", 1)}, -1), "The discount cannot be less than zero."},
      {draft({line("g-shirt", "svc-iron", 1)}, 1001),
       "The extra discount cannot be more than the customer owes."},
  };
  for (const Case& c : cases) EXPECT_EQ(refuse(c.input), c.message) << json::write(c.input);

  // A line feed in the address is allowed and the quote keeps no address.
  const json::Json q =
      quote(draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
                  {{"name", "A"}, {"phone", "+91 98765 43210"}, {"address", "Lane 4\nPune"}}));
  EXPECT_EQ(q["totalMinor"], 1000);
  EXPECT_EQ(json::write(q).find("Pune"), std::string::npos);
  // A leading 0 before the ten digits is accepted too.
  EXPECT_EQ(quote(draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
                        {{"name", "A"}, {"phone", "09876543210"}}))["totalMinor"],
            1000);
}

TEST_F(QuoteTest, AmountsThatOverflowAreRefused) {
  counter.execute(
      "UPDATE garment_service_rates SET price_minor=9223372036854775807 WHERE garment_id='g-shirt' AND "
      "service_id='svc-iron'");
  // 2 times the largest 64-bit value overflows in the multiplication.
  EXPECT_EQ(refuse(draft({line("g-shirt", "svc-iron", 2)})), "Order amount is too large.");
  // Each product fits here, but the subtotal is already 1 when the largest value is added, so the
  // addition overflows. Both checks come before the subtotal limit, which would give a different
  // message.
  EXPECT_EQ(refuse(draft({line("g-saree", "svc-iron", 1, 1), line("g-shirt", "svc-iron", 1)})),
            "Order amount is too large.");
}

// Two customers share one phone, so the name has to tell them apart. One has an active rule of 0
// and the other a switched-off rule of 2500, against a shop rule of 1000.
TEST_F(QuoteTest, TheAutomaticRateIsTheOneResolveDiscountAnswers) {
  customer("c1", "Meera Shah", "9876543210");
  customer("c2", "Anil", "9876543210");
  shop_discount(1000);
  counter.ok("counter_set_discount",
             {{"customerId", "c1"}, {"percentBp", 0}, {"active", true}, {"label", ""}});
  counter.ok("counter_set_discount",
             {{"customerId", "c2"}, {"percentBp", 2500}, {"active", false}, {"label", ""}});
  auto pool = *counter.state().writer_pool();
  const CustomerInput drafts[] = {
      {"meera  shah", "98765 43210", std::nullopt, std::nullopt},  // own rule of 0 wins
      {"Anil", "9876543210", "c2", std::nullopt},                  // own rule switched off: shop rule
      {"Anil", "9876543210", "c1", std::nullopt},  // picked id of another name: found by phone
      {"Stranger", "9876500000", std::nullopt, std::nullopt},
  };
  // The third draft shows that the picked id was not trusted: the rule of c1 would have given 0,
  // not 1000.
  const std::int64_t expected[] = {0, 1000, 1000, 1000};
  for (std::size_t i = 0; i < std::size(drafts); ++i) {
    // The override of 900 keeps the amounts independent of the rate card, and the manual 100 must
    // not change the automatic rate.
    OrderInput input{drafts[i], {LineInput{"g-shirt", "svc-iron", 1, 900}}, 100};
    const Result<Quote> quoted = quote_at(*pool, input, kNow);
    ASSERT_TRUE(quoted) << quoted.error();
    // Asks resolve_discount on its own for the same customer. The lease ends with the lambda,
    // before the next round acquires again.
    const Result<std::int64_t> rate = [&] {
      auto lease = *pool->acquire();
      return resolve_discount(lease.connection(), drafts[i]);
    }();
    ASSERT_TRUE(rate) << rate.error();
    EXPECT_EQ(quoted->discount_percent_bp, *rate) << drafts[i].name;
    EXPECT_EQ(quoted->discount_percent_bp, expected[i]) << drafts[i].name;
    EXPECT_EQ(quoted->manual_discount_minor, 100);
    // The pricing formula worked by hand: at 1000 it is (900,000 + 5000) / 10,000 = 90 in whole
    // numbers, plus 100 makes 190; at 0 only the 100 remains.
    EXPECT_EQ(quoted->discount_minor, (900 * expected[i] + 5000) / 10000 + 100);
  }
  // The phone in the draft below is valid, so the refusal comes from the stored phone of the
  // picked customer during the discount lookup, and it reaches the cashier unchanged.
  counter.execute("UPDATE customers SET phone='12' WHERE id='c1'");
  EXPECT_EQ(refuse(draft({line("g-shirt", "svc-iron", 1)}, std::nullopt,
                         {{"name", "Meera Shah"}, {"phone", "9876543210"}, {"customerId", "c1"}})),
            "Enter a 10-digit mobile number.");
}

TEST_F(QuoteTest, ThePromisedDayTurnsAtTheShopsMidnight) {
  // 18:29:59 UTC is 23:59:59 in India, the last second of 31 January there.
  const core::Instant before = date::sys_days{date::year{2026} / 1 / 31} + 18h + 29min + 59s;
  EXPECT_EQ(due_time(before), "2026-02-02T11:30:00.000Z");
  EXPECT_EQ(due_time(before + 1s), "2026-02-03T11:30:00.000Z");
  // 20:00 UTC is already 01:30 on 28 February in India, and two days on from that is 2 March, as
  // 2026 is not a leap year.
  EXPECT_EQ(due_time(date::sys_days{date::year{2026} / 2 / 27} + 20h), "2026-03-02T11:30:00.000Z");
  auto pool = *counter.state().writer_pool();
  const OrderInput input{
      {"A", "9876543210", std::nullopt, std::nullopt}, {LineInput{"g-shirt", "svc-iron", 1, {}}}, {}};
  // One second apart but on two shop days: only the promised time differs, and that is enough to
  // make the quotes unequal.
  EXPECT_NE(*quote_at(*pool, input, before), *quote_at(*pool, input, before + 1s));
  // An hour apart on one shop day gives equal quotes, so a review that takes a while still matches
  // when the order is saved.
  EXPECT_EQ(*quote_at(*pool, input, before), *quote_at(*pool, input, before - 1h));
}

TEST_F(QuoteTest, TheReaderNeedsEveryKeyAndEqualityEveryField) {
  const json::Json fresh = quote(draft({line("g-shirt", "svc-iron", 1)}));
  const Quote q = *json::decode<Quote>(fresh);
  // Decoding and encoding again must lose nothing, or a quote sent back by the interface could not
  // equal a fresh one.
  EXPECT_EQ(json::write(json::encode(q)), json::write(fresh));

  json::Json extra = fresh;
  extra["note"] = "ignored";
  extra["lines"][0]["note"] = 1;
  EXPECT_EQ(*json::decode<Quote>(extra), q);
  // `manualDiscountMinor` may be missing in a draft but not in a quote, where 0 is written out.
  for (const std::string key : {"catalogueVersion", "manualDiscountMinor", "lines", "pieceCount"}) {
    // Starts from a full copy each time, so exactly one key is missing.
    json::Json missing = fresh;
    missing.erase(key);
    EXPECT_EQ(json::decode<Quote>(missing).error(), "missing field `" + key + "`");
  }
  json::Json negative = fresh;
  // The count is unsigned, so a negative number is refused by the reader instead of wrapping to a
  // large one.
  negative["pieceCount"] = -1;
  EXPECT_FALSE(json::decode<Quote>(negative));
  json::Json fraction = fresh;
  fraction["lines"][0]["quantity"] = 1.5;
  EXPECT_FALSE(json::decode<Quote>(fraction));

  // `other` is reset to q before each further change, so each inequality rests on one field alone.
  Quote other = q;
  other.lines[0].rate_version += 1;
  EXPECT_NE(other, q);
  other = q;
  // Text is compared exactly: one trailing space is a difference.
  other.lines[0].service = "Iron ";
  EXPECT_NE(other, q);
  other = q;
  other.catalogue_version = "1";
  EXPECT_NE(other, q);
  // A rate change between two quotes makes them differ.
  counter.ok("counter_save_rate_card",
             {{"changes",
               {{"prices", {{{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"priceMinor", 1000}}}}}}});
  // The saved price is the same 1000 and the clock has not moved, so the rate version alone makes
  // the difference: saving a rate again makes an earlier quote stale even at an unchanged price.
  EXPECT_NE(*json::decode<Quote>(quote(draft({line("g-shirt", "svc-iron", 1)}))), q);
}

TEST_F(QuoteTest, StaffMayQuote) {
  const json::Json staff = counter.create_staff("Ravi", "2468");
  // Replaces the fixture's first session, so the quote below runs under the staff account.
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(quote(draft({line("g-shirt", "svc-iron", 1)}))["totalMinor"], 1000);
}

// Uses no fixture. The draft is empty and would itself be refused, so the two messages show that
// the session is checked first, then the database, and the draft only after both.
TEST(QuoteOrder, NeedsASignedInUserThenTheDatabase) {
  const storage::DatabaseState state = storage::DatabaseState::unavailable("The database is gone.");
  staff::CounterSession session;
  const OrderInput empty{};
  EXPECT_EQ(quote_order(state, session, empty).error(), "Log in before using the local counter.");
  ASSERT_TRUE(session.set({"someone", "staff"}));
  EXPECT_EQ(quote_order(state, session, empty).error(), "The database is gone.");
}

}  // namespace
}  // namespace wexlo::catalogue
