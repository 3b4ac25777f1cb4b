// Printer profiles and the printer list, against a private CUPS scheduler.
#include "print_queue/profiles.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/time.h"
#include "print_queue/queue_test_support.h"
#include "support/counter_fixture.h"
#include "support/private_cupsd.h"

namespace wexlo::print_queue {
namespace {

using json::Json;
using testing::CounterFixture;
using testing::PrivateCupsd;

// The command expects both ids nested under a "profiles" key, in the field names of
// `ProfilesInput`.
Json profiles(std::string_view bill, std::string_view tags) {
  return {{"profiles", {{"billPrinterId", bill}, {"tagPrinterId", tags}}}};
}

// The table is filled one step at a time: no rows, the bill row alone, a tags row with an empty
// id, then both named. Only the last state yields a value.
TEST(PrinterProfiles, ReadAsNullUntilBothRolesNameAPrinter) {
  CounterFixture counter;
  // A default-constructed `Json` is null, which is how nullopt reaches the caller.
  EXPECT_EQ(counter.ok("counter_get_printer_profiles"), Json());
  counter.execute(
      "INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES('bill','Front',?,?)",
      "2026-12-19T05:00:00+00:00", counter.admin_id());
  EXPECT_EQ(counter.ok("counter_get_printer_profiles"), Json()) << "only the bill row";
  counter.execute("INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES('tags','',?,?)",
                  "2026-12-19T05:00:00+00:00", counter.admin_id());
  EXPECT_EQ(counter.ok("counter_get_printer_profiles"), Json()) << "an empty tag printer";
  counter.execute("UPDATE printer_profiles SET printer_id='Tags' WHERE kind='tags'");
  EXPECT_EQ(counter.call("counter_get_printer_profiles").value(),
            R"({"billPrinterId":"Front","tagPrinterId":"Tags"})");

  Json staff = counter.create_staff("Ravi Staff", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter.ok("counter_get_printer_profiles")["tagPrinterId"], "Tags") << "any role reads them";
  // Locking the session takes away the read that the same staff member was just allowed.
  counter.session().lock();
  EXPECT_EQ(counter.error("counter_get_printer_profiles"), "Log in before using the local counter.");
}

TEST(PrinterProfiles, SaveChecksInOrderAndWritesNothingOnRefusal) {
  // "Stopped" exists in the scheduler but is disabled, which separates a printer that is listed
  // but unavailable from one that is not listed, such as "Nowhere".
  PrivateCupsd cups({"Front", "Tags", "Stopped"});
  cups.disable("Stopped");
  CounterFixture counter;

  struct Case {
    std::string bill;
    std::string tags;
    std::string error;
  };
  // The cases follow the order of the checks. Two empty ids fail as equal before availability is
  // looked at, while one empty id gets as far as the availability check. "front" fails because ids
  // are compared with case.
  const Case cases[] = {
      {"", "", "Choose different printers for bills and for tags."},
      {"Front", "Front", "Choose different printers for bills and for tags."},
      {"", "Tags", "Selected printer is not available: "},
      {"Nowhere", "Tags", "Selected printer is not available: Nowhere"},
      {"Front", "Stopped", "Selected printer is not available: Stopped"},
      {"front", "Tags", "Selected printer is not available: front"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counter.error("counter_set_printer_profiles", profiles(c.bill, c.tags)), c.error)
        << c.bill << " / " << c.tags;
  }
  // After all six refusals there is neither a profile row nor an audit entry.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM printer_profiles"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='printer_profiles_updated'"), 0);

  Json staff = counter.create_staff("Ravi Staff", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  // The pair is equal as well, so this message shows that the role is checked before the choices
  // are compared.
  EXPECT_EQ(counter.error("counter_set_printer_profiles", profiles("Front", "Front")),
            "Administrator access is required to configure printers.");
}

// The second save moves "Front" from bills to tags. Rows are keyed by role, not by printer, so the
// reuse causes no conflict.
TEST(PrinterProfiles, SavingTwiceRewritesBothRowsWithTheLaterTime) {
  PrivateCupsd cups({"Front", "Tags", "Back"});
  CounterFixture counter;
  // The clock is fixed so that the stored time can be compared exactly; each save gets its own
  // time.
  core::set_now_for_testing(core::parse_timestamp("2026-12-19T05:00:00Z"));
  EXPECT_EQ(counter.call("counter_set_printer_profiles", profiles("Front", "Tags")).value(), "null");
  core::set_now_for_testing(core::parse_timestamp("2026-12-19T06:30:00Z"));
  EXPECT_EQ(counter.call("counter_set_printer_profiles", profiles("Back", "Front")).value(), "null");
  // Clearing the fixed time keeps it from reaching tests that run later in the same process.
  core::set_now_for_testing(std::nullopt);

  EXPECT_EQ(counter.ok("counter_get_printer_profiles"),
            Json({{"billPrinterId", "Back"}, {"tagPrinterId", "Front"}}));
  // A count of 2 at 06:30 means both roles were rewritten, with nothing left at the 05:00 time.
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM printer_profiles WHERE updated_at='2026-12-19T06:30:00+00:00' "
                      "AND updated_by=?",
                      counter.admin_id()),
      2);
  // This 2 has another source: one audit entry for each save, not one for each role.
  EXPECT_EQ(
      counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='printer_profiles_updated' AND "
                      "entity_type='printer' AND entity_id='profiles' AND details_json='{}' AND actor_id=?",
                      counter.admin_id()),
      2);
}

// The account is switched off directly in the table while the session stays signed in. Both
// printers exist and differ, so the earlier checks pass and the refusal comes from the check
// inside the transaction. Its wording differs from the one a staff member gets.
TEST(PrinterProfiles, AnAdministratorDeactivatedAfterSigningInIsRefusedInsideTheTransaction) {
  PrivateCupsd cups({"Front", "Tags"});
  CounterFixture counter;
  counter.execute("UPDATE counter_accounts SET active=0 WHERE id=?", counter.admin_id());
  EXPECT_EQ(counter.error("counter_set_printer_profiles", profiles("Front", "Tags")),
            "The administrator session is no longer valid.");
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM printer_profiles"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='printer_profiles_updated'"), 0);
}

// The disabled "Front" stays in the list with `isAvailable` false, so the listing does not hide
// printers that a save would refuse.
TEST(PrinterList, ListsTheSchedulersPrintersForAnySignedInUser) {
  PrivateCupsd cups({"Front", "Tags"});
  cups.set_default("Tags");
  cups.disable("Front");
  CounterFixture counter;
  Json staff = counter.create_staff("Ravi Staff", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  Json printers = counter.ok("counter_enumerate_printers");
  EXPECT_EQ(printers, Json::parse(R"([{"id":"Front","name":"Front","isDefault":false,"isAvailable":false},
                                      {"id":"Tags","name":"Tags","isDefault":true,"isAvailable":true}])"));
  counter.session().lock();
  EXPECT_EQ(counter.error("counter_enumerate_printers"), "Log in before using the local counter.");
}

// The functions are called directly here because a substitute lpstat can only be handed in through
// their `clients` argument.
TEST(PrinterList, AFailingListingIsOneSentence) {
  testing::TempDir folder;
  CounterFixture counter;
  // The script writes its reason to standard error and exits with 1; that text then reappears
  // after "Print adapter failed:".
  const std::string failing =
      printing::test::script(folder.path() / "lpstat", "echo 'lpstat: scheduler not responding' >&2; exit 1");
  auto listed = enumerate_printers(counter.session(), {.lpstat = failing});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Print adapter failed: lpstat: scheduler not responding");
  // A save lists the printers before it opens its transaction, so the same failure stops it with
  // the same sentence.
  auto saved = set_profiles(counter.state(), counter.session(), {"Front", "Tags"}, {.lpstat = failing});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Print adapter failed: lpstat: scheduler not responding");
}

}  // namespace
}  // namespace wexlo::print_queue
