// Discount rules through the command table, and the lookups that pricing makes with them: which customer a
// draft belongs to, and which rule applies.
#include "catalogue/discount_rules.h"

#include <gtest/gtest.h>

#include "catalogue/customer_lookup.h"
#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::catalogue {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;

// Tests discount rules at two levels. Setting and listing go through the command table, so
// refusals appear as a caller gets them, while the customer and discount lookups are called
// directly on a leased connection. The clock is held at this instant during a test, which lets
// times in rule and audit rows be compared as exact text. Customers are inserted by plain SQL, so
// a test decides exactly what is stored.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 9h;
// The text of kNow: nine hours after midnight UTC gives 09:00:00 and +00:00. The two must be
// changed together.
constexpr std::string_view kNowText = "2026-02-01T09:00:00+00:00";

struct DiscountTest : ::testing::Test {
  // Members are built before this body runs, so the fixed time applies to what a test does and not
  // to the construction of counter.
  DiscountTest() { core::set_now_for_testing(kNow); }

  // Stores name and phone exactly as given, with no normalising, which the lookup tests need for
  // phones such as "12" or "+91 98765 43299".
  void customer(std::string_view id, std::string_view name, std::string_view phone,
                std::string_view created) {
    counter.execute(
        "INSERT INTO "
        "customers(id,customer_code,name,phone,customer_type,created_at,updated_at,origin_device_id) "
        "VALUES(?,?,?,?,'regular',?,?,'test')",
        id, std::string("C-") + std::string(id), name, phone, created, created);
  }
  json::Json set(json::Json customer_id, std::int64_t percent, bool active, std::string_view label = "") {
    return counter.ok(
        "counter_set_discount",
        {{"customerId", customer_id}, {"percentBp", percent}, {"active", active}, {"label", label}});
  }
  // Sends active as true throughout; only the customer, the percentage and the label vary among
  // the refusals.
  std::string set_error(json::Json customer_id, std::int64_t percent, std::string_view label = "") {
    return counter.error(
        "counter_set_discount",
        {{"customerId", customer_id}, {"percentBp", percent}, {"active", true}, {"label", label}});
  }
  // Calls the lookup without a command around it. The lease stays in scope until the call has
  // returned, and the result holds its own string, so it may outlive the lease.
  Result<std::optional<std::string>> lookup(const CustomerInput& input) {
    auto pool = *counter.state().writer_pool();
    auto lease = *pool->acquire();
    return resolve_customer_id(lease.connection(), input);
  }
  Result<std::int64_t> discount(const CustomerInput& input) {
    auto pool = *counter.state().writer_pool();
    auto lease = *pool->acquire();
    return resolve_discount(lease.connection(), input);
  }
  // Ordered by rowid because the fixed clock gives the rows the same created_at, which could not
  // separate them.
  std::vector<std::string> audit_details() {
    std::vector<std::string> rows;
    auto pool = *counter.state().writer_pool();
    auto lease = *pool->acquire();
    auto statement = *lease->query(
        "SELECT entity_id||' '||details_json||' '||created_at FROM counter_audit WHERE "
        "action='discount_changed' "
        "ORDER BY rowid");
    while (*statement.step()) rows.push_back(statement.text_at(0));
    return rows;
  }

  CounterFixture counter;
};

// Setting the shop-wide rule again keeps its id and the single row, and each call adds one audit
// row. Switching the rule back on reuses the same row too.
TEST_F(DiscountTest, TheShopWideRuleIsInsertedOnceThenUpdatedInPlace) {
  set(nullptr, 1000, true, "  Festival  ");
  const std::string id = *counter.text("SELECT id FROM counter_discounts");
  set(nullptr, 500, false, "Later");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_discounts"), 1);
  EXPECT_EQ(
      *counter.text("SELECT id||' '||scope||' '||percent_bp||' '||label||' '||active||' '||created_at||' '||"
                    "updated_by FROM counter_discounts"),
      id + " all 500 Later 0 " + std::string(kNowText) + " " + counter.admin_id());
  // The old values of the second row must be the new values of the first, here 1000 and true. The
  // label appears without the spaces it was sent with.
  EXPECT_EQ(audit_details(),
            (std::vector<std::string>{
                id +
                    R"( {"customerId":null,"label":"Festival","newActive":true,"newPercentBp":1000,)"
                    R"("oldActive":null,"oldPercentBp":null,"scope":"all"} )" +
                    std::string(kNowText),
                id +
                    R"( {"customerId":null,"label":"Later","newActive":false,"newPercentBp":500,)"
                    R"("oldActive":true,"oldPercentBp":1000,"scope":"all"} )" +
                    std::string(kNowText)}));
  set(nullptr, 500, true, "Later");
  // SQL joins the id and the integer active as text, so an active rule reads as the id followed by
  // "1".
  EXPECT_EQ(*counter.text("SELECT id||active FROM counter_discounts"), id + "1");
}

TEST_F(DiscountTest, RefusalsComeInOrderAndChangeNothing) {
  customer("c1", "Meera", "9876543210", "2026-01-01T00:00:00+00:00");
  struct Case {
    json::Json customer_id;
    std::int64_t percent;
    std::string label;
    std::string message;
  };
  // Some cases break two rules at once to pin the order: 10001 with a label of 70 characters
  // reports the percentage, and a blank customer with a label of 61 reports the label. The last
  // case differs from the stored "c1" by one space, which shows that ids are not trimmed.
  const Case cases[] = {
      {nullptr, 10001, std::string(70, 'x'), "A discount must be between 0% and 100%."},
      {nullptr, -1, "", "A discount must be between 0% and 100%."},
      {"  ", 500, std::string(61, 'x'), "Keep the discount label to 60 characters or fewer."},
      {" \t", 500, "", "Choose a customer."},
      {"", 500, "", "Choose a customer."},
      {"nobody", 500, "", "That customer no longer exists."},
      {" c1", 500, "", "That customer no longer exists."},
  };
  for (const Case& c : cases) EXPECT_EQ(set_error(c.customer_id, c.percent, c.label), c.message) << c.message;
  // Neither a rule nor an audit row may be left behind by a refusal.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_discounts"), 0);
  EXPECT_TRUE(audit_details().empty());

  set(nullptr, 0, true, std::string(60, 'x'));
  set("c1", 10000, true, "  " + std::string(60, 'x') + "  ");
  set("c1", 10000, true, std::string(20, 'x') + std::string(40, 'x'));
  // The limits themselves are accepted: 0 and 10000 basis points, and 60 characters once the outer
  // spaces are gone. Two calls for c1 share one row, so with the shop rule there are two.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_discounts"), 2);
  // The Devanagari word counts as 5 characters: with 56 letters it makes 61 and is refused, with
  // 55 it makes 60 and passes.
  EXPECT_EQ(set_error("c1", 500, "मराठी" + std::string(56, 'x')),
            "Keep the discount label to 60 characters or fewer.");
  EXPECT_TRUE(counter
                  .ok("counter_set_discount", {{"customerId", "c1"},
                                               {"percentBp", 1},
                                               {"active", true},
                                               {"label", "मराठी" + std::string(55, 'x')}})
                  .is_null());
}

// 20000 would be refused by itself, so getting the administrator sentence shows that the role is
// checked before the percentage.
TEST_F(DiscountTest, StaffAreRefusedBeforeAnyOtherCheck) {
  const json::Json staff = counter.create_staff("Ravi", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(set_error(nullptr, 20000), "Administrator access is required to change discounts.");
  EXPECT_EQ(counter.error("counter_list_discounts"), "Administrator access is required to view discounts.");
}

// The shop rule is set last and the customers out of name order, so the expected list cannot come
// from the order of insertion.
TEST_F(DiscountTest, ListShowsTheShopRuleFirstThenCustomersByName) {
  EXPECT_EQ(json::write(counter.ok("counter_list_discounts")), "[]");
  customer("c1", "meera", "9876543210", "2026-01-01T00:00:00+00:00");
  customer("c2", "Zoya", "9876543211", "2026-01-02T00:00:00+00:00");
  customer("c3", "Anil", "9876543212", "2026-01-03T00:00:00+00:00");
  set("c1", 100, true, "a");
  set("c2", 200, false, "b");
  set("c3", 300, true, "c");
  set(nullptr, 400, true, "shop");
  const json::Json list = counter.ok("counter_list_discounts");
  ASSERT_EQ(list.size(), 4u);
  json::Json first = list[0];
  // The id is generated anew for each rule, so it is removed before the rest is compared as text.
  // The keys follow the field order of json_record and are not sorted.
  first.erase("id");
  EXPECT_EQ(json::write(first),
            R"({"scope":"all","customerId":null,"customerName":null,"customerPhone":null,"percentBp":400,)"
            R"("label":"shop","active":true})");
  EXPECT_EQ(list[1]["customerName"], "Anil");
  EXPECT_EQ(list[2]["customerName"], "Zoya");  // byte order: upper case first
  EXPECT_EQ(list[3]["customerName"], "meera");
  // A rule that is switched off is still listed.
  EXPECT_EQ(list[2]["active"], false);
  EXPECT_EQ(list[3]["customerPhone"], "9876543210");
}

// Three customers share one number, and two of them have the same name key despite the different
// case and the doubled space, so only the age of the record separates those two.
TEST_F(DiscountTest, ACustomerIsFoundByPickedIdOrByPhoneAndName) {
  customer("old", "Meera  Shah", "9876543210", "2026-01-01T00:00:00+00:00");
  customer("new", "meera shah", "9876543210", "2026-01-05T00:00:00+00:00");
  customer("other", "Anil", "9876543210", "2026-01-02T00:00:00+00:00");
  customer("typed", "Ravi", "+91 98765 43299", "2026-01-03T00:00:00+00:00");
  customer("badphone", "Sita", "12", "2026-01-04T00:00:00+00:00");
  struct Case {
    CustomerInput input;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {{"MEERA SHAH", "98765 43210", std::nullopt, std::nullopt}, "old"},  // oldest of two with the same key
      {{"Meera Shah", "+91 98765-43210", "new", std::nullopt}, "new"},     // picked, same key and number
      {{"Meera Shah", "098765 43210", "other", std::nullopt}, "old"},      // picked with another name: search
      {{"Meera Shah", "9876543210", "missing", std::nullopt}, "old"},
      {{"Anil", "9876543299", "other", std::nullopt}, std::nullopt},         // picked, another number: search
      {{"Ravi", " +91 98765 43299 ", std::nullopt, std::nullopt}, "typed"},  // stored as typed
      {{"Nobody", "9876543210", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = lookup(c.input);
    ASSERT_TRUE(found) << c.input.name << ": " << found.error();
    EXPECT_EQ(*found, c.id) << c.input.name << " " << c.input.phone;
  }
  // The names match, so the stored phone "12" is normalised and fails the lookup, although the
  // draft's own number is good.
  EXPECT_EQ(lookup({"Sita", "9876543210", "badphone", std::nullopt}).error(),
            "Enter a 10-digit mobile number.");
  // With another name the stored phone is never read; the search by number then finds nobody of
  // that name, which is a success without an id.
  EXPECT_EQ(*lookup({"Other name", "9876543210", "badphone", std::nullopt}), std::nullopt);
  EXPECT_EQ(lookup({"Meera Shah", "98765x", std::nullopt, std::nullopt}).error(),
            "The phone number may only contain digits, spaces and a leading +91.");
  // A picked customer with the right name does not make up for an empty phone in the draft.
  EXPECT_EQ(lookup({"Meera Shah", "", "old", std::nullopt}).error(), "Enter a 10-digit mobile number.");
}

// Walks one customer through the fallbacks by switching rules on and off between lookups; the
// stranger has no record and so can get only the shop rule.
TEST_F(DiscountTest, TheCustomersActiveRuleWinsElseTheShopRuleElseNothing) {
  customer("c1", "Meera", "9876543210", "2026-01-01T00:00:00+00:00");
  const CustomerInput meera{"Meera", "9876543210", std::nullopt, std::nullopt};
  const CustomerInput stranger{"Stranger", "9876500000", std::nullopt, std::nullopt};
  EXPECT_EQ(*discount(meera), 0);
  set(nullptr, 1000, true);
  EXPECT_EQ(*discount(meera), 1000);
  set("c1", 0, true);
  EXPECT_EQ(*discount(meera), 0);  // an active customer rule of 0 beats the shop rule
  EXPECT_EQ(*discount(stranger), 1000);
  set("c1", 2500, false);
  // The customer's 2500 is switched off, so it is passed over and the shop rule's 1000 applies
  // again.
  EXPECT_EQ(*discount(meera), 1000);
  set(nullptr, 1000, false);
  // Both rules still exist but are off, which gives the same 0 as having no rules.
  EXPECT_EQ(*discount(meera), 0);
  // A phone that cannot be read is an error and is not turned into a discount of 0.
  EXPECT_EQ(discount({"Meera", "abc", std::nullopt, std::nullopt}).error(),
            "The phone number may only contain digits, spaces and a leading +91.");
}

}  // namespace
}  // namespace wexlo::catalogue
