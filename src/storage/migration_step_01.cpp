// Migration step 1: the tables of the first design (money in REAL rupees, row versions and origin devices,
// actors in local_users), their indexes and the first settings.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

// Hands back one SQL script as a view of a string literal, so the text lives as long as the
// program and the caller frees nothing. Running it is left to the caller; nothing here touches a
// database. Inside the script, tables come first, then the indexes on them, then the default
// settings, because an index or a row needs its table to exist. Every create statement has IF NOT
// EXISTS and the settings use INSERT OR IGNORE, so a second run keeps what is already there, but
// it also never alters an existing table whose columns differ.
std::string_view migration_step_01_sql() {
  return R"sql(
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS app_meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_users (
  id TEXT PRIMARY KEY NOT NULL,
  full_name TEXT NOT NULL,
  pin_hash TEXT NOT NULL,
  pin_salt TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'admin' CHECK (role IN ('admin')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS customers (
  id TEXT PRIMARY KEY NOT NULL,
  customer_code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  phone TEXT NOT NULL,
  alternate_phone TEXT,
  address TEXT,
  customer_type TEXT NOT NULL DEFAULT 'regular' CHECK (customer_type IN ('regular', 'student', 'hostel', 'other')),
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS services (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  description TEXT,
  category TEXT NOT NULL DEFAULT 'laundry',
  price_per_piece REAL,
  price_per_kg REAL,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS order_sequences (
  year INTEGER PRIMARY KEY NOT NULL,
  next_number INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS orders (
  id TEXT PRIMARY KEY NOT NULL,
  order_number TEXT NOT NULL UNIQUE,
  customer_id TEXT REFERENCES customers (id) ON DELETE SET NULL,
  customer_name TEXT NOT NULL,
  customer_phone TEXT NOT NULL,
  order_type TEXT NOT NULL CHECK (order_type IN ('piece', 'weight', 'combined')),
  received_at TEXT NOT NULL,
  expected_ready_at TEXT,
  status TEXT NOT NULL DEFAULT 'received' CHECK (status IN ('received', 'washing', 'drying', 'ironing',
    'quality_check', 'packing', 'ready', 'collected', 'cancelled')),
  subtotal REAL NOT NULL DEFAULT 0,
  discount_type TEXT NOT NULL DEFAULT 'fixed' CHECK (discount_type IN ('fixed', 'percentage')),
  discount_value REAL NOT NULL DEFAULT 0,
  discount_amount REAL NOT NULL DEFAULT 0,
  total_amount REAL NOT NULL DEFAULT 0,
  payment_status TEXT NOT NULL DEFAULT 'unpaid' CHECK (payment_status IN ('unpaid', 'partially_paid', 'paid',
    'overpaid')),
  special_instructions TEXT,
  damage_notes TEXT,
  internal_notes TEXT,
  created_by TEXT NOT NULL REFERENCES local_users (id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS order_items (
  id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  service_id TEXT REFERENCES services (id) ON DELETE SET NULL,
  item_name TEXT NOT NULL,
  service_name TEXT NOT NULL,
  service_type TEXT NOT NULL CHECK (service_type IN ('piece', 'weight', 'combined')),
  quantity REAL NOT NULL DEFAULT 0,
  weight_kg REAL NOT NULL DEFAULT 0,
  rate REAL NOT NULL DEFAULT 0,
  line_total REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS payments (
  id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  amount REAL NOT NULL CHECK (amount > 0),
  method TEXT NOT NULL CHECK (method IN ('cash', 'upi', 'card', 'bank_transfer', 'credit', 'other')),
  reference_number TEXT,
  notes TEXT,
  recorded_at TEXT NOT NULL,
  recorded_by TEXT NOT NULL REFERENCES local_users (id),
  voided_at TEXT,
  voided_by TEXT REFERENCES local_users (id),
  void_reason TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS order_status_history (
  id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  previous_status TEXT,
  new_status TEXT NOT NULL,
  changed_at TEXT NOT NULL,
  changed_by TEXT NOT NULL REFERENCES local_users (id),
  notes TEXT
);

CREATE TABLE IF NOT EXISTS expenses (
  id TEXT PRIMARY KEY NOT NULL,
  expense_date TEXT NOT NULL,
  category TEXT NOT NULL,
  description TEXT,
  amount REAL NOT NULL CHECK (amount > 0),
  payment_method TEXT NOT NULL CHECK (payment_method IN ('cash', 'upi', 'card', 'bank_transfer', 'other')),
  notes TEXT,
  created_by TEXT NOT NULL REFERENCES local_users (id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS inventory_items (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  current_quantity REAL NOT NULL DEFAULT 0,
  unit TEXT NOT NULL,
  minimum_quantity REAL NOT NULL DEFAULT 0,
  purchase_cost REAL,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS inventory_transactions (
  id TEXT PRIMARY KEY NOT NULL,
  inventory_item_id TEXT NOT NULL REFERENCES inventory_items (id) ON DELETE CASCADE,
  change_quantity REAL NOT NULL CHECK (change_quantity <> 0),
  transaction_type TEXT NOT NULL CHECK (transaction_type IN ('stock_in', 'stock_out', 'adjustment')),
  reason TEXT,
  created_by TEXT NOT NULL REFERENCES local_users (id),
  created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS machines (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  machine_type TEXT NOT NULL,
  capacity TEXT,
  purchase_date TEXT,
  last_maintenance_date TEXT,
  next_maintenance_date TEXT,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  origin_device_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS audit_log (
  id TEXT PRIMARY KEY NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  action TEXT NOT NULL,
  details_json TEXT,
  user_id TEXT NOT NULL REFERENCES local_users (id),
  created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_customers_name ON customers (name);
CREATE INDEX IF NOT EXISTS idx_customers_phone ON customers (phone);
CREATE INDEX IF NOT EXISTS idx_orders_received_at ON orders (received_at);
CREATE INDEX IF NOT EXISTS idx_orders_status ON orders (status);
CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders (customer_id);
CREATE INDEX IF NOT EXISTS idx_payments_order ON payments (order_id);
CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses (expense_date);
CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_log (entity_type, entity_id);

INSERT OR IGNORE INTO app_settings (key, value, updated_at) VALUES
  ('shop_name', 'Wexlo', CURRENT_TIMESTAMP),
  ('shop_address', '', CURRENT_TIMESTAMP),
  ('shop_phone', '', CURRENT_TIMESTAMP),
  ('gst_number', '', CURRENT_TIMESTAMP),
  ('receipt_footer', 'Thank you for choosing us.', CURRENT_TIMESTAMP),
  ('receipt_width_mm', '50', CURRENT_TIMESTAMP),
  ('order_prefix', 'LA', CURRENT_TIMESTAMP),
  ('default_completion_days', '2', CURRENT_TIMESTAMP),
  ('device_id', lower(hex(randomblob(16))), CURRENT_TIMESTAMP);
)sql";
}

}  // namespace wexlo::storage
