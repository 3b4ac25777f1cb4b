// Migration step 6: the shop's simplified card of nineteen items. "Wash + Iron" becomes "Starch", the garment
// list is reshaped (nothing is deleted; garments an administrator added keep their state) and every cell of
// the nineteen items takes the card's price, whoever saved it, with its rate version raised only where the
// price or the availability really changes.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

// Reshapes the catalogue and then forces a fixed price card onto it. The order matters: new
// garments go in first, the cross join then gives every garment its missing cells, and the card
// update at the end can reach only cells that exist. Seven renamed and twelve inserted garments
// make up the nineteen items. The other garments outside the 'custom' category are switched off
// but keep their rows and rates, so the references to them stay valid.
std::string_view migration_step_06_sql() {
  // The id 'svc-wash-iron' and its key stay the same under the new name, and both service tables
  // are renamed so that they agree. The renamed garments are also set active, which brings back
  // one that had been switched off. The shipped names and image keys matter later: step 11
  // replaces a value only if it still equals this text exactly. The curtain sold by weight has
  // billing_unit 'piece', since the garments check accepts only 'piece' and 'pair'. Custom
  // garments also receive missing cells, unpriced and unavailable.
  return R"sql(
UPDATE service_methods SET name = 'Starch' WHERE id = 'svc-wash-iron';
UPDATE services SET name = 'Starch' WHERE id = 'svc-wash-iron';

WITH renamed (id, name_en, name_mr, sort_order) AS (VALUES
  ('g-shirt', 'Mens/Women (shirt / t-shirt / pant)', 'पुरुष/महिला (शर्ट / टी-शर्ट / पँट)', 10),
  ('g-saree', 'Saree', 'साडी', 20),
  ('g-coat', 'Blazer (Coat)', 'ब्लेझर (कोट)', 40),
  ('g-blouse', 'Blouse', 'ब्लाउज', 140),
  ('g-sweater', 'Hoodie / Sweater', 'हुडी / स्वेटर', 160),
  ('g-dhoti', 'Dhotar', 'धोतर', 170),
  ('g-shoes', 'Shoe washing', 'शूज धुलाई', 120)
)
UPDATE garments
SET name_en = renamed.name_en, name_mr = renamed.name_mr, sort_order = renamed.sort_order, active = 1
FROM renamed
WHERE garments.id = renamed.id;

INSERT OR IGNORE INTO garments (id, garment_key, name_en, name_mr, category, image_key, billing_unit, sort_order)
VALUES
  ('g-heavy-saree', 'heavy_saree', 'Heavy Saree', 'जड साडी', 'ethnic', 'saree', 'piece', 30),
  ('g-bedsheet-single', 'bedsheet_single', 'Single Bedsheet / Curtain', 'सिंगल बेडशीट / पडदा', 'home', 'bedsheet-single', 'piece', 50),
  ('g-bedsheet-double', 'bedsheet_double', 'Double Bedsheet', 'डबल बेडशीट', 'home', 'bedsheet-double', 'piece', 60),
  ('g-blanket-single', 'blanket_single', 'Blanket single', 'सिंगल ब्लँकेट', 'home', 'blanket-single', 'piece', 70),
  ('g-blanket-double', 'blanket_double', 'Blanket double', 'डबल ब्लँकेट', 'home', 'blanket-double', 'piece', 80),
  ('g-footmat-small', 'footmat_small', 'Footmat (small)', 'पायपुसणी (लहान)', 'home', 'footmat', 'piece', 90),
  ('g-footmat-large', 'footmat_large', 'Footmat (large)', 'पायपुसणी (मोठी)', 'home', 'footmat', 'piece', 100),
  ('g-curtain-kg', 'curtain_kg', 'Curtain per kg (qty = kg)', 'पडदा प्रति किलो', 'home', 'curtain', 'piece', 130),
  ('g-work', 'work', 'Work', 'वर्क', 'ethnic', 'blouse', 'piece', 150),
  ('g-lehenga-normal', 'lehenga_normal', 'Lehenga 3 pc (normal)', 'लेहेंगा ३ पीस (साधा)', 'ethnic', 'lehenga', 'piece', 180),
  ('g-lehenga-medium', 'lehenga_medium', 'Lehenga 3 pc (medium)', 'लेहेंगा ३ पीस (मध्यम)', 'ethnic', 'lehenga', 'piece', 190),
  ('g-lehenga-heavy', 'lehenga_heavy', 'Lehenga 3 pc (heavy)', 'लेहेंगा ३ पीस (जड)', 'ethnic', 'lehenga', 'piece', 200);

INSERT OR IGNORE INTO garment_service_rates (garment_id, service_id, configured, available, updated_at)
SELECT garments.id, service_methods.id, 0, 0, CURRENT_TIMESTAMP
FROM garments CROSS JOIN service_methods;

UPDATE garments SET active = 0
WHERE category <> 'custom'
  AND id NOT IN ('g-shirt', 'g-saree', 'g-heavy-saree', 'g-coat', 'g-bedsheet-single', 'g-bedsheet-double',
                 'g-blanket-single', 'g-blanket-double', 'g-footmat-small', 'g-footmat-large', 'g-shoes',
                 'g-curtain-kg', 'g-blouse', 'g-work', 'g-sweater', 'g-dhoti', 'g-lehenga-normal',
                 'g-lehenga-medium', 'g-lehenga-heavy');

-- A NULL price on the card means the cell is not offered.
WITH card (garment_id, iron, wash, dry_clean, wash_iron) AS (VALUES
  ('g-shirt', 1000, 3000, 4000, 5000),
  ('g-saree', 5000, NULL, 17000, 25000),
  ('g-heavy-saree', 8000, NULL, 28000, NULL),
  ('g-coat', 5000, NULL, 20000, NULL),
  ('g-bedsheet-single', NULL, 10000, 10000, NULL),
  ('g-bedsheet-double', NULL, 15000, 15000, NULL),
  ('g-blanket-single', NULL, 20000, 20000, NULL),
  ('g-blanket-double', NULL, 25000, 25000, NULL),
  ('g-footmat-small', NULL, 5000, 5000, NULL),
  ('g-footmat-large', NULL, 10000, 10000, NULL),
  ('g-shoes', NULL, 15000, NULL, NULL),
  ('g-curtain-kg', NULL, 25000, NULL, NULL),
  ('g-blouse', 1000, 4000, NULL, NULL),
  ('g-work', 2500, 8000, NULL, NULL),
  ('g-sweater', NULL, 10000, 10000, NULL),
  ('g-dhoti', 4000, 12000, 12000, NULL),
  ('g-lehenga-normal', NULL, NULL, 50000, NULL),
  ('g-lehenga-medium', NULL, NULL, 60000, NULL),
  ('g-lehenga-heavy', NULL, NULL, 70000, NULL)
),
card_cells (garment_id, service_id, price_minor) AS (
  SELECT garment_id, 'svc-iron', iron FROM card
  UNION ALL SELECT garment_id, 'svc-wash', wash FROM card
  UNION ALL SELECT garment_id, 'svc-dry-clean', dry_clean FROM card
  UNION ALL SELECT garment_id, 'svc-wash-iron', wash_iron FROM card
),
target (garment_id, service_id, price_minor) AS (
  SELECT rates.garment_id, rates.service_id, card_cells.price_minor
  FROM garment_service_rates AS rates
  LEFT JOIN card_cells
    ON card_cells.garment_id = rates.garment_id AND card_cells.service_id = rates.service_id
  WHERE rates.garment_id IN (SELECT garment_id FROM card)
)
UPDATE garment_service_rates
SET version = garment_service_rates.version
      + (garment_service_rates.price_minor IS NOT target.price_minor
         OR garment_service_rates.available <> (target.price_minor IS NOT NULL)),
    price_minor = target.price_minor,
    configured = (target.price_minor IS NOT NULL),
    available = (target.price_minor IS NOT NULL),
    updated_at = CURRENT_TIMESTAMP
FROM target
WHERE garment_service_rates.garment_id = target.garment_id
  AND garment_service_rates.service_id = target.service_id;
)sql";
}

}  // namespace wexlo::storage
