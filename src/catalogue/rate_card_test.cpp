// The rate card batch editor through the command table: whole batches or nothing, each refusal leaving every
// row as it was, new rows and their cells, removal and bringing back, the pair rule for shoes, versions and
// audit details.
#include "catalogue/rate_card.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::catalogue {
namespace {

using namespace std::chrono_literals;
using testing::CounterFixture;

// The same moment as a time and as the text stored in updated_at and created_at; change both
// together.
const core::Instant kNow = date::sys_days{date::year{2026} / 2 / 1} + 9h;
constexpr std::string_view kNowText = "2026-02-01T09:00:00+00:00";

struct RateCardTest : ::testing::Test {
  // The clock is fixed so that stamps can be compared as exact text. The counter member is built
  // before this body runs.
  RateCardTest() { core::set_now_for_testing(kNow); }

  json::Json save(json::Json changes) { return counter.ok("counter_save_rate_card", {{"changes", changes}}); }
  std::string refuse(json::Json changes) {
    return counter.error("counter_save_rate_card", {{"changes", changes}});
  }

  // Every row of the three tables and the audit trail, to show that a refused batch changed nothing.
  std::string snapshot() {
    // The ifnull matters: joining a NULL price would make the whole entry NULL and group_concat
    // would skip it, hiding a change in that cell. The audit trail is only counted, which is
    // enough to catch a row left behind by a refused batch.
    return counter
               .text(
                   "SELECT group_concat(id||name_en||name_mr||image_key||active||sort_order,';') FROM "
                   "garments")
               .value_or("") +
           counter.text("SELECT group_concat(id||name||active||sort_order,';') FROM service_methods")
               .value_or("") +
           counter.text("SELECT group_concat(id||name,';') FROM services").value_or("") +
           counter
               .text(
                   "SELECT "
                   "group_concat(garment_id||service_id||ifnull(price_minor,'-')||configured||available||"
                   "version||updated_at,';') FROM garment_service_rates")
               .value_or("") +
           std::to_string(counter.integer("SELECT COUNT(*) FROM counter_audit"));
  }
  // Lists the audit rows in the order they were written, leaving out "created" and account entries
  // so that the expected texts hold just the editor's own rows.
  std::string audits() {
    return counter
        .text(
            "SELECT ifnull(group_concat(action||' '||entity_type||' '||entity_id||' '||details_json,';'),'') "
            "FROM (SELECT * FROM counter_audit WHERE action NOT IN ('created') AND entity_type<>'account' "
            "ORDER BY rowid)")
        .value_or("");
  }
  // Reads as price, configured, available, version, updated_at and updated_by, with "-" for NULL.
  // The cell must exist, since the result is dereferenced unchecked.
  std::string cell(std::string_view garment, std::string_view service) {
    return *counter.text(
        "SELECT ifnull(price_minor,'-')||' '||configured||' '||available||' '||version||' '||updated_at||' "
        "'||"
        "ifnull(updated_by,'-') FROM garment_service_rates WHERE garment_id=? AND service_id=?",
        garment, service);
  }

  CounterFixture counter;
};

// An empty object is a valid batch because its five lists default to empty.
TEST_F(RateCardTest, AnEmptyBatchChangesNothingAndAnswersTheCatalogue) {
  const std::string before = snapshot();
  const json::Json answer = save(json::Json::object());
  EXPECT_EQ(json::write(answer), json::write(counter.ok("counter_get_catalogue")));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(RateCardTest, ANewGarmentAndServiceWithPricesCommitTogether) {
  // Names are sent with stray spaces, and the first price uses refs for both sides, so it works
  // only if both rows are added before prices are set.
  const json::Json answer = save({
      {"newServices", {{{"ref", "new:2"}, {"name", "  Steam   press "}}}},
      {"newGarments", {{{"ref", "new:1"}, {"name", "Silk  kurta"}, {"picture", "kurta"}}}},
      {"prices",
       {{{"garmentId", "new:1"}, {"serviceId", "new:2"}, {"priceMinor", 4500}},
        {{"garmentId", "new:1"}, {"serviceId", "svc-iron"}, {"priceMinor", 0}},
        {{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"priceMinor", 1200}}}},
  });
  // The 33 stored garments plus the new one, and five services plus one. The removed g-jeans is
  // among the 33, so the answer counts removed rows too.
  EXPECT_EQ(answer["garments"].size(), 34u);
  EXPECT_EQ(answer["services"].size(), 6u);
  EXPECT_EQ(answer["rates"].size(), 34u * 6u);

  const std::string garment = *counter.text("SELECT id FROM garments WHERE name_en='Silk kurta'");
  const std::string service = *counter.text("SELECT id FROM service_methods WHERE name='Steam press'");
  EXPECT_TRUE(garment.starts_with("g-custom-"));
  // The prefix of 9 characters and a uuid written with its hyphens, 36 characters.
  EXPECT_EQ(garment.size(), 9u + 36u);
  // The garment_key repeats the id, name_mr is empty, and 201 is one above the highest sort_order,
  // 200.
  EXPECT_EQ(*counter.text(
                "SELECT garment_key||'|'||name_mr||'|'||category||'|'||image_key||'|'||billing_unit||'|'||"
                "active||'|'||sort_order FROM garments WHERE id=?",
                garment),
            garment + "||custom|kurta|piece|1|201");
  EXPECT_TRUE(service.starts_with("svc-custom-"));
  // The prefix of 11 characters and a uuid without hyphens, 32 characters; the next check finds
  // the same 32 in the service_key.
  EXPECT_EQ(service.size(), 11u + 32u);
  EXPECT_EQ(*counter.text("SELECT service_key||'|'||active||'|'||sort_order FROM service_methods WHERE id=?",
                          service),
            "custom_" + service.substr(11) + "|1|6");
  EXPECT_EQ(*counter.text(
                "SELECT name||'|'||category||'|'||ifnull(price_per_piece,'-')||'|'||origin_device_id||'|'||"
                "created_at FROM services WHERE id=?",
                service),
            "Steam press|laundry|-|counter|" + std::string(kNowText));
  // Version 2: the cell is inserted at 1 and setting the price raises it by one.
  EXPECT_EQ(cell(garment, service), "4500 1 1 2 " + std::string(kNowText) + " " + counter.admin_id());
  // A price of 0 is on offer, unlike the "-" of an unpriced cell.
  EXPECT_EQ(cell(garment, "svc-iron"), "0 1 1 2 " + std::string(kNowText) + " " + counter.admin_id());
  // Not priced in the batch, so it stays at version 1 but still carries the batch's time and actor
  // from its insert.
  EXPECT_EQ(cell(garment, "svc-wash"), "- 0 0 1 " + std::string(kNowText) + " " + counter.admin_id());
  // The removed garment got a cell for the new service as well.
  EXPECT_EQ(cell("g-jeans", service), "- 0 0 1 " + std::string(kNowText) + " " + counter.admin_id());
  EXPECT_EQ(cell("g-shirt", "svc-iron"), "1200 1 1 2 " + std::string(kNowText) + " " + counter.admin_id());
  // Service before garment before prices, whatever the order in the request. For g-shirt the old
  // price of 1000 and version 1 are the values from before the update.
  EXPECT_EQ(
      audits(),
      "service_added service " + service + R"( {"name":"Steam press"};)" + "garment_added garment " +
          garment + R"( {"name":"Silk kurta","picture":"kurta"};)" + "rate_changed rate " + garment + "|" +
          service +
          R"( {"newAvailable":true,"newPriceMinor":4500,"oldAvailable":false,"oldPriceMinor":null,"oldVersion":1};)" +
          "rate_changed rate " + garment + "|svc-iron" +
          R"( {"newAvailable":true,"newPriceMinor":0,"oldAvailable":false,"oldPriceMinor":null,"oldVersion":1};)" +
          "rate_changed rate g-shirt|svc-iron" +
          R"( {"newAvailable":true,"newPriceMinor":1200,"oldAvailable":true,"oldPriceMinor":1000,"oldVersion":1})");
}

TEST_F(RateCardTest, EachRefusalRollsTheWholeBatchBack) {
  // Valid on its own and placed ahead of a bad price, so something has already been written when
  // the refusal comes.
  const json::Json good_price = {{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"priceMinor", 1500}};
  const json::Json rename_shirt = {{"id", "g-shirt"}, {"name", "Shirt"}};
  struct Case {
    json::Json changes;
    std::string message;
  };
  // Several cases start with a good change, to prove that it is undone. "IRON" and "jeans" clash
  // whatever their case, 1000001 is one above the limit, and the ref "s" names a service, so using
  // it as a garment finds no cell. The last case removes all five services, which is refused only
  // by the final count.
  const Case cases[] = {
      {{{"garments", {rename_shirt}},
        {"prices", {good_price, {{"garmentId", "g-shoes"}, {"serviceId", "svc-iron"}, {"priceMinor", 100}}}}},
       "Ironing services are unavailable for shoes."},
      {{{"prices",
         {good_price, {{"garmentId", "g-shoes"}, {"serviceId", "svc-wash-iron"}, {"priceMinor", 1}}}}},
       "Ironing services are unavailable for shoes."},
      {{{"garments", {rename_shirt}}, {"newGarments", {{{"ref", "a"}, {"name", "saree"}}}}},
       "A garment called saree already exists."},
      {{{"newServices", {{{"ref", "a"}, {"name", "IRON"}}}}}, "A service called IRON already exists."},
      {{{"garments", {{{"id", "g-shirt"}, {"name", "jeans"}}}}}, "A garment called jeans already exists."},
      {{{"services", {{{"id", "svc-iron"}, {"name", "Dry clean"}}}}},
       "A service called Dry clean already exists."},
      {{{"prices", {good_price, {{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"priceMinor", -1}}}}},
       "Rates cannot be negative."},
      {{{"prices",
         {good_price, {{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}, {"priceMinor", 1000001}}}}},
       "A rate cannot be more than ₹10,000. Check the amount."},
      {{{"prices", {good_price, {{"garmentId", "nope"}, {"serviceId", "svc-iron"}, {"priceMinor", 1}}}}},
       "Garment or service not found."},
      {{{"newServices", {{{"ref", "s"}, {"name", "Fold"}}}},
        {"prices", {{{"garmentId", "s"}, {"serviceId", "svc-iron"}, {"priceMinor", 1}}}}},
       "Garment or service not found."},
      {{{"garments", {{{"id", "nope"}, {"name", "Thing"}}}}}, "The garment was not found."},
      {{{"services", {{{"id", "nope"}, {"removed", true}}}}}, "The service was not found."},
      {{{"garments", {{{"id", "nope"}, {"picture", "shirt"}}}}}, "The garment was not found."},
      {{{"garments", {{{"id", "g-shirt"}, {"picture", "Shirt"}}}}}, "Choose one of the pictures shown."},
      {{{"newGarments", {{{"ref", "a"}, {"name", "   "}}}}},
       "Give the garment a name of 1 to 40 characters."},
      {{{"newGarments", {{{"ref", "a"}, {"name", std::string(41, 'g')}}}}},
       "Give the garment a name of 1 to 40 characters."},
      {{{"newServices", {{{"ref", "a"}, {"name", std::string(31, 's')}}}}},
       "Give the service a name of 1 to 30 characters."},
      {{{"services",
         {{{"id", "svc-iron"}, {"removed", true}},
          {{"id", "svc-wash-only"}, {"removed", true}},
          {{"id", "svc-wash"}, {"removed", true}},
          {{"id", "svc-dry-clean"}, {"removed", true}},
          {{"id", "svc-wash-iron"}, {"removed", true}}}}},
       "Keep at least one service."},
  };
  // One snapshot serves all the cases, since each must leave the data exactly as it found it.
  const std::string before = snapshot();
  for (const Case& c : cases) {
    EXPECT_EQ(refuse(c.changes), c.message) << json::write(c.changes);
    EXPECT_EQ(snapshot(), before) << c.message;
  }
}

TEST_F(RateCardTest, RemovingEveryGarmentIsRefusedAndUndone) {
  json::Json removals = json::Json::array();
  const json::Json catalogue = counter.ok("counter_get_catalogue");
  // The ids come from the catalogue itself. Its 33 entries are far below the batch limit, so the
  // refusal has to come from the count of active garments.
  for (const auto& garment : catalogue["garments"]) {
    removals.push_back({{"id", garment["id"]}, {"removed", true}});
  }
  const std::string before = snapshot();
  EXPECT_EQ(refuse({{"garments", removals}}), "Keep at least one garment.");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(RateCardTest, TheBatchSizeIsCheckedBeforeAnythingOpens) {
  json::Json prices = json::Json::array();
  // Exactly the limit. With no priceMinor each entry clears the same cell.
  for (int i = 0; i < 2000; ++i) prices.push_back({{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}});
  save({{"prices", prices}});
  // Repeated entries are not merged: 2000 updates take the version from 1 to 2001.
  EXPECT_EQ(cell("g-shirt", "svc-iron").substr(0, 10), "- 0 0 2001");
  // The 2001st entry is the first one over the limit.
  prices.push_back({{"garmentId", "g-shirt"}, {"serviceId", "svc-iron"}});
  counter.state().restore_staged()->store(true);  // the size refusal comes before the write gate's
  EXPECT_EQ(refuse({{"prices", prices}}), "Too many changes at once. Save in parts.");
  counter.state().restore_staged()->store(false);
}

TEST_F(RateCardTest, RenamesClearTheMarathiNameAndSkipTheUnchanged) {
  // Each row takes another path: g-saree already has its name, g-shirt changes only in case,
  // g-coat is both renamed and removed, g-unknown asks for nothing and so is not looked up,
  // g-dhoti sends an empty picture, and svc-iron sends a picture, which services ignore.
  save({{"garments",
         {{{"id", "g-saree"}, {"name", "Saree"}},
          {{"id", "g-shirt"}, {"name", "shirt / t-shirt"}},
          {{"id", "g-coat"}, {"name", "  Blazer   coat "}, {"removed", true}},
          {{"id", "g-unknown"}},
          {{"id", "g-dhoti"}, {"picture", ""}}}},
        {"services",
         {{{"id", "svc-wash"}, {"name", "Wash and press"}}, {{"id", "svc-iron"}, {"picture", "x"}}}}});
  // The same name returns before the update, so name_mr survives here but is cleared for g-shirt
  // below.
  EXPECT_EQ(*counter.text("SELECT name_en||'|'||name_mr FROM garments WHERE id='g-saree'"), "Saree|साडी");
  EXPECT_EQ(*counter.text("SELECT name_en||'|'||name_mr FROM garments WHERE id='g-shirt'"),
            "shirt / t-shirt|");
  // Removal wins over the new name, so the old name stays.
  EXPECT_EQ(*counter.text("SELECT name_en||'|'||active FROM garments WHERE id='g-coat'"), "Blazer (Coat)|0");
  // An empty picture is stored as the garment's own id.
  EXPECT_EQ(*counter.text("SELECT image_key FROM garments WHERE id='g-dhoti'"), "g-dhoti");
  EXPECT_EQ(*counter.text("SELECT name FROM service_methods WHERE id='svc-wash'"), "Wash and press");
  // The rename has to reach the matching services row too.
  EXPECT_EQ(*counter.text("SELECT name FROM services WHERE id='svc-wash'"), "Wash and press");
  // Service edits run first although the request lists garments first. The unchanged, unknown and
  // ignored entries leave no audit row.
  EXPECT_EQ(audits(),
            "service_renamed service svc-wash "
            R"x({"newName":"Wash and press","oldName":"Wash + Press"};)x"
            "garment_renamed garment g-shirt "
            R"({"newName":"shirt / t-shirt","oldName":"Shirt / T-shirt"};)"
            "garment_removed garment g-coat "
            R"x({"name":"Blazer (Coat)"};)x"
            "garment_picture_changed garment g-dhoti "
            R"({"picture":""})");
}

TEST_F(RateCardTest, AddingARemovedNameBringsTheOldRowBackWithItsPrices) {
  // The g-jeans row is removed, yet its name still blocks a rename; only adding the name brings it
  // back.
  EXPECT_EQ(refuse({{"garments", {{{"id", "g-shirt"}, {"name", "JEANS"}}}}}),
            "A garment called JEANS already exists.");
  // The removal of svc-wash runs before the additions, so "wash + press" finds it inactive and
  // switches it on again instead of being refused as a duplicate.
  save({{"newGarments", {{{"ref", "x"}, {"name", "JEANS"}, {"picture", "trousers"}}}},
        {"newServices", {{{"ref", "y"}, {"name", "wash + press"}}}},
        {"services", {{{"id", "svc-wash"}, {"removed", true}}}}});
  // Still 33: the old row was used again and none was inserted.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM garments"), 33);
  // The stored spelling "Jeans" stays, while the picture sent with the request replaces the old
  // one.
  EXPECT_EQ(*counter.text("SELECT name_en||'|'||active||'|'||image_key FROM garments WHERE id='g-jeans'"),
            "Jeans|1|trousers");
  EXPECT_EQ(*counter.text("SELECT name||'|'||active FROM service_methods WHERE id='svc-wash'"),
            "Wash + Press|1");
  // The price of 5000 was kept while the garment was removed.
  EXPECT_EQ(cell("g-jeans", "svc-wash").substr(0, 9), "5000 1 1 ");
  // The added entries record the name as sent, "JEANS", not the spelling stored in the row.
  EXPECT_EQ(audits(),
            "service_removed service svc-wash "
            R"({"name":"Wash + Press"};)"
            "service_added service svc-wash "
            R"({"name":"wash + press"};)"
            "garment_added garment g-jeans "
            R"({"name":"JEANS","picture":"trousers"})");
}

TEST_F(RateCardTest, PricesOfRemovedRowsAndClearingShoesIroningAreStored) {
  // A null priceMinor and a missing one mean the same: clear the cell. The shoes entry shows that
  // the ironing rule stops prices, not clearing.
  save({{"prices",
         {{{"garmentId", "g-jeans"}, {"serviceId", "svc-iron"}, {"priceMinor", 1100}},
          {{"garmentId", "g-shoes"}, {"serviceId", "svc-iron"}, {"priceMinor", nullptr}},
          {{"garmentId", "g-shirt"}, {"serviceId", "svc-wash"}}}}});
  EXPECT_EQ(cell("g-jeans", "svc-iron").substr(0, 9), "1100 1 1 ");
  EXPECT_EQ(cell("g-shoes", "svc-iron").substr(0, 8), "- 0 0 2 ");
  // Version 4 because this cell starts at 3, unlike the shoes cell, which goes from 1 to 2.
  EXPECT_EQ(cell("g-shirt", "svc-wash").substr(0, 8), "- 0 0 4 ");
}

TEST_F(RateCardTest, StaffAndMalformedBatchesAreRefusedFirst) {
  // A list may be left out but not sent as null: the default covers a missing field only. The same
  // goes for the removed flag below.
  EXPECT_EQ(
      refuse({{"prices", nullptr}}),
      "invalid args `changes` for command `counter_save_rate_card`: invalid type: null, expected a sequence");
  EXPECT_EQ(
      refuse({{"garments", {{{"id", "g-shirt"}, {"removed", nullptr}}}}}),
      "invalid args `changes` for command `counter_save_rate_card`: invalid type: null, expected a boolean");
  const json::Json staff = counter.create_staff("Ravi", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  // Even an empty batch is refused, because the administrator check comes before any look at the
  // changes.
  EXPECT_EQ(refuse(json::Json::object()), "Administrator access is required to change the rate card.");
}

TEST(CleanName, JoinsWordsAndCountsCharacters) {
  // A tab and the ideographic space U+3000 separate words just as a plain space does.
  EXPECT_EQ(*clean_name("  Silk \t kurta\u3000 top ", "garment", 40), "Silk kurta top");
  // Exactly at the limit, which is allowed.
  EXPECT_TRUE(clean_name(std::string(40, 'g'), "garment", 40));
  std::string devanagari;
  // Each letter is three bytes in UTF-8, so 30 of them make 90 bytes; a limit counted in bytes
  // would refuse the name. One more letter makes 31 characters and fails.
  for (int i = 0; i < 30; ++i) devanagari += "स";
  EXPECT_TRUE(clean_name(devanagari, "service", 30));
  EXPECT_EQ(clean_name(devanagari + "स", "service", 30).error(),
            "Give the service a name of 1 to 30 characters.");
}

}  // namespace
}  // namespace wexlo::catalogue
