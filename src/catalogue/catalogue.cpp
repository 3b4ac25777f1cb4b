// Reading the catalogue, and accepting garment picture keys.
#include "catalogue/catalogue.h"

#include "core/counter_helpers.h"
#include "storage/row_value.h"

namespace wexlo::catalogue {
namespace {

constexpr std::string_view kGarmentsSql =
    "SELECT id,garment_key AS key,name_en AS nameEn,name_mr AS nameMr,category,image_key AS imageKey,"
    "billing_unit AS billingUnit,active FROM garments ORDER BY sort_order";
constexpr std::string_view kServicesSql =
    "SELECT id,service_key AS key,name,active FROM service_methods ORDER BY sort_order,name";
constexpr std::string_view kRatesSql =
    "SELECT garment_id AS garmentId,service_id AS serviceId,price_minor AS priceMinor,configured,available,"
    "version FROM garment_service_rates ORDER BY garment_id,service_id";

// A row object in the result tree's form, its members in the ascending order row_value gives them. The values
// are moved, not copied: the catalogue is answered often and its rows hold most of its bytes.
json::Json ordered_row(json::SortedJson&& row) {
  json::Json out = json::Json::object();
  auto& members = static_cast<json::Json::object_t::Container&>(*out.get_ptr<json::Json::object_t*>());
  members.reserve(row.size());
  for (auto& [key, value] : *row.get_ptr<json::SortedJson::object_t*>()) {
    members.emplace_back(key, std::move(value));
  }
  return out;
}

Result<std::vector<json::Json>> rows_of(storage::Connection& connection, std::string_view sql) {
  auto read = [&]() -> Result<std::vector<json::Json>> {
    storage::Statement statement = TRY(connection.prepare(sql));
    std::vector<json::Json> rows;
    while (TRY(statement.step())) rows.push_back(ordered_row(storage::row_value(statement)));
    return rows;
  };
  auto rows = read();
  if (!rows) return fail(core::db_err(rows.error()));
  return std::move(*rows);
}

}  // namespace

json::Json catalogue_json(Catalogue&& catalogue) {
  const auto array = [](std::vector<json::Json>& rows) {
    json::Json out = json::Json::array();
    auto& items = *out.get_ptr<json::Json::array_t*>();
    items.reserve(rows.size());
    for (json::Json& row : rows) items.push_back(std::move(row));
    return out;
  };
  json::Json out = json::Json::object();
  out["garments"] = array(catalogue.garments);
  out["services"] = array(catalogue.services);
  out["rates"] = array(catalogue.rates);
  return out;
}

Result<Catalogue> catalogue(const storage::DatabaseState& state, const staff::CounterSession& session) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // One snapshot for the three lists, so a rate card saved meanwhile never gives rates of garments or
  // services that the other two lists do not hold.
  auto read = pool->begin("BEGIN");
  if (!read) return fail(core::db_err(read.error()));
  Catalogue out;
  out.garments = TRY(rows_of(read->connection(), kGarmentsSql));
  out.services = TRY(rows_of(read->connection(), kServicesSql));
  out.rates = TRY(rows_of(read->connection(), kRatesSql));
  return out;
}

Result<std::string> picture_for(std::optional<std::string_view> picture, std::string_view fallback) {
  if (!picture || picture->empty()) return std::string(fallback);
  bool allowed = picture->size() <= 40;
  for (char c : *picture) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) allowed = false;
  }
  if (!allowed) return fail("Choose one of the pictures shown.");
  return std::string(*picture);
}

}  // namespace wexlo::catalogue
