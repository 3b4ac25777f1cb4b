// The catalogue read through the command table (the seeded rate card, row objects, order, removed rows) and
// the picture key rule.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include "support/counter_fixture.h"

namespace wexlo::catalogue {
namespace {

using testing::CounterFixture;

// Exercises the catalogue read and the picture key rule. The first two tests go through
// CounterFixture and the command table, so the session check, the SQL and the JSON writing are
// tested together. The third calls catalogue() with its own state and session to pin the order of
// the checks, and the last calls picture_for directly. Counts and row texts come from the seeded
// rate card, so a change to the seed must change them here too.
TEST(CatalogueRead, TheSeededRateCardReadsBackInOrder) {
  CounterFixture counter;
  const json::Json catalogue = counter.ok("counter_get_catalogue");
  ASSERT_EQ(catalogue["garments"].size(), 33u);
  ASSERT_EQ(catalogue["services"].size(), 5u);
  // The grid is full: 33 garments times 5 services gives 165 cells, so an unpriced pair has a row
  // as well.
  ASSERT_EQ(catalogue["rates"].size(), 165u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : catalogue.items()) keys.push_back(key);
  // Sorted keys would put "rates" before "services", so this shows that the answer object keeps
  // the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"garments", "services", "rates"}));

  EXPECT_EQ(json::write(catalogue["garments"][0]),
            R"({"active":1,"billingUnit":"piece","category":"tops","id":"g-shirt","imageKey":"shirt-only",)"
            R"("key":"shirt","nameEn":"Shirt / T-shirt","nameMr":"शर्ट / टी-शर्ट"})");
  std::vector<std::string> services;
  for (const auto& service : catalogue["services"]) services.push_back(service["id"]);
  EXPECT_EQ(services, (std::vector<std::string>{"svc-iron", "svc-wash-only", "svc-wash", "svc-dry-clean",
                                                "svc-wash-iron"}));
  // sort_order ascending, removed garments included
  std::int64_t last = -1;
  int inactive = 0;
  for (const auto& garment : catalogue["garments"]) {
    const std::string id = garment["id"];
    const std::int64_t order = counter.integer("SELECT sort_order FROM garments WHERE id=?", id);
    // Equal values pass, because sort_order is the only sort key of the garments query.
    EXPECT_LE(last, order) << id;
    last = order;
    inactive += garment["active"] == 0 ? 1 : 0;
  }
  EXPECT_EQ(inactive, 14);
  // cells by garment id then service id, as text; an unpriced cell has null price and configured 0
  for (std::size_t i = 1; i < catalogue["rates"].size(); ++i) {
    const auto& a = catalogue["rates"][i - 1];
    const auto& b = catalogue["rates"][i];
    // Pairs compare the garment id first and the service id second. Strictly less also rules out
    // two cells for one garment and service.
    EXPECT_LT(std::make_pair(a["garmentId"].get<std::string>(), a["serviceId"].get<std::string>()),
              std::make_pair(b["garmentId"].get<std::string>(), b["serviceId"].get<std::string>()));
  }
  EXPECT_EQ(json::write(catalogue["rates"][0]),
            R"({"available":1,"configured":1,"garmentId":"g-bedsheet-double","priceMinor":15000,)"
            R"("serviceId":"svc-dry-clean","version":2})");
  EXPECT_EQ(json::write(catalogue["rates"][1]),
            R"({"available":0,"configured":0,"garmentId":"g-bedsheet-double","priceMinor":null,)"
            R"("serviceId":"svc-iron","version":1})");
}

// A staff account reads the same 33 garments as the administrator. Emptied tables then give three
// empty arrays, not nulls or an error.
TEST(CatalogueRead, ReadByStaffAndEmptyTables) {
  CounterFixture counter;
  const json::Json staff = counter.create_staff("Ravi", "2468");
  counter.sign_in(staff["id"].get<std::string>(), "2468");
  EXPECT_EQ(counter.ok("counter_get_catalogue")["garments"].size(), 33u);
  counter.execute("DELETE FROM garment_service_rates");
  counter.execute("DELETE FROM garments");
  counter.execute("DELETE FROM service_methods");
  EXPECT_EQ(json::write(counter.ok("counter_get_catalogue")), R"({"garments":[],"services":[],"rates":[]})");
}

// The state is unavailable in both calls, so the login sentence can only come first if the session
// is checked before the pool is asked for.
TEST(CatalogueRead, NeedsASignedInUserBeforeTheDatabase) {
  const storage::DatabaseState state = storage::DatabaseState::unavailable("The database is gone.");
  staff::CounterSession session;
  EXPECT_EQ(catalogue(state, session).error(), "Log in before using the local counter.");
  ASSERT_TRUE(session.set({"someone", "staff"}));
  EXPECT_EQ(catalogue(state, session).error(), "The database is gone.");
}

TEST(PictureFor, AcceptsOnlyShortLowerCaseKeys) {
  EXPECT_EQ(*picture_for(std::nullopt, "g-1"), "g-1");
  EXPECT_EQ(*picture_for("", "g-1"), "g-1");
  EXPECT_EQ(*picture_for("shirt-only", "g-1"), "shirt-only");
  EXPECT_EQ(*picture_for(std::string(40, 'a'), "g-1"), std::string(40, 'a'));
  // 41 bytes is one over the limit. The accented letter fails because the rule looks at single
  // bytes, and its UTF-8 bytes lie outside a-z.
  for (const std::string& bad : {std::string(41, 'a'), std::string("Shirt"), std::string("shirt_only"),
                                 std::string(" shirt"), std::string("sári")}) {
    EXPECT_EQ(picture_for(bad, "g-1").error(), "Choose one of the pictures shown.") << bad;
  }
}

}  // namespace
}  // namespace wexlo::catalogue
