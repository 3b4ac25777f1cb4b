// Machines through the command table: validation order, dates against the shop date, the due flag, the list
// order, replacing updates and administrator deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

using json::Json;

// Runs the machine commands by name through a CounterFixture and checks the returned JSON, the
// exact error texts, and the table and audit rows read back with SQL. The clock is pinned, so the
// due flag and the "in the future" rules give the same answer on any day. Tests that depend on a
// date boundary pin it again midway. Inputs start from a name and a type, with further keys laid
// over them.
Json machine(std::string name, std::string type, Json extra = Json::object()) {
  Json input = {{"name", std::move(name)}, {"machineType", std::move(type)}};
  // A key in `extra` replaces one already set, which lets a case override machineType as well as
  // add fields.
  for (auto& [key, value] : extra.items()) input[key] = value;
  return input;
}

class Machines : public ::testing::Test {
 protected:
  // `counter` is already built when this body runs, so the pin sets the time at which each test
  // starts, not the one its setup began with.
  Machines() { pin("2026-02-01T06:00:00Z"); }  // shop date 2026-02-01
  // The pinned time lives outside the fixture, so it is cleared here to keep it from reaching
  // later tests.
  ~Machines() override { core::set_now_for_testing(std::nullopt); }
  // `instant` must be a timestamp the parser accepts, as its result is dereferenced unchecked.
  void pin(std::string_view instant) { core::set_now_for_testing(*core::parse_timestamp(instant)); }
  Json create(const Json& input) { return counter.ok("counter_create_machine", {{"input", input}}); }
  std::string create_error(const Json& input) {
    return counter.error("counter_create_machine", {{"input", input}});
  }

  // GoogleTest builds a new fixture object for each test, so the queries below can count rows or
  // pick an audit entry by action alone.
  wexlo::testing::CounterFixture counter;
};

TEST_F(Machines, MinimalMachineIsStoredWithNullsAndVersionOne) {
  // Covers the forms of "nothing given": blanks, an empty text, a blank date and keys left out.
  // All come back as null.
  const Json row = create(
      machine("  Washer 1 ", " Front loader ", {{"capacity", "  "}, {"notes", ""}, {"purchaseDate", " "}}));
  const std::string id = row["id"].get<std::string>();
  const Json expected = {{"id", id},
                         {"name", "Washer 1"},
                         {"machineType", "Front loader"},
                         {"capacity", nullptr},
                         {"purchaseDate", nullptr},
                         {"lastMaintenanceDate", nullptr},
                         {"nextMaintenanceDate", nullptr},
                         {"notes", nullptr},
                         {"maintenanceDue", false}};
  EXPECT_EQ(json::write(row), json::write(expected));
  EXPECT_EQ(counter.integer("SELECT version FROM machines WHERE id=?", id), 1);
  // SQLite yields 1 for a true comparison. The two columns match because create binds one
  // timestamp to both.
  EXPECT_EQ(counter.integer("SELECT created_at=updated_at FROM machines WHERE id=?", id), 1);
  // The audit copy comes from the validated input, so it has neither id nor maintenanceDue, and
  // its keys are in sorted order.
  EXPECT_EQ(counter.text("SELECT details_json FROM counter_audit WHERE action='machine_created'"),
            R"({"capacity":null,"lastMaintenanceDate":null,"machineType":"Front loader","name":"Washer 1",)"
            R"("nextMaintenanceDate":null,"notes":null,"purchaseDate":null})");
}

TEST_F(Machines, ValidationRulesInTheirOrder) {
  struct Case {
    Json extra;
    std::string name;
    std::string message;
  };
  // "2026-3-5" fails on its length of 8, while "2026-02-30" has the right 10 characters but names
  // no real day. The long texts are one character over their limits of 80, 40 and 500.
  const Case cases[] = {
      {{{"nextMaintenanceDate", "2026-3-5"}}, "W", "Next maintenance date must be a date like 2026-01-31."},
      {{{"purchaseDate", "1999-06-30"}}, "W", "Purchase date is outside the supported range."},
      {{{"lastMaintenanceDate", "2026-02-30"}}, "W", "Last maintenance date must be a date like 2026-01-31."},
      {{{"purchaseDate", "2026-02-02"}}, "W", "The purchase date cannot be in the future."},
      {{{"lastMaintenanceDate", "2026-02-02"}}, "W", "The last maintenance date cannot be in the future."},
      {{{"lastMaintenanceDate", "2026-01-10"}, {"nextMaintenanceDate", "2026-01-09"}},
       "W",
       "The next maintenance date cannot be before the last one."},
      // Every date rule comes before the text rules.
      {{{"purchaseDate", "2026-02-02"}}, "", "The purchase date cannot be in the future."},
      {{}, " ", "Machine name is required."},
      {{}, std::string(81, 'n'), "Machine name must be 80 characters or fewer."},
      {{{"machineType", std::string(41, 't')}}, "W", "Machine type must be 40 characters or fewer."},
      {{{"machineType", "a\tb"}}, "W", "Machine type contains characters that are not allowed."},
      {{{"capacity", std::string(41, 'c')}}, "W", "Capacity must be 40 characters or fewer."},
      {{{"notes", std::string(501, 'x')}}, "W", "Notes must be 500 characters or fewer."},
  };
  for (const Case& c : cases) {
    Json input = machine(c.name, "Dryer", c.extra);
    // Names the input in any failure message, since all cases share one assertion.
    SCOPED_TRACE(json::write(input));
    EXPECT_EQ(create_error(input), c.message);
  }
  // None of the refused inputs may leave a row behind.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM machines"), 0);
}

TEST_F(Machines, DatesAreJudgedAgainstTheShopDate) {
  // Today's date passes, and a date is stored without its blanks.
  Json row = create(machine("A", "Iron",
                            {{"purchaseDate", " 2026-02-01 "},
                             {"lastMaintenanceDate", "2026-02-01"},
                             {"nextMaintenanceDate", "2026-02-01"}}));
  EXPECT_EQ(row["purchaseDate"], "2026-02-01");
  // The due date counts as due on the day itself, not from the day after.
  EXPECT_TRUE(row["maintenanceDue"].get<bool>());
  // A next date in the past, and one without a last date, are accepted.
  EXPECT_TRUE(
      create(machine("B", "Iron", {{"nextMaintenanceDate", "2025-01-01"}}))["maintenanceDue"].get<bool>());
  // One day ahead of the shop date is not yet due. This machine is looked at again below, once the
  // date has moved on.
  EXPECT_FALSE(
      create(machine("C", "Iron", {{"nextMaintenanceDate", "2026-02-02"}}))["maintenanceDue"].get<bool>());

  // At 18:29:59 UTC the shop date is still 2026-02-01; at 18:30 it is 2026-02-02.
  pin("2026-02-01T18:29:59Z");
  // 18:29:59 UTC is 23:59:59 in the shop, so 2026-02-02 is still tomorrow. One second later the
  // same input is accepted.
  EXPECT_EQ(create_error(machine("D", "Iron", {{"purchaseDate", "2026-02-02"}})),
            "The purchase date cannot be in the future.");
  pin("2026-02-01T18:30:00Z");
  EXPECT_EQ(create(machine("D", "Iron", {{"purchaseDate", "2026-02-02"}}))["purchaseDate"], "2026-02-02");
  // Due is worked out on every read: machine C becomes due with the new shop date.
  const Json list = counter.ok("counter_list_machines");
  // C's next date of 2026-02-02 now equals the shop date, though its row has not been written
  // since it was created.
  for (const Json& m : list) {
    if (m["name"] == "C") {
      EXPECT_TRUE(m["maintenanceDue"].get<bool>());
    }
  }
}

// Rows are created out of order, so insertion order cannot pass for the sorted one.
TEST_F(Machines, ListsSoonestDueFirstThenByNameWithoutCase) {
  create(machine("zeta", "W"));
  create(machine("Beta", "W", {{"nextMaintenanceDate", "2026-01-10"}}));
  create(machine("alpha", "W", {{"nextMaintenanceDate", "2026-01-10"}}));
  create(machine("Gamma", "W", {{"nextMaintenanceDate", "2026-02-01"}}));
  create(machine("delta", "W", {{"nextMaintenanceDate", "2026-02-02"}}));
  create(machine("Eta", "W"));
  const Json list = counter.ok("counter_list_machines");
  std::vector<std::string> names;
  std::vector<bool> due;
  for (const Json& m : list) {
    names.push_back(m["name"].get<std::string>());
    due.push_back(m["maintenanceDue"].get<bool>());
  }
  // "alpha" and "Beta" share 2026-01-10, so the name decides; by plain byte order the capital B
  // would come first. "Gamma" and "delta" follow by date, and the undated "Eta" and "zeta" come
  // last, again by name.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma", "delta", "Eta", "zeta"}));
  // With the shop date at 2026-02-01, both machines of 2026-01-10 and the one of 2026-02-01 are
  // due; 2026-02-02 and the undated ones are not.
  EXPECT_EQ(due, (std::vector<bool>{true, true, true, false, false, false}));
}

TEST_F(Machines, UpdateReplacesAllFieldsAndAlwaysCounts) {
  const Json created = create(machine("Washer", "Front loader", {{"notes", "noisy"}, {"capacity", "8 kg"}}));
  const std::string id = created["id"].get<std::string>();
  const Json same = machine("Washer", "Front loader", {{"notes", "noisy"}, {"capacity", "8 kg"}});
  // Sends exactly the stored values: the version still goes from 1 to 2 and an audit row is still
  // written.
  counter.ok("counter_update_machine", {{"machineId", id}, {"input", same}});
  EXPECT_EQ(counter.integer("SELECT version FROM machines WHERE id=?", id), 2);
  // Leaves out notes and capacity, which must clear them rather than keep "noisy" and "8 kg".
  const Json serviced =
      counter.ok("counter_update_machine",
                 {{"machineId", id},
                  {"input", machine("Washer", "Front loader", {{"lastMaintenanceDate", "2026-01-31"}})}});
  EXPECT_EQ(serviced["notes"], nullptr);
  EXPECT_EQ(serviced["capacity"], nullptr);
  EXPECT_EQ(serviced["lastMaintenanceDate"], "2026-01-31");
  EXPECT_EQ(counter.integer("SELECT version FROM machines WHERE id=?", id), 3);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='machine_updated'"), 2);
  // Newest first, to reach the second update's entry. Its "old" side shows the values that the
  // update cleared.
  EXPECT_EQ(
      counter.text(
          "SELECT details_json FROM counter_audit WHERE action='machine_updated' ORDER BY rowid DESC"),
      R"({"new":{"capacity":null,"lastMaintenanceDate":"2026-01-31","machineType":"Front loader","name":"Washer",)"
      R"("nextMaintenanceDate":null,"notes":null,"purchaseDate":null},"old":{"capacity":"8 kg","id":")" +
          id +
          R"(","lastMaintenanceDate":null,"machineType":"Front loader","maintenanceDue":false,"name":"Washer",)"
          R"("nextMaintenanceDate":null,"notes":"noisy","purchaseDate":null}})");
}

TEST_F(Machines, UnknownMachineAndBadInputOrder) {
  EXPECT_EQ(counter.error("counter_update_machine", {{"machineId", "none"}, {"input", machine("W", "D")}}),
            "Machine not found.");
  // The id is just as unknown here, but the blank name is reported, because validation runs before
  // the machine is looked up.
  EXPECT_EQ(counter.error("counter_update_machine", {{"machineId", "none"}, {"input", machine("", "D")}}),
            "Machine name is required.");
  // Refused updates leave no audit entry.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE entity_type='machine'"), 0);
}

TEST_F(Machines, DeleteIsForAdministratorsWithAReason) {
  const Json row = create(machine("Washer", "Front loader", {{"nextMaintenanceDate", "2026-01-01"}}));
  const std::string id = row["id"].get<std::string>();
  const std::string staff = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  // The reason "x" is too short as well, so this also shows that the role is checked before the
  // reason.
  EXPECT_EQ(counter.error("counter_delete_machine", {{"machineId", id}, {"reason", "x"}}),
            "Administrator access is required to delete a machine.");
  counter.sign_in_admin();
  // Two characters fail on the reason although the id is unknown too; the three of "xyz" below get
  // past it and reach the lookup.
  EXPECT_EQ(counter.error("counter_delete_machine", {{"machineId", "none"}, {"reason", "xy"}}),
            "Give a reason of 3 to 200 characters.");
  EXPECT_EQ(counter.error("counter_delete_machine", {{"machineId", "none"}, {"reason", "xyz"}}),
            "Machine not found.");
  EXPECT_TRUE(counter.ok("counter_delete_machine", {{"machineId", id}, {"reason", "  sold  "}}).is_null());
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM machines"), 0);
  // The audit entry must hold the row just as create returned it, due flag included. That works
  // because the clock stays pinned between the two calls. The reason is stored trimmed.
  json::SortedJson expected = {{"machine", json::SortedJson(row)}, {"reason", "sold"}};
  EXPECT_EQ(counter.text(
                "SELECT details_json FROM counter_audit WHERE action='machine_deleted' AND entity_id=?", id),
            json::write_sorted(expected));
}

TEST_F(Machines, DeactivatedAccountCannotChangeMachines) {
  const std::string id = create(machine("Washer", "W"))["id"].get<std::string>();
  const std::string staff = counter.create_staff("Ravi", "2468")["id"].get<std::string>();
  counter.sign_in(staff, "2468");
  // Switched off directly in the table after signing in, so the session still exists and only the
  // check inside the transaction can refuse.
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", staff);
  const std::string refused = "This account is no longer active. Sign in again.";
  EXPECT_EQ(create_error(machine("Dryer", "D")), refused);
  EXPECT_EQ(counter.error("counter_update_machine", {{"machineId", id}, {"input", machine("X", "D")}}),
            refused);
  // Reading needs only a signed-in session.
  EXPECT_EQ(counter.ok("counter_list_machines").size(), 1u);
}

}  // namespace
}  // namespace wexlo::office
