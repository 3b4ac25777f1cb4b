// Inventory items and the stock ledger: the quantity rule, creation with opening stock, adjustments with
// their signs and the stock guard, exact sums of many small moves, and deletes that keep the ledger in the
// audit trail.
#include "office/inventory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;

// Checks the quantity helpers directly and the inventory commands through the counter fixture,
// then looks into the database for their effects. The command tests build JSON input with small
// helpers, run it expecting either an answer or an exact error message, and query the item, ledger
// and audit tables afterwards. Many of these queries count whole tables, so they rely on a test
// starting without items, movements or inventory audit rows of its own kind. Refused commands are
// often followed by a count that shows they left nothing behind.
TEST(QuantityOk, RangeSignAndRounding) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string unsigned_message = "Minimum quantity must be a number between 0 and 1,000,000.";
  const std::string signed_message = "The stock change must be a number between -1,000,000 and 1,000,000.";
  struct Case {
    double value;
    bool allow_negative;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {1'000'000, false, 1'000'000},
      {1'000'000.0001, false, std::nullopt},
      {-1'000'000, true, -1'000'000},
      {-1'000'000, false, std::nullopt},
      {-1'000'000.0001, true, std::nullopt},
      {nan, true, std::nullopt},
      {inf, true, std::nullopt},
      {-inf, false, std::nullopt},
      {-0.0, false, 0},
      {0.0004, true, 0},
      {0.0005, true, 0.001},
      {-0.0005, true, -0.001},
      {12.3456, false, 12.346},
      {2.5, false, 2.5},
      {-0.0001, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << (c.allow_negative ? " signed" : " unsigned"));
    const auto label = c.allow_negative ? "The stock change" : "Minimum quantity";
    const Result<double> result = quantity_ok(label, c.value, c.allow_negative);
    if (c.expected) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.allow_negative ? signed_message : unsigned_message);
    }
  }
}

// One million would come out as 1e+06 in the shortest general form, and negative zero as -0; both
// need the helper's special handling.
TEST(QuantityText, ShortestDecimalWithoutExponent) {
  const std::pair<double, std::string> cases[] = {{3, "3"},          {2.5, "2.5"},     {0, "0"},
                                                  {-0.0, "0"},       {0.001, "0.001"}, {1'000'000, "1000000"},
                                                  {12.346, "12.346"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(quantity_text(value), text);
}

// Each test gets a new fixture object, so items and sign-ins made in one test are set up again
// where another needs them.
class Inventory : public ::testing::Test {
 protected:
  // Keys in `extra` are added to the three defaults or replace them. A null given there stays an
  // explicit null, which is how a test sends a field that is present but empty. The result is the
  // inner input object; create and create_error wrap it.
  Json item(std::string name, double minimum, Json extra = Json::object()) {
    Json input = {{"name", std::move(name)}, {"unit", "kg"}, {"minimumQuantity", minimum}};
    for (auto& [key, value] : extra.items()) input[key] = value;
    return input;
  }
  Json create(const Json& input) { return counter.ok("counter_create_inventory_item", {{"input", input}}); }
  std::string create_error(const Json& input) {
    return counter.error("counter_create_inventory_item", {{"input", input}});
  }
  // Unlike item(), this returns the complete argument object with its "input" wrapper, ready to
  // hand to a command.
  Json adjustment(const std::string& id, std::string type, double change, std::string reason = "counted") {
    return {{"input",
             {{"itemId", id},
              {"transactionType", std::move(type)},
              {"changeQuantity", change},
              {"reason", reason}}}};
  }

  // Commands and direct SQL queries both go through this object, so a query sees what the commands
  // before it committed.
  wexlo::testing::CounterFixture counter;
};

// Covers the whole effect of one creation: trimmed text, the returned row, the stored cost, the
// opening movement and the audit details.
TEST_F(Inventory, CreateWithOpeningStockWritesOneMovement) {
  const Json row = create(item(
      "  Detergent ", 5, {{"openingQuantity", 12.5}, {"purchaseCostMinor", 12345}, {"notes", "  blue  "}}));
  const std::string id = row["id"].get<std::string>();
  const Json expected = {{"id", id},
                         {"name", "Detergent"},
                         {"unit", "kg"},
                         {"currentQuantity", 12.5},
                         {"minimumQuantity", 5.0},
                         {"purchaseCostMinor", 12345},
                         {"notes", "blue"},
                         {"updatedAt", row["updatedAt"]},
                         {"lowStock", false}};
  // Compared as written text, so the form of a number counts as well as its value: a quantity must
  // read 5.0 and the cost 12345.
  EXPECT_EQ(json::write(row), json::write(expected));
  // The cost arrives in hundredths and is stored in whole units, so 12345 becomes 123.45.
  EXPECT_EQ(counter.text("SELECT CAST(purchase_cost AS TEXT) FROM inventory_items"), "123.45");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions"), 1);
  EXPECT_EQ(counter.text("SELECT transaction_type||' '||change_quantity||' '||reason||' '||created_by FROM "
                         "inventory_transactions"),
            "stock_in 12.5 Opening stock " + counter.admin_id());
  // The movement and the item must carry the same timestamp, since creation takes the time once.
  EXPECT_EQ(counter.text("SELECT created_at FROM inventory_transactions"),
            row["updatedAt"].get<std::string>());
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='inventory_item_created'"),
            R"({"minimumQuantity":5.0,"name":"Detergent","notes":"blue","openingQuantity":12.5,)"
            R"("purchaseCostMinor":12345,"unit":"kg"})");
}

// The opening quantity is missing, zero, rounded down to zero (0.0004) or null. All four must give
// a stock of 0 and leave the ledger empty, because a movement is written only for an opening above
// zero.
TEST_F(Inventory, NoOpeningStockWritesNoMovement) {
  const Json cases[] = {item("A", 0), item("B", 0, {{"openingQuantity", 0}}),
                        item("C", 0, {{"openingQuantity", 0.0004}}),
                        item("D", 0, {{"openingQuantity", nullptr}})};
  for (const Json& input : cases) {
    SCOPED_TRACE(json::write(input));
    EXPECT_EQ(create(input)["currentQuantity"], 0.0);
  }
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions"), 0);
}

TEST_F(Inventory, CreateValidationAndDuplicates) {
  // Stored in lower case so that the last refused case, with a capital and outer spaces, matches
  // only if the name is trimmed and compared without case.
  create(item("hangers", 0));
  struct Case {
    Json input;
    std::string message;
  };
  // Each input breaks one rule. The name X can be used repeatedly because a refused creation
  // stores nothing. The limits are approached from just outside: 81 characters for a name, 21 for
  // a unit, and one minor unit above the highest cost.
  const Case cases[] = {
      {item("", 0), "Item name is required."},
      {item(std::string(81, 'n'), 0), "Item name must be 80 characters or fewer."},
      {{{"name", "X"}, {"unit", std::string(21, 'u')}, {"minimumQuantity", 0}},
       "Unit must be 20 characters or fewer."},
      {item("X", -1), "Minimum quantity must be a number between 0 and 1,000,000."},
      {item("X", 1'000'000.0001), "Minimum quantity must be a number between 0 and 1,000,000."},
      {item("X", 0, {{"openingQuantity", -0.5}}),
       "Opening quantity must be a number between 0 and 1,000,000."},
      {item("X", 0, {{"purchaseCostMinor", -1}}), "The purchase cost must be between ₹0 and ₹10,00,000."},
      {item("X", 0, {{"purchaseCostMinor", 100'000'001}}),
       "The purchase cost must be between ₹0 and ₹10,00,000."},
      {item("X", 0, {{"notes", "a\tb"}}), "Notes contains characters that are not allowed."},
      {item("  Hangers  ", 0), "An inventory item with this name already exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.input));
    EXPECT_EQ(create_error(c.input), c.message);
  }
  // The upper limits themselves are accepted for the minimum, the opening quantity and the cost.
  EXPECT_EQ(
      create(item("Y", 1'000'000,
                  {{"openingQuantity", 1'000'000}, {"purchaseCostMinor", 100'000'000}}))["purchaseCostMinor"],
      100'000'000);
  // A cost of 0 is a value of its own and must come back as 0, not as a missing cost.
  EXPECT_EQ(create(item("Z", 0, {{"purchaseCostMinor", 0}}))["purchaseCostMinor"], 0);
  // Only hangers, Y and Z were stored.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_items"), 3);
}

TEST_F(Inventory, ListsByNameWithoutCase) {
  // With no items the command answers with an empty array, not null or an error.
  EXPECT_EQ(counter.ok("counter_list_inventory"), Json::array());
  // Neither the order of creation nor plain byte order gives the expected list; byte order would
  // put apron last, after the capitals.
  create(item("Zinc", 0));
  create(item("apron", 0));
  create(item("Bleach", 0));
  std::vector<std::string> names;
  for (const Json& row : counter.ok("counter_list_inventory"))
    names.push_back(row["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"apron", "Bleach", "Zinc"}));
}

// Runs accepted and refused changes against one item, so a refused change that still moved the
// stock would upset the total checked after the next accepted one.
TEST_F(Inventory, AdjustmentSignsAndTypes) {
  const std::string id = create(item("Soap", 0, {{"openingQuantity", 100}}))["id"].get<std::string>();
  struct Case {
    std::string type;
    double change;
    std::string reason;
    std::string message;  // empty: accepted
  };
  // The accepted changes take the stock from 100 to 98, 100, 98 and 100 again. The refusals cover
  // a sign that contradicts the type, a type in the wrong case, a change that rounds to zero, one
  // just over the limit, a reason of two characters and a reason with a tab.
  const Case cases[] = {
      {"stock_out", -2, "used", ""},
      {"stock_out", 2, "used", "The stock change direction does not match the type."},
      {"stock_in", -2, "found", "The stock change direction does not match the type."},
      {"stock_in", 2, "bought", ""},
      {"adjustment", -2, "recount", ""},
      {"adjustment", 2, "recount", ""},
      {"Stock_in", 2, "bought", "Choose stock in, stock out or adjustment."},
      {"adjustment", 0.0004, "recount", "The stock change must not be zero."},
      {"adjustment", 1'000'000.0001, "recount",
       "The stock change must be a number between -1,000,000 and 1,000,000."},
      {"adjustment", 1, "ok", "Give a reason of 3 to 200 characters."},
      {"adjustment", 1, "a\tb c", "Give a reason of 3 to 200 characters."},
  };
  double expected = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.change));
    const commands::Answer answer =
        counter.call("counter_adjust_inventory", adjustment(id, c.type, c.change, c.reason));
    if (c.message.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      // Moves only for accepted changes, in step with the stored stock.
      expected += c.change;
      EXPECT_EQ(json::read(*answer, json::RepeatedKeys::kRefuse)->at("currentQuantity"), expected);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.message);
    }
  }
  // The opening movement and the four accepted changes make five.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions"), 5);
  // The item starts at version 1 and each accepted change adds one; refusals add none.
  EXPECT_EQ(counter.integer("SELECT version FROM inventory_items"), 5);
  // The input is valid apart from the id, so it passes the early checks and reaches the lookup.
  EXPECT_EQ(counter.error("counter_adjust_inventory", adjustment("nothing", "stock_in", 1)),
            "Inventory item not found.");
}

TEST_F(Inventory, StockNeverGoesBelowZero) {
  const std::string kg = create(item("Starch", 0, {{"openingQuantity", 2.5}}))["id"].get<std::string>();
  // One thousandth too much is enough for a refusal: 2.5 - 2.501 is -0.001.
  EXPECT_EQ(counter.error("counter_adjust_inventory", adjustment(kg, "stock_out", -2.501)),
            "Stock cannot become negative; only 2.5 kg in stock.");
  // The single movement is the opening stock. With the version still 1 and no audit row, the
  // refused change left no trace in any of the three tables.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions"), 1);
  EXPECT_EQ(counter.integer("SELECT version FROM inventory_items"), 1);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='inventory_adjusted'"), 0);
  // Taking out exactly what is there is allowed, as the condition accepts a new total of 0.
  EXPECT_EQ(counter.ok("counter_adjust_inventory", adjustment(kg, "stock_out", -2.5))["currentQuantity"],
            0.0);

  // A whole quantity must appear in the message as 3, not 3.0, and the guard must hold for an
  // adjustment just as for stock_out.
  const std::string whole = create(item("Bags", 0, {{"openingQuantity", 3}}))["id"].get<std::string>();
  EXPECT_EQ(counter.error("counter_adjust_inventory", adjustment(whole, "adjustment", -4)),
            "Stock cannot become negative; only 3 kg in stock.");
}

TEST_F(Inventory, ManySmallMovesSumExactly) {
  const std::string id = create(item("Thread", 0))["id"].get<std::string>();
  // 0.1 and 0.001 have no exact binary form; the stock is rounded to thousandths at every step.
  for (int i = 0; i < 300; ++i) counter.ok("counter_adjust_inventory", adjustment(id, "stock_in", 0.1));
  // 300 times 0.1 gives 30, 300 times 0.001 adds 0.3, and the next loop takes 100 times 0.003,
  // again 0.3, away. The expected stock is therefore exactly 30.
  for (int i = 0; i < 300; ++i) counter.ok("counter_adjust_inventory", adjustment(id, "stock_in", 0.001));
  for (int i = 0; i < 100; ++i) counter.ok("counter_adjust_inventory", adjustment(id, "stock_out", -0.003));
  const Json row = counter.ok("counter_list_inventory")[0];
  // An exact comparison on purpose; a tolerance would hide the drift this test looks for.
  EXPECT_EQ(row["currentQuantity"].get<double>(), 30.0);
  EXPECT_EQ(json::write(row["currentQuantity"]), "30.0");
  // Taking out everything leaves exactly nothing, not a tiny remainder that blocks or a tiny debt.
  EXPECT_EQ(counter.ok("counter_adjust_inventory", adjustment(id, "stock_out", -30))["currentQuantity"], 0.0);
  // 300 + 300 + 100 changes and the final removal make 701. The item began without opening stock,
  // so there is no movement for that.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions WHERE inventory_item_id=?", id),
            701);
}

TEST_F(Inventory, LowStockFollowsTheMinimum) {
  // Both the stock and the minimum are 0. The item would count as low by comparison alone, but a
  // minimum of 0 means no warning.
  const std::string never = create(item("Never", 0))["id"].get<std::string>();
  EXPECT_FALSE(counter.ok("counter_list_inventory")[0]["lowStock"].get<bool>());
  // Stock equal to the minimum is already low.
  const Json at_minimum = create(item("Edge", 4, {{"openingQuantity", 4}}));
  EXPECT_TRUE(at_minimum["lowStock"].get<bool>());
  const std::string id = at_minimum["id"].get<std::string>();
  // One thousandth above the minimum clears the flag, and taking it out again sets it, so the flag
  // follows the stock in the adjustment's own answer.
  EXPECT_FALSE(
      counter.ok("counter_adjust_inventory", adjustment(id, "stock_in", 0.001))["lowStock"].get<bool>());
  EXPECT_TRUE(
      counter.ok("counter_adjust_inventory", adjustment(id, "stock_out", -0.001))["lowStock"].get<bool>());
}

// The adjustment takes the time once, so the returned row, the audit row and the movement must
// show the same one.
TEST_F(Inventory, AdjustmentAuditAndTimesAgree) {
  const std::string id = create(item("Soap", 1, {{"openingQuantity", 5}}))["id"].get<std::string>();
  const Json after =
      counter.ok("counter_adjust_inventory", adjustment(id, "stock_out", -1.25, "  used today "));
  // The stored text is compared whole, which fixes the alphabetical key order and the number form:
  // 5.0 - 1.25 gives 3.75, and the reason has lost its outer spaces.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='inventory_adjusted'"),
            R"({"changeQuantity":-1.25,"newQuantity":3.75,"oldQuantity":5.0,"reason":"used today",)"
            R"("transactionType":"stock_out"})");
  const std::string time = after["updatedAt"].get<std::string>();
  EXPECT_EQ(counter.text("SELECT created_at FROM counter_audit WHERE action='inventory_adjusted'"), time);
  // The filter leaves out the opening movement, which is a stock_in with the time of creation.
  EXPECT_EQ(counter.text("SELECT created_at FROM inventory_transactions WHERE transaction_type='stock_out'"),
            time);
  EXPECT_EQ(counter.text("SELECT reason FROM inventory_transactions WHERE transaction_type='stock_out'"),
            "used today");
}

TEST_F(Inventory, DeleteKeepsTheItemAndItsLedgerInTheAudit) {
  // The minimum of 10 stays above the stock throughout: 5, then 4, then 4.5. The deleted item is
  // therefore low on stock, which the audit copy must show too.
  const std::string id = create(item("Soap", 10, {{"openingQuantity", 5}}))["id"].get<std::string>();
  counter.ok("counter_adjust_inventory", adjustment(id, "stock_out", -1));
  counter.ok("counter_adjust_inventory", adjustment(id, "adjustment", 0.5, "recount"));
  // Kept for comparison with the copy in the audit row, because the item cannot be listed after
  // the delete.
  const Json before = counter.ok("counter_list_inventory")[0];

  const std::string staff = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  EXPECT_EQ(counter.error("counter_delete_inventory_item", {{"itemId", id}, {"reason", "gone"}}),
            "Administrator access is required to delete an inventory item.");
  // The staff member is still signed in, yet the message is now about the restore: opening the
  // write transaction comes before the administrator check.
  counter.state().restore_staged()->store(true);
  EXPECT_EQ(counter.error("counter_delete_inventory_item", {{"itemId", id}, {"reason", "gone"}}),
            "A restore is staged. Close and reopen the app before writing.");
  // The flag must be cleared, or the remaining calls would meet the same refusal.
  counter.state().restore_staged()->store(false);
  counter.sign_in_admin();
  EXPECT_EQ(counter.error("counter_delete_inventory_item", {{"itemId", id}, {"reason", "go"}}),
            "Give a reason of 3 to 200 characters.");
  // The reason is valid here, so the command gets as far as looking for the item.
  EXPECT_EQ(counter.error("counter_delete_inventory_item", {{"itemId", "none"}, {"reason", "gone"}}),
            "Inventory item not found.");

  // The delete has no value to return, so its answer is null.
  EXPECT_TRUE(
      counter.ok("counter_delete_inventory_item", {{"itemId", id}, {"reason", " finished "}}).is_null());
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_items"), 0);
  // The ledger rows are gone together with the item; from here on the audit row is the only place
  // that holds them.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM inventory_transactions"), 0);
  const auto details = json::read(
      counter.text("SELECT details_json FROM counter_audit WHERE action='inventory_item_deleted'").value(),
      json::RepeatedKeys::kRefuse);
  ASSERT_TRUE(details);
  // Both sides are written with sorted keys, so only the content counts and not the order in which
  // the fields were put together.
  EXPECT_EQ(json::write_sorted(json::SortedJson((*details)["item"])),
            json::write_sorted(json::SortedJson(before)));
  EXPECT_TRUE((*details)["item"]["lowStock"].get<bool>());
  EXPECT_EQ((*details)["reason"], "finished");
  const Json& movements = (*details)["transactions"];
  // The opening stock, the removal and the recount, which the audit row keeps oldest first.
  ASSERT_EQ(movements.size(), 3u);
  EXPECT_EQ(movements[0]["reason"], "Opening stock");
  EXPECT_EQ(movements[0]["changeQuantity"], 5.0);
  EXPECT_EQ(movements[1]["transactionType"], "stock_out");
  EXPECT_EQ(movements[2]["changeQuantity"], 0.5);
  // The movements keep whoever made the change, and the administrator was signed in when the
  // recount was entered.
  EXPECT_EQ(movements[2]["createdBy"], counter.admin_id());
}

}  // namespace
}  // namespace wexlo::office
