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

Result<std::vector<json::SortedJson>> rows_of(storage::ConnectionPool& pool, std::string_view sql) {
  auto read = [&]() -> Result<std::vector<json::SortedJson>> {
    storage::PooledConnection lease = TRY(pool.acquire());
    storage::Statement statement = TRY(lease->prepare(sql));
    std::vector<json::SortedJson> rows;
    while (TRY(statement.step())) rows.push_back(storage::row_value(statement));
    return rows;
  };
  auto rows = read();
  if (!rows) return fail(core::db_err(rows.error()));
  return std::move(*rows);
}

}  // namespace

Result<Catalogue> catalogue(const storage::DatabaseState& state, const staff::CounterSession& session) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  Catalogue out;
  out.garments = TRY(rows_of(*pool, kGarmentsSql));
  out.services = TRY(rows_of(*pool, kServicesSql));
  out.rates = TRY(rows_of(*pool, kRatesSql));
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
