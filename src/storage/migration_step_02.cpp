// Migration step 2: the staff counter beside the first design. Counter accounts (the first design's
// administrators copied over), the garment catalogue, the service list and the rate card, the counter's
// order, piece, print, request, discount and audit tables, and the starter rate card.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

// Hands back one SQL script as a view of a string literal, so the caller frees nothing and the
// text lives as long as the program. run_pending_steps executes it inside the transaction that
// migrate_schema opened, which is why it has no BEGIN or COMMIT of its own. It builds on the first
// design's local_users, orders, order_items, payments, customers and services. Tables come first
// and seed rows after them: garments and services are crossed into a full grid of rate cells, and
// the later updates fill that grid in. Its counter_accounts table is also what
// detect_applied_version looks for when a file records no usable version.
std::string_view migration_step_02_sql() {
  // Accounts keep their old ids, and failed_attempts and locked_until start at 0 and NULL through
  // their defaults. A rate cell separates three facts: price_minor may be NULL, configured says
  // that a price is set, and available says that the service is offered. The table check forbids
  // configured = 1 with a NULL price, so both must change in one statement; a configured price of
  // 0 is valid. The columns added to order_items and orders are nullable because existing rows
  // have nothing to put there, and SQLite accepts an added REFERENCES column under active foreign
  // keys only when its default is NULL.
  return R"sql(
CREATE TABLE counter_accounts (
  id TEXT PRIMARY KEY NOT NULL,
  full_name TEXT NOT NULL,
  pin_hash TEXT NOT NULL,
  pin_salt TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'staff')),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0,
  locked_until TEXT
);

-- The first design's PIN hashes come along unchanged; the account is re-hashed at its first sign-in.
INSERT OR IGNORE INTO counter_accounts (id, full_name, pin_hash, pin_salt, role, active, created_at, updated_at)
SELECT id, full_name, pin_hash, pin_salt, 'admin', 1, created_at, updated_at
FROM local_users
WHERE role = 'admin';

CREATE TABLE garments (
  id TEXT PRIMARY KEY NOT NULL,
  garment_key TEXT NOT NULL UNIQUE,
  name_en TEXT NOT NULL,
  name_mr TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL,
  image_key TEXT NOT NULL,
  billing_unit TEXT NOT NULL CHECK (billing_unit IN ('piece', 'pair')),
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE service_methods (
  id TEXT PRIMARY KEY NOT NULL,
  service_key TEXT NOT NULL UNIQUE CHECK (service_key IN ('wash', 'iron', 'wash_iron', 'dry_clean')),
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1))
);

CREATE TABLE garment_service_rates (
  garment_id TEXT NOT NULL REFERENCES garments (id),
  service_id TEXT NOT NULL REFERENCES service_methods (id),
  price_minor INTEGER CHECK (price_minor IS NULL OR price_minor >= 0),
  configured INTEGER NOT NULL DEFAULT 0 CHECK (configured IN (0, 1)),
  available INTEGER NOT NULL DEFAULT 0 CHECK (available IN (0, 1)),
  version INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL,
  updated_by TEXT REFERENCES counter_accounts (id),
  PRIMARY KEY (garment_id, service_id),
  CHECK (configured = 0 OR price_minor IS NOT NULL)
);

ALTER TABLE order_items ADD COLUMN garment_id TEXT REFERENCES garments (id) ON DELETE SET NULL;
ALTER TABLE order_items ADD COLUMN service_method_id TEXT REFERENCES service_methods (id) ON DELETE SET NULL;
ALTER TABLE order_items ADD COLUMN unit_price_minor INTEGER;
ALTER TABLE order_items ADD COLUMN line_total_minor INTEGER;
ALTER TABLE order_items ADD COLUMN rate_version INTEGER;
ALTER TABLE orders ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX idx_orders_idempotency ON orders (idempotency_key) WHERE idempotency_key IS NOT NULL;

CREATE TABLE counter_order_requests (
  idempotency_key TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL UNIQUE REFERENCES orders (id) ON DELETE CASCADE,
  payload_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE order_pieces (
  id TEXT PRIMARY KEY NOT NULL,
  short_id TEXT NOT NULL UNIQUE,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  order_item_id TEXT NOT NULL REFERENCES order_items (id) ON DELETE CASCADE,
  garment_id TEXT REFERENCES garments (id) ON DELETE SET NULL,
  service_id TEXT REFERENCES service_methods (id) ON DELETE SET NULL,
  garment_snapshot TEXT NOT NULL,
  service_snapshot TEXT NOT NULL,
  position INTEGER NOT NULL CHECK (position > 0),
  total INTEGER NOT NULL CHECK (total > 0),
  created_at TEXT NOT NULL,
  UNIQUE (order_id, position)
);

CREATE TABLE piece_matches (
  id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  piece_id TEXT NOT NULL REFERENCES order_pieces (id) ON DELETE CASCADE,
  stage TEXT NOT NULL CHECK (stage IN ('packing', 'collection')),
  matched_by TEXT NOT NULL REFERENCES counter_accounts (id),
  matched_at TEXT NOT NULL,
  UNIQUE (order_id, piece_id, stage)
);

CREATE TABLE printer_profiles (
  kind TEXT PRIMARY KEY NOT NULL CHECK (kind IN ('bill', 'tags')),
  printer_id TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL REFERENCES counter_accounts (id)
);

CREATE TABLE print_jobs (
  id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('bill', 'tags')),
  state TEXT NOT NULL CHECK (state IN ('pending', 'submitting', 'submitted', 'failed', 'uncertain')),
  printer_id TEXT,
  os_job_id TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_error TEXT,
  source_job_id TEXT REFERENCES print_jobs (id),
  reprint_request_id TEXT UNIQUE,
  reprint_payload_hash TEXT
);
CREATE INDEX idx_print_jobs_pending ON print_jobs (state, created_at);

CREATE TABLE print_job_attempts (
  id TEXT PRIMARY KEY NOT NULL,
  print_job_id TEXT NOT NULL REFERENCES print_jobs (id) ON DELETE CASCADE,
  attempted_at TEXT NOT NULL,
  finished_at TEXT,
  state TEXT NOT NULL CHECK (state IN ('submitting', 'submitted', 'failed', 'uncertain')),
  os_job_id TEXT,
  error TEXT
);

CREATE TABLE counter_payment_requests (
  request_id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  payment_id TEXT NOT NULL UNIQUE REFERENCES payments (id) ON DELETE CASCADE,
  payload_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE counter_collection_requests (
  request_id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL UNIQUE REFERENCES orders (id) ON DELETE CASCADE,
  created_at TEXT NOT NULL
);

CREATE TABLE counter_discounts (
  id TEXT PRIMARY KEY NOT NULL,
  scope TEXT NOT NULL CHECK (scope IN ('all', 'customer')),
  customer_id TEXT REFERENCES customers (id) ON DELETE CASCADE,
  percent_bp INTEGER NOT NULL CHECK (percent_bp BETWEEN 0 AND 10000),
  label TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT REFERENCES counter_accounts (id),
  CHECK ((scope = 'all' AND customer_id IS NULL) OR (scope = 'customer' AND customer_id IS NOT NULL))
);
CREATE UNIQUE INDEX idx_counter_discount_all ON counter_discounts (scope) WHERE scope = 'all';
CREATE UNIQUE INDEX idx_counter_discount_customer ON counter_discounts (customer_id) WHERE scope = 'customer';

CREATE TABLE counter_audit (
  id TEXT PRIMARY KEY NOT NULL,
  actor_id TEXT NOT NULL REFERENCES counter_accounts (id),
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT,
  details_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);

INSERT INTO service_methods (id, service_key, name) VALUES
  ('svc-wash', 'wash', 'Wash'),
  ('svc-iron', 'iron', 'Iron'),
  ('svc-wash-iron', 'wash_iron', 'Wash + Iron'),
  ('svc-dry-clean', 'dry_clean', 'Dry Clean');

-- Every counter service keeps the legacy key order_items.service_id valid through a row of the same id.
INSERT OR IGNORE INTO services (id, name, category, created_at, updated_at, origin_device_id) VALUES
  ('svc-wash', 'Wash', 'laundry', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'counter'),
  ('svc-iron', 'Iron', 'laundry', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'counter'),
  ('svc-wash-iron', 'Wash + Iron', 'laundry', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'counter'),
  ('svc-dry-clean', 'Dry Clean', 'laundry', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'counter');

INSERT INTO garments (id, garment_key, name_en, name_mr, category, image_key, billing_unit, sort_order) VALUES
  ('g-shirt', 'shirt', 'Shirt', 'शर्ट', 'tops', 'shirt', 'piece', 10),
  ('g-tshirt', 'tshirt', 'T-shirt', 'टी-शर्ट', 'tops', 'tshirt', 'piece', 20),
  ('g-jeans', 'jeans', 'Jeans', 'जीन्स', 'bottoms', 'jeans', 'piece', 30),
  ('g-trousers', 'trousers', 'Trousers', 'पँट', 'bottoms', 'trousers', 'piece', 40),
  ('g-shorts', 'shorts', 'Shorts', 'शॉर्ट्स', 'bottoms', 'shorts', 'piece', 50),
  ('g-kurta', 'kurta', 'Kurta / Kameez', 'कुर्ता', 'ethnic', 'kurta', 'piece', 60),
  ('g-pyjama', 'pyjama', 'Pyjama', 'पायजमा', 'ethnic', 'pyjama', 'piece', 70),
  ('g-salwar', 'salwar', 'Salwar / Churidar', 'सलवार', 'ethnic', 'salwar', 'piece', 80),
  ('g-leggings', 'leggings', 'Leggings', 'लेगिंग्स', 'bottoms', 'leggings', 'piece', 90),
  ('g-saree', 'saree', 'Saree', 'साडी', 'ethnic', 'saree', 'piece', 100),
  ('g-blouse', 'blouse', 'Blouse', 'ब्लाउज', 'ethnic', 'blouse', 'piece', 110),
  ('g-petticoat', 'petticoat', 'Petticoat', 'परकर', 'ethnic', 'petticoat', 'piece', 120),
  ('g-dupatta', 'dupatta', 'Dupatta', 'दुपट्टा', 'ethnic', 'dupatta', 'piece', 130),
  ('g-dhoti', 'dhoti', 'Dhoti', 'धोतर', 'ethnic', 'dhoti', 'piece', 140),
  ('g-lungi', 'lungi', 'Lungi', 'लुंगी', 'ethnic', 'lungi', 'piece', 150),
  ('g-dress', 'dress', 'Dress / Frock', 'ड्रेस', 'onepiece', 'dress', 'piece', 160),
  ('g-jacket', 'jacket', 'Jacket', 'जॅकेट', 'outerwear', 'jacket', 'piece', 170),
  ('g-sweater', 'sweater', 'Sweater', 'स्वेटर', 'outerwear', 'sweater', 'piece', 180),
  ('g-shoes', 'shoes', 'Shoes (pair)', 'शूज', 'footwear', 'shoes', 'pair', 190);

INSERT INTO garment_service_rates (garment_id, service_id, configured, available, updated_at)
SELECT garments.id, service_methods.id, 0, 0, CURRENT_TIMESTAMP
FROM garments CROSS JOIN service_methods;

-- Shoes are only washed or dry-cleaned; every other garment offers every service.
UPDATE garment_service_rates SET available = 1
WHERE garment_id <> 'g-shoes' OR service_id IN ('svc-wash', 'svc-dry-clean');

WITH starter (garment_id, wash, iron, wash_iron, dry_clean) AS (VALUES
  ('g-shirt', 1500, 1000, 2500, 8000),
  ('g-tshirt', 1200, 800, 2000, 7000),
  ('g-jeans', 2300, 1200, 3500, 12000),
  ('g-trousers', 1800, 1200, 3000, 10000),
  ('g-shorts', 1200, 800, 2000, 7000),
  ('g-kurta', 2300, 1200, 3500, 12000),
  ('g-pyjama', 1200, 800, 2000, 8000),
  ('g-salwar', 1500, 1000, 2500, 10000),
  ('g-leggings', 900, 600, 1500, 6000),
  ('g-saree', 3500, 2500, 6000, 20000),
  ('g-blouse', 900, 600, 1500, 6000),
  ('g-petticoat', 900, 600, 1500, 6000),
  ('g-dupatta', 1200, 800, 2000, 7000),
  ('g-dhoti', 1800, 1200, 3000, 10000),
  ('g-lungi', 1200, 800, 2000, 8000),
  ('g-dress', 3000, 2000, 5000, 25000),
  ('g-jacket', 5500, 2500, 8000, 30000),
  ('g-sweater', 4000, 2000, 6000, 20000),
  ('g-shoes', 15000, NULL, NULL, 35000)
),
cells (garment_id, service_id, price_minor) AS (
  SELECT garment_id, 'svc-wash', wash FROM starter
  UNION ALL SELECT garment_id, 'svc-iron', iron FROM starter
  UNION ALL SELECT garment_id, 'svc-wash-iron', wash_iron FROM starter
  UNION ALL SELECT garment_id, 'svc-dry-clean', dry_clean FROM starter
)
UPDATE garment_service_rates SET price_minor = cells.price_minor, configured = 1
FROM cells
WHERE garment_service_rates.garment_id = cells.garment_id
  AND garment_service_rates.service_id = cells.service_id
  AND cells.price_minor IS NOT NULL;
)sql";
}

}  // namespace wexlo::storage
