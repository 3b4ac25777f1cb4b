// The shop settings commands through the command table: the defaults of a new shop, saving only the rows that
// change with one audit row, the order of refusals, and a save while writes are refused.
#include "shop_settings/settings_commands.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::shop_settings {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;

// The 250 ms fraction is there so that the stored text has to carry milliseconds: 09:00 plus 250
// ms must come out as 09:00:00.250. kNowText is the same instant in stored form, so the two
// constants change together.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 9h + 250ms;
constexpr std::string_view kNowText = "2026-02-01T09:00:00.250+00:00";

struct SettingsCommandsTest : ::testing::Test {
  // The member `counter` is constructed before this body runs, so the fixture is built before the
  // clock is pinned; what the test bodies do afterwards runs at kNow.
  SettingsCommandsTest() { core::set_now_for_testing(kNow); }

  // Wraps the record under the argument name `settings`, the name the reader quotes when it
  // refuses the argument.
  json::Json save(json::Json settings) {
    return counter.ok("counter_save_shop_settings", {{"settings", settings}});
  }
  std::string save_error(json::Json settings) {
    return counter.error("counter_save_shop_settings", {{"settings", settings}});
  }
  // Filtering on the action keeps audit rows of other actions out of the count.
  std::int64_t audit_count() {
    return counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='shop_settings_changed'");
  }
  // Counts stored rows, not settings: a setting without a row still reads as its default, so a
  // shop can have fewer than 15. The key list repeats row_keys() and must grow with it.
  std::int64_t settings_rows() {
    return counter.integer(
        "SELECT COUNT(*) FROM app_settings WHERE key IN ('shop_name','shop_address',"
        "'shop_phone','receipt_footer','receipt_message','order_prefix','print_shop_name_on_bill',"
        "'print_shop_address','print_shop_phone','print_customer_phone','print_received_at',"
        "'print_ready_by','print_shop_name_on_tags','tag_line','tag_length_mm')");
  }

  // GoogleTest builds a new SettingsCommandsTest object for each test, so changes made through one
  // counter fixture are not carried over in this member.
  CounterFixture counter;
};

// Compared as exact text, so key order and the form `30.0` count too. The footer sentence can only
// come from a stored row, because from_pairs gives an empty footer when the row is missing.
constexpr std::string_view kFreshShop =
    R"({"shopName":"Wexlo","shopAddress":"","shopPhone":"","receiptFooter":"Thank you for choosing us.",)"
    R"("receiptMessage":"","orderPrefix":"LA","printShopNameOnBill":true,"printShopAddress":true,)"
    R"("printShopPhone":true,"printCustomerPhone":true,"printReceivedAt":true,"printReadyBy":true,)"
    R"("printShopNameOnTags":false,"tagLine":"","tagLengthMm":30.0})";

TEST_F(SettingsCommandsTest, AFreshShopReadsItsSeededDefaults) {
  EXPECT_EQ(json::write(counter.ok("counter_get_shop_settings")), kFreshShop);
}

TEST_F(SettingsCommandsTest, SavingWhatWasReadWritesNothing) {
  const json::Json read = counter.ok("counter_get_shop_settings");
  // Joins row keys with their updated_at, so an added row or a new timestamp alters the string
  // even where the value stayed the same.
  const std::string before = *counter.text("SELECT group_concat(key||'='||updated_at) FROM app_settings");
  json::Json padded = read;
  // Validation trims the padding back to the stored "Wexlo", so the comparison of texts must find
  // no change.
  padded["shopName"] = "  Wexlo  ";
  EXPECT_EQ(json::write(save(padded)), kFreshShop);
  EXPECT_EQ(*counter.text("SELECT group_concat(key||'='||updated_at) FROM app_settings"), before);
  EXPECT_EQ(audit_count(), 0);
  // Five of the 15 keys have a row in a new shop. The other ten must stay absent, since a default
  // that was merely read and sent back is not a change.
  EXPECT_EQ(settings_rows(), 5);
}

// print_shop_phone has no row at first, so this save has to insert one. The audit's old value
// "true" is therefore the default from from_pairs, not a stored text.
TEST_F(SettingsCommandsTest, TurningOneSwitchOffInsertsOneRowAndAuditsIt) {
  json::Json settings = counter.ok("counter_get_shop_settings");
  settings["printShopPhone"] = false;
  save(settings);
  EXPECT_EQ(*counter.text("SELECT value||' '||updated_at FROM app_settings WHERE key='print_shop_phone'"),
            "false " + std::string(kNowText));
  EXPECT_EQ(settings_rows(), 6);
  // The columns are joined with single spaces, which is why the raw literal ends in a space before
  // the timestamp. The actor is the administrator although the test never signs in itself.
  EXPECT_EQ(
      *counter.text("SELECT actor_id||' '||entity_type||' '||entity_id||' '||details_json||' '||created_at "
                    "FROM counter_audit WHERE action='shop_settings_changed'"),
      counter.admin_id() + " shop_settings shop " +
          R"({"changes":{"print_shop_phone":{"new":"false","old":"true"}}} )" + std::string(kNowText));
}

TEST_F(SettingsCommandsTest, ChangesAreListedByRowKeyWithTheirOldTextForms) {
  // Written by SQL to get past clean_prefix, which would have stored "AB".
  counter.execute("UPDATE app_settings SET value='ab' WHERE key='order_prefix'");
  // The timestamp 'x' is a marker: any rewrite of this row would replace it with the real time.
  counter.execute("INSERT INTO app_settings(key,value,updated_at) VALUES('print_ready_by','1','x')");
  json::Json settings = counter.ok("counter_get_shop_settings");
  EXPECT_EQ(settings["orderPrefix"], "ab");
  settings["shopName"] = "Clean Corner";
  settings["receiptFooter"] = "Thanks";
  const json::Json saved = save(settings);
  EXPECT_EQ(saved["orderPrefix"], "AB");  // a stored prefix that was never saved is not clean
  // The prefix is listed although the test never edited it, because cleaning turned "ab" into
  // "AB". The changes appear in alphabetical order of row key, not in field order, where shop_name
  // would come first.
  EXPECT_EQ(*counter.text("SELECT details_json FROM counter_audit WHERE action='shop_settings_changed'"),
            R"({"changes":{"order_prefix":{"new":"AB","old":"ab"},)"
            R"("receipt_footer":{"new":"Thanks","old":"Thank you for choosing us."},)"
            R"("shop_name":{"new":"Clean Corner","old":"Wexlo"}}})");
  // "1" read as true and saved as true: the same text form, so the row is left as stored
  EXPECT_EQ(*counter.text("SELECT value||updated_at FROM app_settings WHERE key='print_ready_by'"), "1x");
  // What the save answered must equal what a later read gives, so the caller can show the answer
  // without reading again.
  EXPECT_EQ(json::write(counter.ok("counter_get_shop_settings")), json::write(saved));
}

TEST_F(SettingsCommandsTest, ALongFooterIsSavedWholeAndReadBack) {
  json::Json settings = counter.ok("counter_get_shop_settings");
  // 250 characters lies between the 200 that bill_header keeps and the 600 that validation allows,
  // so it shows that the cut applies to the printed header and not to the stored footer.
  settings["receiptFooter"] = std::string(250, 'f');
  EXPECT_EQ(save(settings)["receiptFooter"], std::string(250, 'f'));
  EXPECT_EQ(counter.ok("counter_get_shop_settings")["receiptFooter"], std::string(250, 'f'));
}

TEST_F(SettingsCommandsTest, StaffMayReadButNotSaveEvenAnInvalidRecord) {
  const json::Json staff = counter.create_staff("Ravi", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  json::Json settings = counter.ok("counter_get_shop_settings");
  // An empty name would be refused with "Enter the shop name.", so getting the access message
  // proves that the role is checked before the record.
  settings["shopName"] = "";
  EXPECT_EQ(save_error(settings), "Administrator access is required to change the shop settings.");
}

TEST_F(SettingsCommandsTest, AnInvalidRecordChangesNothing) {
  json::Json settings = counter.ok("counter_get_shop_settings");
  settings["shopName"] = "New";
  // One character over the limit of 40. The tag line is the last field validate checks, so the
  // acceptable new name has already passed when the save is refused, and still must not be stored.
  settings["tagLine"] = std::string(41, 't');
  EXPECT_EQ(save_error(settings), "Tag line must be 40 characters or fewer.");
  EXPECT_EQ(*counter.text("SELECT value FROM app_settings WHERE key='shop_name'"), "Wexlo");
  EXPECT_EQ(audit_count(), 0);
}

TEST_F(SettingsCommandsTest, AMalformedArgumentIsRefusedByTheReader) {
  json::Json settings = counter.ok("counter_get_shop_settings");
  // orderPrefix is one of the keys without a default in json_record, so decoding stops before the
  // command sees a record.
  settings.erase("orderPrefix");
  EXPECT_EQ(save_error(settings),
            "invalid args `settings` for command `counter_save_shop_settings`: missing field `orderPrefix`");
}

TEST_F(SettingsCommandsTest, ASaveWhileARestoreIsStagedIsRefused) {
  json::Json settings = counter.ok("counter_get_shop_settings");
  settings["shopName"] = "Clean Corner";
  // The record is acceptable and the user is an administrator, which leaves the staged flag as the
  // reason for the refusal.
  counter.state().restore_staged()->store(true);
  EXPECT_EQ(save_error(settings), "A restore is staged. Close and reopen the app before writing.");
  counter.state().restore_staged()->store(false);
  EXPECT_EQ(*counter.text("SELECT value FROM app_settings WHERE key='shop_name'"), "Wexlo");
}

TEST_F(SettingsCommandsTest, OrderEntryReadsTheSettingsInsideItsOwnTransaction) {
  auto transaction = counter.state().begin_counter_write();
  ASSERT_TRUE(transaction) << transaction.error();
  // This update is not committed; load_for_order sees "Inside" because it reads through the same
  // connection.
  ASSERT_TRUE(
      transaction->connection().execute("UPDATE app_settings SET value='Inside' WHERE key='shop_name'"));
  const Result<ShopSettings> seen = load_for_order(transaction->connection());
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->shop_name, "Inside");
  EXPECT_EQ(seen->receipt_footer, "Thank you for choosing us.");
}

// Uses plain TEST because the unavailable state needs no database or fixture.
TEST(SettingsCommandsUnusable, ReadChecksTheSessionFirstAndSaveTheDatabase) {
  const storage::DatabaseState state = storage::DatabaseState::unavailable("The database is gone.");
  staff::CounterSession session;
  // Both the session and the database are unusable here, so the message tells which check comes
  // first: the read reports the session, the save the database.
  EXPECT_EQ(get_shop_settings(state, session).error(), "Log in before using the local counter.");
  EXPECT_EQ(save_shop_settings(state, session, ShopSettings{}).error(), "The database is gone.");
  // With an account set, the read gets past its session check and reaches the database failure.
  ASSERT_TRUE(session.set({"someone", "admin"}));
  EXPECT_EQ(get_shop_settings(state, session).error(), "The database is gone.");
}

}  // namespace
}  // namespace wexlo::shop_settings
