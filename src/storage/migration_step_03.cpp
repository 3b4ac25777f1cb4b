// Migration step 3: the shop's own default rate card in place of the starter prices, and two more garments.
// A rate that an administrator saved is never touched.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

// Adds two garments with a rate cell for each service, then lays a new price table over the cells
// that no account has saved. It needs the catalogue, services and cells of step 2, and the new
// cells must exist before the final update, which never inserts. A brand-new file passes through
// here as well, so the starter prices of step 2 are replaced in the same transaction.
std::string_view migration_step_03_sql() {
  // A cell with updated_by set is skipped. Shirt washing goes from 1500 to 5000 and from version 1
  // to 2, while shirt ironing is 1000 in both tables and keeps version 1. IS NOT compares NULL as
  // a value, so an empty coat cell counts as different from 15000. Shoes are absent from the
  // defaults and keep their step 2 prices. Availability and updated_by stay as they were.
  return R"sql(
INSERT OR IGNORE INTO garments (id, garment_key, name_en, name_mr, category, image_key, billing_unit, sort_order)
VALUES
  ('g-kurta-pyjama', 'kurta_pyjama', 'Gents Kurta Pyjama', 'जेन्ट्स कुर्ता पायजमा', 'ethnic', 'kurta-pyjama', 'piece', 65),
  ('g-coat', 'coat', 'Coat / Blazer', 'कोट / ब्लेझर', 'outerwear', 'coat', 'piece', 175);

-- Only garments that are really there get cells: a garment whose key was already taken was not inserted.
INSERT OR IGNORE INTO garment_service_rates (garment_id, service_id, configured, available, updated_at)
SELECT garments.id, service_methods.id, 0, 1, CURRENT_TIMESTAMP
FROM garments CROSS JOIN service_methods
WHERE garments.id IN ('g-kurta-pyjama', 'g-coat');

WITH defaults (garment_id, wash, iron, wash_iron, dry_clean) AS (VALUES
  ('g-shirt', 5000, 1000, 6000, 5000),
  ('g-tshirt', 5000, 1000, 6000, 5000),
  ('g-jeans', 5000, 1000, 6000, 5000),
  ('g-trousers', 5000, 1000, 6000, 5000),
  ('g-shorts', 5000, 1000, 6000, 5000),
  ('g-kurta', 5000, 1000, 6000, 5000),
  ('g-pyjama', 5000, 1000, 6000, 5000),
  ('g-salwar', 5000, 1000, 6000, 5000),
  ('g-leggings', 5000, 1000, 6000, 5000),
  ('g-saree', 15000, 5000, 20000, 15000),
  ('g-blouse', 2500, 1000, 3500, 2500),
  ('g-petticoat', 2500, 1000, 3500, 2500),
  ('g-dupatta', 2500, 1000, 3500, 2500),
  ('g-dhoti', 10000, 2000, 12000, 10000),
  ('g-lungi', 5000, 1000, 6000, 5000),
  ('g-dress', 15000, 2500, 17500, 15000),
  ('g-jacket', 20000, 1000, 21000, 20000),
  ('g-sweater', 9900, 2500, 12400, 9900),
  ('g-coat', 15000, 2500, 17500, 15000),
  ('g-kurta-pyjama', 15000, 2000, 17000, 15000)
),
cells (garment_id, service_id, price_minor) AS (
  SELECT garment_id, 'svc-wash', wash FROM defaults
  UNION ALL SELECT garment_id, 'svc-iron', iron FROM defaults
  UNION ALL SELECT garment_id, 'svc-wash-iron', wash_iron FROM defaults
  UNION ALL SELECT garment_id, 'svc-dry-clean', dry_clean FROM defaults
)
UPDATE garment_service_rates
SET price_minor = cells.price_minor,
    configured = 1,
    version = garment_service_rates.version + 1,
    updated_at = CURRENT_TIMESTAMP
FROM cells
WHERE garment_service_rates.garment_id = cells.garment_id
  AND garment_service_rates.service_id = cells.service_id
  AND garment_service_rates.updated_by IS NULL
  AND (garment_service_rates.price_minor IS NOT cells.price_minor OR garment_service_rates.configured = 0);
)sql";
}

}  // namespace wexlo::storage
