// Customer records through the command table: validation, duplicates, the discount edit rule, deletes and the
// computed columns of the read model.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "office/test_orders.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;
using testing::insert_order;
using testing::TestOrder;

// Drives the customer commands by name through a counter fixture and checks both the answers and
// the rows they leave behind. customer_input builds the arguments, the CustomerRecords helpers
// send them and expect either a result or an error text, and direct SQL sets up states the
// commands would not produce or reads back what was stored. The fixture begins with an
// administrator signed in, so tests of staff limits switch the session first. Keys in the extra
// argument are set last and therefore replace a name or phone of the same key.
Json customer_input(std::string name, std::string phone, Json extra = Json::object()) {
  Json input = {{"name", std::move(name)}, {"phone", std::move(phone)}};
  for (auto& [key, value] : extra.items()) input[key] = value;
  return input;
}

// Each test gets its own fixture object, so rows and sign-ins from one test do not reach the next.
// Tests that need a particular account or session state set it up themselves.
class CustomerRecords : public ::testing::Test {
 protected:
  Json create(const Json& input) { return counter.ok("counter_create_customer", {{"input", input}}); }
  std::string create_error(const Json& input) {
    return counter.error("counter_create_customer", {{"input", input}});
  }
  std::string create_id(std::string name, std::string phone) {
    return create(customer_input(std::move(name), std::move(phone)))["id"].get<std::string>();
  }
  // Writes the rule straight into the table, bypassing any command. The id is derived from the
  // customer, "rule-" plus its id, so a test can predict it in an audit record. It also means one
  // call per customer, as a second would repeat the id.
  void add_discount_rule(const std::string& customer_id, bool active) {
    counter.execute(
        "INSERT INTO counter_discounts(id,scope,customer_id,percent_bp,label,active,created_at,updated_at) "
        "VALUES(?,'customer',?,1000,'Family',?,'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')",
        "rule-" + customer_id, customer_id, active ? 1 : 0);
  }
  // Replaces the administrator's session with one for a new staff account. Call it after any setup
  // that needs administrator rights; the returned id lets a test change the account behind the
  // open session.
  std::string staff_signed_in() {
    const std::string id = counter.create_staff("Ravi Staff", "2468")["id"].get<std::string>();
    counter.sign_in(id, "2468");
    return id;
  }

  wexlo::testing::CounterFixture counter;
};

TEST_F(CustomerRecords, CreateStoresTheCleanedFieldsAndWritesOneAuditRow) {
  // The blanks, line break and trailing tab in the name should collapse to "Ann Marie", and the
  // prefix, space and dash should drop out of the phone. The blank alternate phone should become
  // null, while the address keeps its inner line break and loses only its outer blanks.
  const Json row = create(customer_input("  Ann  \n Marie\t", "+91 98765-43210",
                                         {{"alternatePhone", "   "}, {"address", " Flat 2\nMG Road "}}));
  const std::string id = row["id"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  // The creation time is copied from the answer because the clock is not fixed here; it is checked
  // against other columns further down.
  const Json expected = {{"id", id},
                         {"customerCode", "C-" + id.substr(0, 8)},
                         {"name", "Ann Marie"},
                         {"phone", "9876543210"},
                         {"alternatePhone", nullptr},
                         {"address", "Flat 2\nMG Road"},
                         {"customerType", "regular"},
                         {"notes", nullptr},
                         {"createdAt", row["createdAt"]},
                         {"orderCount", 0},
                         {"billedMinor", 0},
                         {"lastOrderAt", nullptr},
                         {"hasDiscountRule", false}};
  // Comparing the written text makes a missing or an additional key fail as well as a wrong value.
  EXPECT_EQ(json::write(row), json::write(expected));

  EXPECT_EQ(counter.integer("SELECT version FROM customers WHERE id=?", id), 1);
  // The row's two times and the audit time must be the same string, which holds only while the
  // command takes the time once.
  EXPECT_EQ(counter.text("SELECT updated_at FROM customers WHERE id=?", id),
            row["createdAt"].get<std::string>());
  EXPECT_EQ(counter.text("SELECT origin_device_id FROM customers WHERE id=?", id),
            counter.text("SELECT value FROM app_settings WHERE key='device_id'"));
  // The literal fixes the stored form of the record: keys in alphabetical order and absent fields
  // written as null.
  EXPECT_EQ(
      counter.text("SELECT details_json FROM counter_audit WHERE action='customer_created' AND entity_id=?",
                   id),
      R"({"address":"Flat 2\nMG Road","alternatePhone":null,"customerType":"regular","name":"Ann Marie",)"
      R"("notes":null,"phone":"9876543210"})");
  EXPECT_EQ(counter.text("SELECT created_at FROM counter_audit WHERE entity_id=?", id),
            row["createdAt"].get<std::string>());
}

TEST_F(CustomerRecords, FieldRulesRefuseWithTheirSentences) {
  struct Case {
    Json input;
    std::string message;
  };
  const std::string phone_chars = "The phone number may only contain digits, spaces and a leading +91.";
  // Each input breaks one rule, except the last, which breaks two to show which is reported.
  // Lengths sit one above the limit: 101 for the name and 301 for the address. A tab inside the
  // name is refused, although the trailing tab of the previous test was trimmed away. "Student"
  // fails because the type match is case-sensitive.
  const Case cases[] = {
      {customer_input("Ann\tMarie", "9876543210"), "Customer name contains characters that are not allowed."},
      {customer_input(std::string(101, 'a'), "9876543210"), "Customer name must be 100 characters or fewer."},
      {customer_input("   ", "9876543210"), "Customer name is required."},
      {customer_input("Ann", "98765o4321"), phone_chars},
      {customer_input("Ann", "98765"), "Enter a 10-digit mobile number."},
      {customer_input("Ann", "9876543210", {{"alternatePhone", "12ab"}}), phone_chars},
      {customer_input("Ann", "9876543210", {{"alternatePhone", "12345"}}), "Enter a 10-digit mobile number."},
      {customer_input("Ann", "9876543210", {{"customerType", "Student"}}), "Choose a valid customer type."},
      {customer_input("Ann", "9876543210", {{"address", std::string(301, 'x')}}),
       "Address must be 300 characters or fewer."},
      {customer_input("Ann", "9876543210", {{"notes", "a\rb"}}),
       "Notes contains characters that are not allowed."},
      // The first failing rule is the answer: the name comes before the phone.
      {customer_input("", "bad"), "Customer name is required."},
  };
  for (const Case& c : cases) {
    // Puts the input into the failure output, as the loop otherwise gives no sign of which case
    // failed.
    SCOPED_TRACE(json::write(c.input));
    EXPECT_EQ(create_error(c.input), c.message);
  }
  // Checked once after the loop: a refused input must leave neither a customer nor an audit row,
  // whichever rule refused it.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='customer'"), 0);
}

TEST_F(CustomerRecords, PhoneTypeAndOptionalFieldsAreNormalised) {
  struct Case {
    Json input;
    std::string phone;
    Json alternate;
    std::string type;
  };
  // The same ten digits arrive with a leading zero, in brackets, in Arabic-Indic digits and plain.
  // The names differ from case to case because the phone repeats, and a repeated name would be
  // refused as a duplicate. Cases D and E cover the optional fields: a padded type is trimmed, and
  // a blank type or null alternate phone counts as not given.
  const Case cases[] = {
      {customer_input("A", "09876543210"), "9876543210", nullptr, "regular"},
      {customer_input("B", "(98765) 43210"), "9876543210", nullptr, "regular"},
      {customer_input("C", "\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661\u0660"), "9876543210",
       nullptr, "regular"},
      {customer_input("D", "9876543210",
                      {{"alternatePhone", "+91 91234 56789"}, {"customerType", " hostel "}}),
       "9876543210", "9123456789", "hostel"},
      {customer_input("E", "9876543210", {{"alternatePhone", nullptr}, {"customerType", "  "}}), "9876543210",
       nullptr, "regular"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.input));
    const Json row = create(c.input);
    EXPECT_EQ(row["phone"], c.phone);
    EXPECT_EQ(row["alternatePhone"], c.alternate);
    EXPECT_EQ(row["customerType"], c.type);
  }
}

TEST_F(CustomerRecords, DuplicatesAreTheSameNameKeyWithTheSamePhone) {
  create_id("Ann Marie", "9876543210");
  const std::string duplicate = "A customer with this name and phone number already exists.";
  // Case and spacing do not make a new name, and the prefix does not make a new phone, so both
  // halves of the comparison match.
  EXPECT_EQ(create_error(customer_input("  ann   MARIE ", "+91 98765 43210")), duplicate);
  // Family members share a phone; namesakes have their own.
  create(customer_input("Raj", "9876543210"));
  // A namesake is accepted because the search starts from the phone, and this number has no rows
  // yet.
  create(customer_input("Ann Marie", "9123456789"));
  // The alternate phone takes no part.
  create(customer_input("Ann Marie", "9000000001", {{"alternatePhone", "9876543210"}}));
  // A phone stored as typed (by an older path) is found through the typed form of the new phone.
  counter.execute(
      "INSERT INTO "
      "customers(id,customer_code,name,phone,customer_type,created_at,updated_at,origin_device_id) "
      "VALUES('legacy','C-legacy','Old One','+91 90000 00002','regular','x','x','test')");
  // The stored text "+91 90000 00002" differs from the normalised "9000000002", so only the search
  // for the typed form can find it. The names then agree through their key.
  EXPECT_EQ(create_error(customer_input("old one", "+91 90000 00002")), duplicate);
  // Ann Marie, Raj, the two further Ann Maries and the directly inserted row make five; neither
  // refused create added one.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers"), 5);
}

TEST_F(CustomerRecords, UpdateReplacesEveryFieldAndAuditsOldAndNew) {
  // Starts with the optional fields filled, so that the update has something to clear.
  const Json created = create(
      customer_input("Ann", "9876543210",
                     {{"alternatePhone", "9123456789"}, {"notes", "VIP"}, {"customerType", "student"}}));
  const std::string id = created["id"].get<std::string>();
  // The input names only the address beside name and phone. The alternate phone and notes must
  // become null and the type must return to "regular", showing that an update replaces the record
  // and does not merge into it.
  const Json row =
      counter.ok("counter_update_customer",
                 {{"customerId", id}, {"input", customer_input("Ann", "9876543210", {{"address", "Pune"}})}});
  EXPECT_EQ(row["alternatePhone"], nullptr);
  EXPECT_EQ(row["notes"], nullptr);
  EXPECT_EQ(row["customerType"], "regular");
  EXPECT_EQ(row["address"], "Pune");
  // The code and the creation time belong to the create and must survive an edit.
  EXPECT_EQ(row["customerCode"], created["customerCode"]);
  EXPECT_EQ(row["createdAt"], created["createdAt"]);
  // Create leaves version 1, and one update adds one.
  EXPECT_EQ(counter.integer("SELECT version FROM customers WHERE id=?", id), 2);
  // "new" stands before "old" because the keys are sorted, and both halves hold the same six
  // fields, including those that did not change.
  EXPECT_EQ(
      counter.text("SELECT details_json FROM counter_audit WHERE action='customer_updated'"),
      R"({"new":{"address":"Pune","alternatePhone":null,"customerType":"regular","name":"Ann","notes":null,)"
      R"("phone":"9876543210"},"old":{"address":null,"alternatePhone":"9123456789","customerType":"student",)"
      R"("name":"Ann","notes":"VIP","phone":"9876543210"}})");
  EXPECT_EQ(counter.text("SELECT updated_at FROM customers WHERE id=?", id),
            counter.text("SELECT created_at FROM counter_audit WHERE action='customer_updated'"));
}

TEST_F(CustomerRecords, UpdateChecksDuplicatesOnlyWhenTheIdentityChanges) {
  const std::string first = create_id("Ann", "9876543210");
  const std::string second = create_id("Raj", "9876543210");
  // Another customer of the same name and phone appears by another path.
  counter.execute(
      "INSERT INTO "
      "customers(id,customer_code,name,phone,customer_type,created_at,updated_at,origin_device_id) "
      "VALUES('twin','C-twin','ann','9876543210','regular','x','x','test')");
  // Ann keeps her name and phone, so the duplicate check is skipped and the twin does not block
  // adding a note.
  EXPECT_TRUE(
      counter
          .ok("counter_update_customer",
              {{"customerId", first}, {"input", customer_input("Ann", "9876543210", {{"notes", "n"}})}})
          .is_object());
  // Here the name key changes from Raj's to Ann's under a shared phone, so the check runs and
  // finds a match. The edit that follows keeps Raj's identity, because "+91 98765 43210"
  // normalises to the stored number.
  EXPECT_EQ(counter.error("counter_update_customer",
                          {{"customerId", second}, {"input", customer_input("ANN", "9876543210")}}),
            "A customer with this name and phone number already exists.");
  // The customer itself does not count as its own duplicate.
  EXPECT_TRUE(counter
                  .ok("counter_update_customer",
                      {{"customerId", second}, {"input", customer_input("Raj", "+91 98765 43210")}})
                  .is_object());
}

TEST_F(CustomerRecords, UnknownCustomerAndInputFailuresComeInOrder) {
  // A valid input gets as far as the lookup, so the unknown id is what is reported.
  EXPECT_EQ(counter.error("counter_update_customer",
                          {{"customerId", "nobody"}, {"input", customer_input("Ann", "9876543210")}}),
            "Customer not found.");
  // A bad input answers before the id is looked up.
  EXPECT_EQ(counter.error("counter_update_customer",
                          {{"customerId", "nobody"}, {"input", customer_input("", "1")}}),
            "Customer name is required.");
}

TEST_F(CustomerRecords, StaffMayNotChangeNameOrPhoneOfADiscountedCustomer) {
  const std::string id = create_id("Ann Marie", "9876543210");
  // The rule is added while inactive because has_discount_rule tests for existence and does not
  // look at the active flag.
  add_discount_rule(id, /*active=*/false);  // an inactive rule counts
  staff_signed_in();
  const std::string refused =
      "Only an administrator can change the name or phone of a customer who has a discount.";
  struct Case {
    Json input;
    bool allowed;
  };
  // The first two inputs alter spelling and side fields but keep the name key and the normalised
  // phone, so staff may save them. The last two change one letter of the name or one digit of the
  // phone, and each alone is enough to be refused.
  const Case cases[] = {
      {customer_input("ann  marie", "9876543210", {{"address", "Pune"}, {"notes", "x"}}), true},
      {customer_input("Ann Marie", "+91 98765 43210", {{"alternatePhone", "9123456789"}}), true},
      {customer_input("Ann Maria", "9876543210"), false},
      {customer_input("Ann Marie", "9876543211"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.input));
    // Uses call, which returns success or error, because this table mixes both outcomes.
    const commands::Answer answer =
        counter.call("counter_update_customer", {{"customerId", id}, {"input", c.input}});
    if (c.allowed) {
      EXPECT_TRUE(answer.has_value()) << answer.error();
    } else {
      // Stops the test here if the edit went through, since reading the error of a successful
      // answer would make no sense.
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), refused);
    }
  }
  // The refused change to 9876543211 must not have reached the row.
  EXPECT_EQ(counter.text("SELECT phone FROM customers WHERE id=?", id), "9876543210");
  counter.sign_in_admin();
  // The same name and phone changes pass for an administrator, and the rule stays attached to the
  // customer afterwards.
  const Json row = counter.ok("counter_update_customer",
                              {{"customerId", id}, {"input", customer_input("Ann Maria", "9876543211")}});
  EXPECT_EQ(row["name"], "Ann Maria");
  EXPECT_TRUE(row["hasDiscountRule"].get<bool>());
}

// Counterpart of the previous test: without a rule the role does not matter, so staff may change
// both name and phone.
TEST_F(CustomerRecords, StaffMayChangeIdentityOfACustomerWithoutDiscount) {
  const std::string id = create_id("Ann", "9876543210");
  staff_signed_in();
  EXPECT_EQ(counter.ok("counter_update_customer",
                       {{"customerId", id}, {"input", customer_input("Anna", "9123456789")}})["phone"],
            "9123456789");
}

TEST_F(CustomerRecords, DeactivatedAccountCannotCreate) {
  const std::string staff = staff_signed_in();
  // The account is switched off while its session stays open, so the refusal has to come from
  // checking the stored account and not from the session alone.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", staff);
  EXPECT_EQ(create_error(customer_input("Ann", "9876543210")),
            "This account is no longer active. Sign in again.");
  // The refusal comes before the insert, so neither the customer nor its audit row may exist.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='customer'"), 0);
}

TEST_F(CustomerRecords, ComputedColumnsCountLiveOrdersOfTheCustomer) {
  const std::string id = create_id("Ann", "9876543210");
  // Counts fully: 120.5 gives 12050 in hundredths.
  insert_order(counter,
               {.id = "o1", .customer_id = id, .total_amount = 120.5, .received_at = "2026-01-03T10:00:00Z"});
  // A cancelled order adds to the count and can set the last order time, but its 999 stays out of
  // the billed total.
  insert_order(counter, {.id = "o2",
                         .customer_id = id,
                         .status = "cancelled",
                         .total_amount = 999,
                         .received_at = "2026-01-09T10:00:00Z"});
  // A trashed order counts nowhere. Its February date is the latest of all, so it would show up in
  // lastOrderAt if the filter let it through.
  insert_order(counter, {.id = "o3",
                         .customer_id = id,
                         .total_amount = 500,
                         .received_at = "2026-02-01T10:00:00Z",
                         .trashed_at = "2026-02-02T00:00:00Z"});
  // No customer id: counts through the stored phone.
  insert_order(counter, {.id = "o4",
                         .customer_id = std::nullopt,
                         .total_amount = 0.255,
                         .received_at = "2026-01-05T10:00:00Z"});
  // Another customer's id with the same phone does not count.
  insert_order(counter, {.id = "o5", .customer_id = create_id("Raj", "9876543210"), .total_amount = 7});
  // An update with unchanged fields serves as the way to read the row again with fresh computed
  // columns.
  const Json row = counter.ok("counter_update_customer",
                              {{"customerId", id}, {"input", customer_input("Ann", "9876543210")}});
  // These are o1, o2 and o4; o3 is in the trash and o5 carries another customer's id.
  EXPECT_EQ(row["orderCount"], 3);
  EXPECT_EQ(row["billedMinor"], 12050 + 26);  // 0.255 rupees round to 26 paise (25.5 up)
  // The date of the cancelled o2, which is later than o1 and o4.
  EXPECT_EQ(row["lastOrderAt"], "2026-01-09T10:00:00Z");
}

TEST_F(CustomerRecords, DeleteRefusesCustomersWithAnyOrder) {
  struct Case {
    const char* what;
    TestOrder order;
  };
  // Each case is one order that must block the delete by itself, and together they cover both
  // halves of the condition: a match by customer id, whatever the order's state, and a match by
  // phone alone. SELF and OTHER are placeholders, because the real ids exist only once the
  // customers are created.
  const Case cases[] = {
      {"cancelled", {.id = "c1", .customer_id = "SELF", .status = "cancelled"}},
      {"trashed", {.id = "c2", .customer_id = "SELF", .trashed_at = "2026-01-06T00:00:00Z"}},
      {"other customer's order with the same phone", {.id = "c3", .customer_id = "OTHER"}},
      {"no customer id, phone as typed",
       {.id = "c4", .customer_id = std::nullopt, .customer_phone = "9876543210"}},
  };
  const std::string other = create_id("Raj", "9876543210");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order id goes into the name so that each round's customer differs from those of earlier
    // rounds, which remain in the table with the same phone.
    const std::string id = create_id(std::string("Ann ") + c.order.id, "9876543210");
    TestOrder order = c.order;
    if (order.customer_id == "SELF") order.customer_id = id;
    if (order.customer_id == "OTHER") order.customer_id = other;
    insert_order(counter, order);
    EXPECT_EQ(
        counter.error("counter_delete_customer", {{"customerId", id}, {"reason", "moved away"}}),
        "This customer has 1 order(s) and cannot be deleted. Orders are never deleted; cancel an order from "
        "the Orders screen instead.");
    EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers WHERE id=?", id), 1);
    // Clears the order so that the next round again finds exactly one. Otherwise the shared phone
    // would raise the number in the message.
    counter.execute("DELETE FROM orders");
  }
}

TEST_F(CustomerRecords, DeleteRemovesTheCustomerAndItsRuleAndKeepsBothInTheAudit) {
  const Json row = create(customer_input("Ann", "9876543210", {{"notes", "old friend"}}));
  const std::string id = row["id"].get<std::string>();
  add_discount_rule(id, /*active=*/true);
  // The row returned by create predates the rule and says hasDiscountRule false. This update
  // changes nothing else and returns the row as the delete will see it, ready for the comparison
  // below.
  const Json before = counter.ok(
      "counter_update_customer",
      {{"customerId", id}, {"input", customer_input("Ann", "9876543210", {{"notes", "old friend"}})}});
  EXPECT_TRUE(counter.ok("counter_delete_customer", {{"customerId", id}, {"reason", "  duplicate record  "}})
                  .is_null());
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers WHERE id=?", id), 0);
  // The rule goes with its customer, so the audit record is what still describes it.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_discounts"), 0);

  json::SortedJson expected = json::SortedJson::object();
  // The record must equal the complete answer of the last read, with the rule beside it and the
  // reason stripped of its outer blanks.
  expected["customer"] = json::SortedJson(before);
  expected["discountRule"] = {{"active", true},
                              {"id", "rule-" + id},
                              {"label", "Family"},
                              {"percentBp", 1000},
                              {"scope", "customer"}};
  expected["reason"] = "duplicate record";
  EXPECT_EQ(counter.text(
                "SELECT details_json FROM counter_audit WHERE action='customer_deleted' AND entity_id=?", id),
            json::write_sorted(expected));
}

TEST_F(CustomerRecords, DeleteWithoutRuleAuditsANullRule) {
  const std::string id = create_id("Ann", "9876543210");
  counter.ok("counter_delete_customer", {{"customerId", id}, {"reason", "left town"}});
  const std::string details =
      counter.text("SELECT details_json FROM counter_audit WHERE action='customer_deleted'").value();
  // The sorted keys put discountRule directly before reason, so one search covers both and also
  // shows that the null is written out.
  EXPECT_NE(details.find(R"("discountRule":null,"reason":"left town")"), std::string::npos) << details;
}

TEST_F(CustomerRecords, DeleteChecksGateThenAdministratorThenReasonThenCustomer) {
  const std::string id = create_id("Ann", "9876543210");
  // Both the reason and the id are bad. The reason is answered first, and the next call, with a
  // reason of exactly the minimum 3 characters, gets through to the id.
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", "nobody"}, {"reason", "ab"}}),
            "Give a reason of 3 to 200 characters.");
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", "nobody"}, {"reason", "abc"}}),
            "Customer not found.");
  // The id is used as sent, not trimmed.
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", " " + id}, {"reason", "abc"}}),
            "Customer not found.");
  staff_signed_in();
  // The same two faults sent by staff give the administrator message, so the role is checked
  // before either of them.
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", "nobody"}, {"reason", "ab"}}),
            "Administrator access is required to delete a customer.");
  // Locks the session and stages a restore together, to see which is reported. The staged restore
  // wins because opening the write transaction comes before the session check; with the flag
  // cleared, the locked session is the answer.
  counter.session().lock();
  counter.state().restore_staged()->store(true);
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", id}, {"reason", "abc"}}),
            "A restore is staged. Close and reopen the app before writing.");
  counter.state().restore_staged()->store(false);
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", id}, {"reason", "abc"}}),
            "Log in before using the local counter.");
  // None of the refused calls, including those with the real id, may have removed the customer.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers"), 1);
}

TEST_F(CustomerRecords, DemotedAdministratorCannotDelete) {
  const std::string id = create_id("Ann", "9876543210");
  // Only the stored account changes and the session stays signed in, so the delete must notice it
  // by checking the account inside its transaction.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter.admin_id());
  EXPECT_EQ(counter.error("counter_delete_customer", {{"customerId", id}, {"reason", "abc"}}),
            "The administrator session is no longer valid.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM customers"), 1);
}

TEST_F(CustomerRecords, ArgumentsAreDecodedBeforeTheCommandRuns) {
  // The message names the argument, the command and the missing field in its JSON spelling. It
  // differs from the validation sentences because decoding fails before validate_customer is
  // reached.
  EXPECT_EQ(counter.error("counter_create_customer", {{"input", {{"name", "Ann"}}}}),
            "invalid args `input` for command `counter_create_customer`: missing field `phone`");
  // A phone sent as a number is refused and not converted to text, even though its digits would
  // make a valid phone.
  EXPECT_EQ(counter.error("counter_create_customer", {{"input", {{"name", "Ann"}, {"phone", 9876543210}}}}),
            "invalid args `input` for command `counter_create_customer`: invalid type: integer `9876543210`, "
            "expected a string");
}

}  // namespace
}  // namespace wexlo::office
