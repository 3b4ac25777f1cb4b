// Tests of the migration steps and the migration routine: the schema and seeded rows of a new file, the
// upgrade of files of every older version with their data, and the failures that leave a file as it was.
#include "storage/migrations.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "storage/database_pools.h"
#include "storage/validation.h"
#include "support/files.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace wexlo::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using wexlo::testing::make_database_at_version;
using wexlo::testing::open_database;
using wexlo::testing::read_file;
using wexlo::testing::read_user_version;
using wexlo::testing::TempDir;

// ---- helpers ----

std::string value_text(const Statement& statement, int column) {
  switch (statement.column_type(column)) {
    case ValueType::kNull:
      return "NULL";
    case ValueType::kInteger:
      return std::to_string(statement.integer_at(column));
    case ValueType::kReal:
      return fmt::format("{}", statement.real_at(column));
    default:
      return statement.text_at(column);
  }
}

// Every row of `sql` as its columns joined by "|".
std::vector<std::string> rows(Connection& connection, std::string_view sql) {
  std::vector<std::string> result;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << sql << ": " << statement.error();
  if (!statement) return result;
  for (;;) {
    auto more = statement->step();
    EXPECT_TRUE(more) << sql << ": " << more.error();
    if (!more || !*more) break;
    std::string row;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) row += '|';
      row += value_text(*statement, i);
    }
    result.push_back(std::move(row));
  }
  return result;
}

std::string single(Connection& connection, std::string_view sql) {
  auto all = rows(connection, sql);
  EXPECT_EQ(all.size(), 1u) << sql;
  return all.empty() ? std::string() : all.front();
}

void run(Connection& connection, std::string_view sql) {
  auto result = connection.execute_script(sql);
  ASSERT_TRUE(result) << sql << ": " << result.error();
}

std::shared_ptr<ConnectionPool> migration_pool(const std::filesystem::path& path) {
  auto pool = connect_writer_pool(path, 1, false);
  EXPECT_TRUE(pool) << pool.error();
  return pool ? *pool : nullptr;
}

// The pool that the migration of a file built to `version` runs on. `sql` runs first on the pool's one
// connection, the one the migration then uses, so that a TEMP trigger made there is seen by the migration
// alone. Null, with the failure recorded, when the file cannot be built or opened.
std::shared_ptr<ConnectionPool> pool_at_version(const std::filesystem::path& path, std::int64_t version,
                                                std::string_view sql = {}) {
  auto made = make_database_at_version(path, version);
  EXPECT_TRUE(made) << made.error();
  if (!made) return nullptr;
  auto pool = migration_pool(path);
  if (pool && !sql.empty()) {
    auto lease = pool->acquire();
    EXPECT_TRUE(lease) << lease.error();
    if (lease) run(lease->connection(), sql);
  }
  return pool;
}

// Records every statement that SQLite runs on the pool's one connection.
class StatementTrace {
 public:
  explicit StatementTrace(ConnectionPool& pool) {
    auto lease = pool.acquire();
    EXPECT_TRUE(lease);
    db_ = lease->connection().handle();
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::record, this);
  }
  ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  // The traced statements that begin with `prefix`, in order.
  std::vector<std::string> starting_with(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& statement : statements_) {
      if (statement.starts_with(prefix)) found.push_back(statement);
    }
    return found;
  }
  // Index of the first statement that begins with `prefix`, or -1.
  int index_of(std::string_view prefix) const {
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      if (statements_[i].starts_with(prefix)) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  static int record(unsigned, void* self, void*, void* text) {
    std::string statement(static_cast<const char*>(text));
    const auto first = statement.find_first_not_of(" \t\r\n");
    static_cast<StatementTrace*>(self)->statements_.push_back(
        first == std::string::npos ? "" : statement.substr(first));
    return 0;
  }
  sqlite3* db_ = nullptr;
  std::vector<std::string> statements_;
};

std::int64_t foreign_keys_setting(ConnectionPool& pool) {
  auto lease = pool.acquire();
  EXPECT_TRUE(lease);
  return std::stoll(single(lease->connection(), "PRAGMA foreign_keys"));
}

const std::regex kDeviceId("^[0-9a-f]{32}$");
const std::regex kSqliteTimestamp("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$");

// ---- the version-12 file, as every new installation gets it ----

const std::vector<std::string> kTables = {
    "app_meta",
    "local_users",
    "app_settings",
    "customers",
    "services",
    "order_sequences",
    "orders",
    "order_items",
    "payments",
    "order_status_history",
    "expenses",
    "inventory_items",
    "inventory_transactions",
    "machines",
    "audit_log",
    "counter_accounts",
    "garments",
    "service_methods",
    "garment_service_rates",
    "counter_order_requests",
    "order_pieces",
    "piece_matches",
    "printer_profiles",
    "print_jobs",
    "print_job_attempts",
    "counter_payment_requests",
    "counter_collection_requests",
    "counter_discounts",
    "counter_audit",
    "order_day_sequences",
    "counter_split_payment_requests",
};

// name|table|columns|unique|partial
const std::vector<std::string> kNamedIndexes = {
    "idx_customers_name|customers|name|0|0",
    "idx_customers_phone|customers|phone|0|0",
    "idx_orders_received_at|orders|received_at|0|0",
    "idx_orders_status|orders|status|0|0",
    "idx_orders_customer|orders|customer_id|0|0",
    "idx_payments_order|payments|order_id|0|0",
    "idx_expenses_date|expenses|expense_date|0|0",
    "idx_audit_entity|audit_log|entity_type,entity_id|0|0",
    "idx_orders_idempotency|orders|idempotency_key|1|1",
    "idx_print_jobs_pending|print_jobs|state,created_at|0|0",
    "idx_counter_discount_all|counter_discounts|scope|1|1",
    "idx_counter_discount_customer|counter_discounts|customer_id|1|1",
    "idx_split_payment_requests_order|counter_split_payment_requests|order_id|0|0",
};

constexpr std::string_view kNamedIndexQuery = R"sql(
  SELECT list.name, master.name,
         (SELECT group_concat(info.name, ',') FROM (SELECT name FROM pragma_index_info(list.name) ORDER BY seqno) AS info),
         list."unique", list.partial
  FROM sqlite_master AS master, pragma_index_list(master.name) AS list
  WHERE master.type = 'table' AND list.origin = 'c'
)sql";

// Columns as PRAGMA table_info reports them: name, type, NOT NULL, default, place in the primary key.
const std::map<std::string, std::vector<std::string>> kColumns = {
    {"app_meta",
     {"key TEXT NOT NULL PK1", "value TEXT NOT NULL", "updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
    {"local_users",
     {"id TEXT NOT NULL PK1", "full_name TEXT NOT NULL", "pin_hash TEXT NOT NULL", "pin_salt TEXT NOT NULL",
      "role TEXT NOT NULL DEFAULT 'admin'", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"app_settings", {"key TEXT NOT NULL PK1", "value TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"customers",
     {"id TEXT NOT NULL PK1", "customer_code TEXT NOT NULL", "name TEXT NOT NULL", "phone TEXT NOT NULL",
      "alternate_phone TEXT", "address TEXT", "customer_type TEXT NOT NULL DEFAULT 'regular'", "notes TEXT",
      "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL", "version INTEGER NOT NULL DEFAULT 1",
      "origin_device_id TEXT NOT NULL"}},
    {"services",
     {"id TEXT NOT NULL PK1", "name TEXT NOT NULL", "description TEXT",
      "category TEXT NOT NULL DEFAULT 'laundry'", "price_per_piece REAL", "price_per_kg REAL",
      "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL",
      "version INTEGER NOT NULL DEFAULT 1", "origin_device_id TEXT NOT NULL"}},
    {"order_sequences", {"year INTEGER NOT NULL PK1", "next_number INTEGER NOT NULL DEFAULT 1"}},
    {"orders",
     {"id TEXT NOT NULL PK1",
      "order_number TEXT NOT NULL",
      "customer_id TEXT",
      "customer_name TEXT NOT NULL",
      "customer_phone TEXT NOT NULL",
      "order_type TEXT NOT NULL",
      "received_at TEXT NOT NULL",
      "expected_ready_at TEXT",
      "status TEXT NOT NULL DEFAULT 'received'",
      "subtotal REAL NOT NULL DEFAULT 0",
      "discount_type TEXT NOT NULL DEFAULT 'fixed'",
      "discount_value REAL NOT NULL DEFAULT 0",
      "discount_amount REAL NOT NULL DEFAULT 0",
      "total_amount REAL NOT NULL DEFAULT 0",
      "payment_status TEXT NOT NULL DEFAULT 'unpaid'",
      "special_instructions TEXT",
      "damage_notes TEXT",
      "internal_notes TEXT",
      "created_by TEXT NOT NULL",
      "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL",
      "version INTEGER NOT NULL DEFAULT 1",
      "origin_device_id TEXT NOT NULL",
      "idempotency_key TEXT",
      "trashed_at TEXT",
      "trashed_by TEXT",
      "trash_requested_at TEXT",
      "trash_requested_by TEXT",
      "trash_request_reason TEXT"}},
    {"order_items",
     {"id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "service_id TEXT", "item_name TEXT NOT NULL",
      "service_name TEXT NOT NULL", "service_type TEXT NOT NULL", "quantity REAL NOT NULL DEFAULT 0",
      "weight_kg REAL NOT NULL DEFAULT 0", "rate REAL NOT NULL DEFAULT 0",
      "line_total REAL NOT NULL DEFAULT 0", "created_at TEXT NOT NULL", "garment_id TEXT",
      "service_method_id TEXT", "unit_price_minor INTEGER", "line_total_minor INTEGER",
      "rate_version INTEGER"}},
    {"payments",
     {"id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "amount REAL NOT NULL", "method TEXT NOT NULL",
      "reference_number TEXT", "notes TEXT", "recorded_at TEXT NOT NULL", "recorded_by TEXT NOT NULL",
      "voided_at TEXT", "voided_by TEXT", "void_reason TEXT", "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL", "version INTEGER NOT NULL DEFAULT 1", "origin_device_id TEXT NOT NULL",
      "kind TEXT NOT NULL DEFAULT 'settlement'"}},
    {"order_status_history",
     {"id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "previous_status TEXT", "new_status TEXT NOT NULL",
      "changed_at TEXT NOT NULL", "changed_by TEXT NOT NULL", "notes TEXT"}},
    {"expenses",
     {"id TEXT NOT NULL PK1", "expense_date TEXT NOT NULL", "category TEXT NOT NULL", "description TEXT",
      "amount REAL NOT NULL", "payment_method TEXT NOT NULL", "notes TEXT", "created_by TEXT NOT NULL",
      "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL", "version INTEGER NOT NULL DEFAULT 1",
      "origin_device_id TEXT NOT NULL"}},
    {"inventory_items",
     {"id TEXT NOT NULL PK1", "name TEXT NOT NULL", "current_quantity REAL NOT NULL DEFAULT 0",
      "unit TEXT NOT NULL", "minimum_quantity REAL NOT NULL DEFAULT 0", "purchase_cost REAL", "notes TEXT",
      "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL", "version INTEGER NOT NULL DEFAULT 1",
      "origin_device_id TEXT NOT NULL"}},
    {"inventory_transactions",
     {"id TEXT NOT NULL PK1", "inventory_item_id TEXT NOT NULL", "change_quantity REAL NOT NULL",
      "transaction_type TEXT NOT NULL", "reason TEXT", "created_by TEXT NOT NULL",
      "created_at TEXT NOT NULL"}},
    {"machines",
     {"id TEXT NOT NULL PK1", "name TEXT NOT NULL", "machine_type TEXT NOT NULL", "capacity TEXT",
      "purchase_date TEXT", "last_maintenance_date TEXT", "next_maintenance_date TEXT", "notes TEXT",
      "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL", "version INTEGER NOT NULL DEFAULT 1",
      "origin_device_id TEXT NOT NULL"}},
    {"audit_log",
     {"id TEXT NOT NULL PK1", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL", "action TEXT NOT NULL",
      "details_json TEXT", "user_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"counter_accounts",
     {"id TEXT NOT NULL PK1", "full_name TEXT NOT NULL", "pin_hash TEXT NOT NULL", "pin_salt TEXT NOT NULL",
      "role TEXT NOT NULL", "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL", "failed_attempts INTEGER NOT NULL DEFAULT 0", "locked_until TEXT"}},
    {"garments",
     {"id TEXT NOT NULL PK1", "garment_key TEXT NOT NULL", "name_en TEXT NOT NULL",
      "name_mr TEXT NOT NULL DEFAULT ''", "category TEXT NOT NULL", "image_key TEXT NOT NULL",
      "billing_unit TEXT NOT NULL", "active INTEGER NOT NULL DEFAULT 1",
      "sort_order INTEGER NOT NULL DEFAULT 0"}},
    {"service_methods",
     {"id TEXT NOT NULL PK1", "service_key TEXT NOT NULL", "name TEXT NOT NULL",
      "active INTEGER NOT NULL DEFAULT 1", "sort_order INTEGER NOT NULL DEFAULT 0"}},
    {"garment_service_rates",
     {"garment_id TEXT NOT NULL PK1", "service_id TEXT NOT NULL PK2", "price_minor INTEGER",
      "configured INTEGER NOT NULL DEFAULT 0", "available INTEGER NOT NULL DEFAULT 0",
      "version INTEGER NOT NULL DEFAULT 1", "updated_at TEXT NOT NULL", "updated_by TEXT"}},
    {"counter_order_requests",
     {"idempotency_key TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "payload_hash TEXT NOT NULL",
      "created_at TEXT NOT NULL"}},
    {"order_pieces",
     {"id TEXT NOT NULL PK1", "short_id TEXT NOT NULL", "order_id TEXT NOT NULL",
      "order_item_id TEXT NOT NULL", "garment_id TEXT", "service_id TEXT", "garment_snapshot TEXT NOT NULL",
      "service_snapshot TEXT NOT NULL", "position INTEGER NOT NULL", "total INTEGER NOT NULL",
      "created_at TEXT NOT NULL", "tagged INTEGER NOT NULL DEFAULT 1"}},
    {"piece_matches",
     {"id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "piece_id TEXT NOT NULL", "stage TEXT NOT NULL",
      "matched_by TEXT NOT NULL", "matched_at TEXT NOT NULL"}},
    {"printer_profiles",
     {"kind TEXT NOT NULL PK1", "printer_id TEXT NOT NULL", "updated_at TEXT NOT NULL",
      "updated_by TEXT NOT NULL"}},
    {"print_jobs",
     {"id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "kind TEXT NOT NULL", "state TEXT NOT NULL",
      "printer_id TEXT", "os_job_id TEXT", "payload_json TEXT NOT NULL", "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL", "last_error TEXT", "source_job_id TEXT", "reprint_request_id TEXT",
      "reprint_payload_hash TEXT", "skipped INTEGER NOT NULL DEFAULT 0"}},
    {"print_job_attempts",
     {"id TEXT NOT NULL PK1", "print_job_id TEXT NOT NULL", "attempted_at TEXT NOT NULL", "finished_at TEXT",
      "state TEXT NOT NULL", "os_job_id TEXT", "error TEXT"}},
    {"counter_payment_requests",
     {"request_id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "payment_id TEXT NOT NULL",
      "payload_hash TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"counter_collection_requests",
     {"request_id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"counter_discounts",
     {"id TEXT NOT NULL PK1", "scope TEXT NOT NULL", "customer_id TEXT", "percent_bp INTEGER NOT NULL",
      "label TEXT NOT NULL DEFAULT ''", "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL", "updated_by TEXT"}},
    {"counter_audit",
     {"id TEXT NOT NULL PK1", "actor_id TEXT NOT NULL", "action TEXT NOT NULL", "entity_type TEXT NOT NULL",
      "entity_id TEXT", "details_json TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"order_day_sequences", {"day TEXT NOT NULL PK1", "next_number INTEGER NOT NULL DEFAULT 1"}},
    {"counter_split_payment_requests",
     {"request_id TEXT NOT NULL PK1", "order_id TEXT NOT NULL", "cash_payment_id TEXT NOT NULL",
      "upi_payment_id TEXT NOT NULL", "payload_hash TEXT NOT NULL", "created_at TEXT NOT NULL"}},
};

// table.column -> referenced table(column) and the action on delete; no key has an action on update.
const std::vector<std::string> kForeignKeys = {
    "orders.customer_id -> customers(id) SET NULL",
    "orders.created_by -> local_users(id) NO ACTION",
    "orders.trashed_by -> counter_accounts(id) NO ACTION",
    "orders.trash_requested_by -> counter_accounts(id) NO ACTION",
    "order_items.order_id -> orders(id) CASCADE",
    "order_items.service_id -> services(id) SET NULL",
    "order_items.garment_id -> garments(id) SET NULL",
    "order_items.service_method_id -> service_methods(id) SET NULL",
    "payments.order_id -> orders(id) CASCADE",
    "payments.recorded_by -> local_users(id) NO ACTION",
    "payments.voided_by -> local_users(id) NO ACTION",
    "order_status_history.order_id -> orders(id) CASCADE",
    "order_status_history.changed_by -> local_users(id) NO ACTION",
    "expenses.created_by -> local_users(id) NO ACTION",
    "inventory_transactions.inventory_item_id -> inventory_items(id) CASCADE",
    "inventory_transactions.created_by -> local_users(id) NO ACTION",
    "audit_log.user_id -> local_users(id) NO ACTION",
    "garment_service_rates.garment_id -> garments(id) NO ACTION",
    "garment_service_rates.service_id -> service_methods(id) NO ACTION",
    "garment_service_rates.updated_by -> counter_accounts(id) NO ACTION",
    "counter_order_requests.order_id -> orders(id) CASCADE",
    "order_pieces.order_id -> orders(id) CASCADE",
    "order_pieces.order_item_id -> order_items(id) CASCADE",
    "order_pieces.garment_id -> garments(id) SET NULL",
    "order_pieces.service_id -> service_methods(id) SET NULL",
    "piece_matches.order_id -> orders(id) CASCADE",
    "piece_matches.piece_id -> order_pieces(id) CASCADE",
    "piece_matches.matched_by -> counter_accounts(id) NO ACTION",
    "printer_profiles.updated_by -> counter_accounts(id) NO ACTION",
    "print_jobs.order_id -> orders(id) CASCADE",
    "print_jobs.source_job_id -> print_jobs(id) NO ACTION",
    "print_job_attempts.print_job_id -> print_jobs(id) CASCADE",
    "counter_payment_requests.order_id -> orders(id) CASCADE",
    "counter_payment_requests.payment_id -> payments(id) CASCADE",
    "counter_collection_requests.order_id -> orders(id) CASCADE",
    "counter_discounts.customer_id -> customers(id) CASCADE",
    "counter_discounts.updated_by -> counter_accounts(id) NO ACTION",
    "counter_audit.actor_id -> counter_accounts(id) NO ACTION",
    "counter_split_payment_requests.order_id -> orders(id) CASCADE",
    "counter_split_payment_requests.cash_payment_id -> payments(id) CASCADE",
    "counter_split_payment_requests.upi_payment_id -> payments(id) CASCADE",
};

// The UNIQUE constraints (table(columns)), besides the primary keys and the named indexes.
const std::vector<std::string> kUniqueConstraints = {
    "customers(customer_code)",
    "orders(order_number)",
    "garments(garment_key)",
    "service_methods(service_key)",
    "counter_order_requests(order_id)",
    "order_pieces(short_id)",
    "order_pieces(order_id,position)",
    "piece_matches(order_id,piece_id,stage)",
    "print_jobs(reprint_request_id)",
    "counter_payment_requests(payment_id)",
    "counter_collection_requests(order_id)",
    "counter_split_payment_requests(cash_payment_id)",
    "counter_split_payment_requests(upi_payment_id)",
};

constexpr std::string_view kUniqueConstraintQuery = R"sql(
  SELECT master.name || '(' ||
         (SELECT group_concat(info.name, ',') FROM (SELECT name FROM pragma_index_info(list.name) ORDER BY seqno) AS info)
         || ')'
  FROM sqlite_master AS master, pragma_index_list(master.name) AS list
  WHERE master.type = 'table' AND list.origin = 'u'
)sql";

const std::vector<std::string> kSettings = {
    "shop_name|Wexlo",
    "shop_address|",
    "shop_phone|",
    "gst_number|",
    "receipt_footer|Thank you for choosing us.",
    "receipt_width_mm|50",
    "order_prefix|LA",
    "default_completion_days|2",
};

// id|name|description|category|price_per_piece|price_per_kg|active|version|origin_device_id
const std::vector<std::string> kLegacyServices = {
    "svc-wash|Wash + Press|NULL|laundry|NULL|NULL|1|1|counter",
    "svc-iron|Iron|NULL|laundry|NULL|NULL|1|1|counter",
    "svc-wash-iron|Starch|NULL|laundry|NULL|NULL|1|1|counter",
    "svc-dry-clean|Dry Clean|NULL|laundry|NULL|NULL|1|1|counter",
    "svc-wash-only|Wash only|NULL|laundry|NULL|NULL|1|1|counter",
};

// id|service_key|name|active|sort_order, in sort_order
const std::vector<std::string> kServices = {
    "svc-iron|iron|Iron|1|1",
    "svc-wash-only|wash_only|Wash only|1|2",
    "svc-wash|wash|Wash + Press|1|3",
    "svc-dry-clean|dry_clean|Dry Clean|1|4",
    "svc-wash-iron|wash_iron|Starch|1|5",
};

// id|garment_key|name_en|name_mr|category|image_key|billing_unit|active|sort_order
const std::vector<std::string> kGarments = {
    "g-shirt|shirt|Shirt / T-shirt|शर्ट / टी-शर्ट|tops|shirt-only|piece|1|10",
    "g-saree|saree|Saree|साडी|ethnic|saree|piece|1|20",
    "g-heavy-saree|heavy_saree|Heavy Saree|जड साडी|ethnic|heavy-saree|piece|1|30",
    "g-coat|coat|Blazer (Coat)|ब्लेझर (कोट)|outerwear|coat|piece|1|40",
    "g-bedsheet-single|bedsheet_single|Single Bedsheet|सिंगल बेडशीट|home|bedsheet-single-folded|piece|1|50",
    "g-bedsheet-double|bedsheet_double|Double Bedsheet|डबल बेडशीट|home|bedsheet-double-folded|piece|1|60",
    "g-blanket-single|blanket_single|Blanket single|सिंगल ब्लँकेट|home|blanket-single|piece|1|70",
    "g-blanket-double|blanket_double|Blanket double|डबल ब्लँकेट|home|blanket-double|piece|1|80",
    "g-footmat-small|footmat_small|Footmat (small)|पायपुसणी (लहान)|home|footmat|piece|1|90",
    "g-footmat-large|footmat_large|Footmat (large)|पायपुसणी (मोठी)|home|footmat|piece|1|100",
    "g-shoes|shoes|Shoe washing|शूज धुलाई|footwear|shoes|pair|1|120",
    "g-curtain-kg|curtain_kg|Curtain per kg (qty = kg)|पडदा प्रति किलो|home|window-curtain|piece|1|130",
    "g-blouse|blouse|Blouse|ब्लाउज|ethnic|saree-blouse|piece|1|140",
    "g-work|work|Work|वर्क|ethnic|blouse|piece|1|150",
    "g-sweater|sweater|Hoodie / Sweater|हुडी / स्वेटर|outerwear|sweater|piece|1|160",
    "g-dhoti|dhoti|Dhotar|धोतर|ethnic|dhoti|piece|1|170",
    "g-lehenga-normal|lehenga_normal|Lehenga 3 pc (normal)|लेहेंगा ३ पीस "
    "(साधा)|ethnic|lehenga-cotton|piece|1|180",
    "g-lehenga-medium|lehenga_medium|Lehenga 3 pc (medium)|लेहेंगा ३ पीस (मध्यम)|ethnic|lehenga|piece|1|190",
    "g-lehenga-heavy|lehenga_heavy|Lehenga 3 pc (heavy)|लेहेंगा ३ पीस (जड)|ethnic|lehenga-heavy|piece|1|200",
    "g-tshirt|tshirt|T-shirt|टी-शर्ट|tops|polo-tshirt|piece|0|20",
    "g-jeans|jeans|Jeans|जीन्स|bottoms|jeans|piece|0|30",
    "g-trousers|trousers|Trousers|पँट|bottoms|trousers|piece|0|40",
    "g-shorts|shorts|Shorts|शॉर्ट्स|bottoms|shorts|piece|0|50",
    "g-kurta|kurta|Kurta / Kameez|कुर्ता|ethnic|kurta|piece|0|60",
    "g-kurta-pyjama|kurta_pyjama|Gents Kurta Pyjama|जेन्ट्स कुर्ता पायजमा|ethnic|kurta-pyjama|piece|0|65",
    "g-pyjama|pyjama|Pyjama|पायजमा|ethnic|pyjama|piece|0|70",
    "g-salwar|salwar|Salwar / Churidar|सलवार|ethnic|salwar|piece|0|80",
    "g-leggings|leggings|Leggings|लेगिंग्स|bottoms|leggings|piece|0|90",
    "g-petticoat|petticoat|Petticoat|परकर|ethnic|petticoat|piece|0|120",
    "g-dupatta|dupatta|Dupatta|दुपट्टा|ethnic|dupatta|piece|0|130",
    "g-lungi|lungi|Lungi|लुंगी|ethnic|lungi|piece|0|150",
    "g-dress|dress|Dress / Frock|ड्रेस|onepiece|dress|piece|0|160",
    "g-jacket|jacket|Jacket|जॅकेट|outerwear|zip-jacket|piece|0|170",
};

// Price in paise (or "-" for none) and rate version of each cell, per garment, in the service order of the
// columns below.
const char* const kRateServices[] = {"svc-iron", "svc-wash-only", "svc-wash", "svc-dry-clean",
                                     "svc-wash-iron"};
const std::vector<std::vector<std::string>> kRateCard = {
    {"g-shirt", "1000/1", "-/1", "3000/3", "4000/3", "5000/3"},
    {"g-saree", "5000/2", "-/1", "-/3", "17000/3", "25000/3"},
    {"g-heavy-saree", "8000/2", "-/1", "-/1", "28000/2", "-/1"},
    {"g-coat", "5000/3", "-/1", "-/3", "20000/3", "-/3"},
    {"g-bedsheet-single", "-/1", "-/1", "10000/2", "10000/2", "-/1"},
    {"g-bedsheet-double", "-/1", "-/1", "15000/2", "15000/2", "-/1"},
    {"g-blanket-single", "-/1", "20000/2", "-/3", "20000/2", "-/1"},
    {"g-blanket-double", "-/1", "25000/2", "-/3", "25000/2", "-/1"},
    {"g-footmat-small", "-/1", "5000/2", "-/3", "5000/2", "-/1"},
    {"g-footmat-large", "-/1", "10000/2", "-/3", "10000/2", "-/1"},
    {"g-shoes", "-/1", "15000/2", "-/2", "-/2", "-/1"},
    {"g-curtain-kg", "-/1", "25000/2", "-/3", "-/1", "-/1"},
    {"g-blouse", "1000/2", "-/1", "4000/3", "-/3", "-/3"},
    {"g-work", "2500/2", "-/1", "8000/2", "-/1", "-/1"},
    {"g-sweater", "-/3", "-/1", "10000/3", "10000/3", "-/3"},
    {"g-dhoti", "4000/3", "-/1", "12000/3", "12000/2", "-/3"},
    {"g-lehenga-normal", "-/1", "-/1", "-/1", "50000/2", "-/1"},
    {"g-lehenga-medium", "-/1", "-/1", "-/1", "60000/2", "-/1"},
    {"g-lehenga-heavy", "-/1", "-/1", "-/1", "70000/2", "-/1"},
    {"g-tshirt", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-jeans", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-trousers", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-shorts", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-kurta", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-kurta-pyjama", "2000/2", "-/1", "15000/2", "15000/2", "17000/2"},
    {"g-pyjama", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-salwar", "1000/1", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-leggings", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-petticoat", "1000/2", "-/1", "2500/2", "2500/2", "3500/2"},
    {"g-dupatta", "1000/2", "-/1", "2500/2", "2500/2", "3500/2"},
    {"g-lungi", "1000/2", "-/1", "5000/2", "5000/2", "6000/2"},
    {"g-dress", "2500/2", "-/1", "15000/2", "15000/2", "17500/2"},
    {"g-jacket", "1000/2", "-/1", "20000/2", "20000/2", "21000/2"},
};

// garment|service|price|configured|available|version|updated_by, as the rate card query below gives them.
std::vector<std::string> expected_rate_cells() {
  std::vector<std::string> cells;
  for (const auto& row : kRateCard) {
    for (std::size_t i = 0; i < std::size(kRateServices); ++i) {
      const std::string& cell = row[i + 1];
      const auto slash = cell.find('/');
      const std::string price = cell.substr(0, slash);
      const std::string version = cell.substr(slash + 1);
      const char* offered = price == "-" ? "0" : "1";
      cells.push_back(fmt::format("{}|{}|{}|{}|{}|{}|NULL", row[0], kRateServices[i],
                                  price == "-" ? "NULL" : price, offered, offered, version));
    }
  }
  return cells;
}

constexpr std::string_view kRateCellQuery =
    "SELECT garment_id, service_id, price_minor, configured, available, version, updated_by "
    "FROM garment_service_rates";
constexpr std::string_view kGarmentQuery =
    "SELECT id, garment_key, name_en, name_mr, category, image_key, billing_unit, active, sort_order FROM "
    "garments";
constexpr std::string_view kServiceQuery =
    "SELECT id, service_key, name, active, sort_order FROM service_methods ORDER BY sort_order, id";
constexpr std::string_view kLegacyServiceQuery =
    "SELECT id, name, description, category, price_per_piece, price_per_kg, active, version, "
    "origin_device_id "
    "FROM services";

std::vector<std::string> table_info(Connection& connection, const std::string& table) {
  std::vector<std::string> columns;
  auto statement = connection.prepare(fmt::format("PRAGMA table_info(\"{}\")", table));
  EXPECT_TRUE(statement);
  while (statement && *statement->step()) {
    std::string column = statement->text_at(1) + " " + statement->text_at(2);
    if (statement->integer_at(3) != 0) column += " NOT NULL";
    if (statement->column_type(4) != ValueType::kNull) column += " DEFAULT " + statement->text_at(4);
    if (statement->integer_at(5) != 0) column += " PK" + std::to_string(statement->integer_at(5));
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<std::string> foreign_keys(Connection& connection) {
  return rows(connection, R"sql(
    SELECT master.name || '.' || keys."from" || ' -> ' || keys."table" || '(' || keys."to" || ') ' || keys.on_delete
           || CASE keys.on_update WHEN 'NO ACTION' THEN '' ELSE ' ON UPDATE ' || keys.on_update END
    FROM sqlite_master AS master, pragma_foreign_key_list(master.name) AS keys
    WHERE master.type = 'table'
  )sql");
}

// A new file, migrated, with the pool's one connection held for the test.
class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = migration_pool(path_);
    ASSERT_TRUE(pool_);
    auto result = initialize_schema(*pool_, false);
    ASSERT_TRUE(result) << result.error();
    auto lease = pool_->acquire();
    ASSERT_TRUE(lease) << lease.error();
    lease_.emplace(std::move(*lease));
  }
  Connection& db() { return lease_->connection(); }

  TempDir dir_;
  std::filesystem::path path_ = dir_ / "laundry.db";
  std::shared_ptr<ConnectionPool> pool_;
  std::optional<PooledConnection> lease_;
};

TEST_F(NewFileTest, HasTheVersion12SchemaObjects) {
  EXPECT_EQ(single(db(), "PRAGMA user_version"), "12");
  EXPECT_THAT(rows(db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"),
              UnorderedElementsAreArray(kTables));
  EXPECT_THAT(rows(db(), kNamedIndexQuery), UnorderedElementsAreArray(kNamedIndexes));
  EXPECT_THAT(
      rows(db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'"),
      ::testing::SizeIs(13));
  EXPECT_THAT(rows(db(), "SELECT name FROM sqlite_master WHERE type IN ('view', 'trigger')"), IsEmpty());
  EXPECT_THAT(rows(db(), "SELECT sql FROM sqlite_master WHERE name = 'idx_orders_idempotency'"),
              ElementsAre(HasSubstr("WHERE idempotency_key IS NOT NULL")));
  EXPECT_THAT(rows(db(), "SELECT sql FROM sqlite_master WHERE name = 'idx_counter_discount_all'"),
              ElementsAre(HasSubstr("WHERE scope = 'all'")));
  EXPECT_THAT(rows(db(), "SELECT sql FROM sqlite_master WHERE name = 'idx_counter_discount_customer'"),
              ElementsAre(HasSubstr("WHERE scope = 'customer'")));
}

TEST_F(NewFileTest, EveryTableHasItsColumnsKeysAndUniqueConstraints) {
  for (const auto& [table, columns] : kColumns) {
    EXPECT_THAT(table_info(db(), table), ElementsAreArray(columns)) << table;
  }
  EXPECT_EQ(kColumns.size(), kTables.size());
  EXPECT_THAT(foreign_keys(db()), UnorderedElementsAreArray(kForeignKeys));
  EXPECT_THAT(rows(db(), kUniqueConstraintQuery), UnorderedElementsAreArray(kUniqueConstraints));
}

TEST_F(NewFileTest, HoldsExactlyTheSeededRows) {
  EXPECT_THAT(rows(db(), "SELECT key, value FROM app_settings WHERE key <> 'device_id'"),
              UnorderedElementsAreArray(kSettings));
  const std::string device_id = single(db(), "SELECT value FROM app_settings WHERE key = 'device_id'");
  EXPECT_TRUE(std::regex_match(device_id, kDeviceId)) << device_id;
  for (const auto& updated_at : rows(db(), "SELECT updated_at FROM app_settings")) {
    EXPECT_TRUE(std::regex_match(updated_at, kSqliteTimestamp)) << updated_at;
  }

  EXPECT_THAT(rows(db(), kLegacyServiceQuery), UnorderedElementsAreArray(kLegacyServices));
  EXPECT_EQ(single(db(),
                   "SELECT COUNT(*) FROM services WHERE created_at = updated_at AND created_at GLOB "
                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            "5");
  EXPECT_THAT(rows(db(), kServiceQuery), ElementsAreArray(kServices));
  EXPECT_THAT(rows(db(), kGarmentQuery), UnorderedElementsAreArray(kGarments));
  EXPECT_THAT(rows(db(), kRateCellQuery), UnorderedElementsAreArray(expected_rate_cells()));
  EXPECT_EQ(single(db(),
                   "SELECT COUNT(*) FROM garment_service_rates WHERE updated_at GLOB "
                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            "165");
  EXPECT_EQ(single(db(),
                   "SELECT COUNT(*) FROM garment_service_rates JOIN garments ON garments.id = garment_id "
                   "WHERE garments.active = 1 AND price_minor IS NOT NULL"),
            "37");

  const std::vector<std::string> seeded = {"app_settings", "services", "service_methods", "garments",
                                           "garment_service_rates"};
  for (const auto& table : kTables) {
    if (std::find(seeded.begin(), seeded.end(), table) != seeded.end()) continue;
    EXPECT_EQ(single(db(), fmt::format("SELECT COUNT(*) FROM \"{}\"", table)), "0") << table;
  }
}

TEST_F(NewFileTest, PassesValidationWithForeignKeysOnAgain) {
  EXPECT_EQ(single(db(), "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(single(db(), "PRAGMA integrity_check"), "ok");
  EXPECT_THAT(rows(db(), "PRAGMA foreign_key_check"), IsEmpty());
  lease_.reset();
  auto valid = validate_database(path_);
  EXPECT_TRUE(valid) << valid.error();
}

TEST(NewFilesTest, DifferOnlyInTheirDeviceIdentifier) {
  TempDir dir;
  std::vector<std::string> device_ids;
  std::vector<std::vector<std::string>> catalogues;
  for (const char* name : {"a.db", "b.db"}) {
    auto pool = migration_pool(dir / name);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(initialize_schema(*pool, false));
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    device_ids.push_back(
        single(lease->connection(), "SELECT value FROM app_settings WHERE key = 'device_id'"));
    auto catalogue = rows(lease->connection(), kRateCellQuery);
    for (auto row : rows(lease->connection(), kGarmentQuery)) catalogue.push_back(row);
    catalogues.push_back(catalogue);
  }
  EXPECT_NE(device_ids[0], device_ids[1]);
  EXPECT_EQ(catalogues[0], catalogues[1]);
}

// ---- the constraints of the version-12 schema ----

constexpr std::string_view kConstraintBaseRows = R"sql(
  INSERT INTO local_users VALUES ('u-1', 'Asha', 'h', 's', 'admin', '2026-01-01 09:00:00', '2026-01-01 09:00:00');
  INSERT INTO counter_accounts (id, full_name, pin_hash, pin_salt, role, created_at, updated_at)
    VALUES ('u-1', 'Asha', 'h', 's', 'admin', '2026-01-01 09:00:00', '2026-01-01 09:00:00');
  INSERT INTO customers (id, customer_code, name, phone, created_at, updated_at, origin_device_id)
    VALUES ('c-1', 'C1', 'Ravi', '9876543210', 't', 't', 'd');
  INSERT INTO orders (id, order_number, customer_id, customer_name, customer_phone, order_type, received_at,
                      created_by, created_at, updated_at, origin_device_id)
    VALUES ('o-1', 'LA-1', 'c-1', 'Ravi', '9876543210', 'piece', 't', 'u-1', 't', 't', 'd');
  INSERT INTO order_items (id, order_id, item_name, service_name, service_type, created_at)
    VALUES ('oi-1', 'o-1', 'Shirt', 'Iron', 'piece', 't');
  INSERT INTO order_pieces (id, short_id, order_id, order_item_id, garment_snapshot, service_snapshot, position,
                            total, created_at)
    VALUES ('pc-1', 'A1', 'o-1', 'oi-1', 'Shirt', 'Iron', 1, 1, 't');
  INSERT INTO print_jobs (id, order_id, kind, state, payload_json, created_at, updated_at)
    VALUES ('pj-1', 'o-1', 'bill', 'pending', '{}', 't', 't');
  INSERT INTO inventory_items (id, name, unit, created_at, updated_at, origin_device_id)
    VALUES ('i-1', 'Soap', 'kg', 't', 't', 'd');
  INSERT INTO counter_discounts (id, scope, percent_bp, created_at, updated_at) VALUES ('d-all', 'all', 500, 't', 't');
  INSERT INTO counter_discounts (id, scope, customer_id, percent_bp, created_at, updated_at)
    VALUES ('d-c1', 'customer', 'c-1', 1000, 't', 't');
  INSERT INTO piece_matches VALUES ('pm-1', 'o-1', 'pc-1', 'packing', 'u-1', 't');
  UPDATE orders SET idempotency_key = 'k-1' WHERE id = 'o-1';
)sql";

struct ConstraintCase {
  const char* name;
  const char* sql;
  bool accepted;
};

// A new file holding the base rows.
class BaseRowsTest : public NewFileTest {
 protected:
  void SetUp() override {
    NewFileTest::SetUp();
    if (!HasFatalFailure()) run(db(), kConstraintBaseRows);
  }
};

class ConstraintTest : public BaseRowsTest, public ::testing::WithParamInterface<ConstraintCase> {};

TEST_P(ConstraintTest, RefusesOrAcceptsTheRow) {
  const auto result = db().execute_script(GetParam().sql);
  EXPECT_EQ(result.has_value(), GetParam().accepted)
      << GetParam().sql << (result ? "" : ": " + result.error());
}

#define ORDER_COLUMNS                                                                              \
  "INSERT INTO orders (id, order_number, customer_name, customer_phone, order_type, received_at, " \
  "created_by, "                                                                                   \
  "created_at, updated_at, origin_device_id"
#define PAYMENT                                                                                            \
  "INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, updated_at, " \
  "origin_device_id) VALUES ('p-2', 'o-1', "
#define RATE                                                                                         \
  "INSERT INTO garment_service_rates (garment_id, service_id, price_minor, configured, updated_at) " \
  "VALUES ('g-custom', 'svc-iron', "
#define CUSTOM_GARMENT                                                                  \
  "INSERT INTO garments (id, garment_key, name_en, category, image_key, billing_unit) " \
  "VALUES ('g-custom', 'rug', 'Rug', 'custom', 'footmat', 'piece'); "
#define SERVICE "INSERT INTO service_methods (id, service_key, name) VALUES ('svc-x', "
#define PRINT_JOB                                                                             \
  "INSERT INTO print_jobs (id, order_id, kind, state, payload_json, created_at, updated_at, " \
  "source_job_id, skipped) VALUES ('pj-2', 'o-1', "

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintTest,
    ::testing::Values(
        ConstraintCase{"PaymentOfZero", PAYMENT "0, 'cash', 't', 'u-1', 't', 't', 'd')", false},
        ConstraintCase{"PaymentOfOnePaisa", PAYMENT "0.01, 'cash', 't', 'u-1', 't', 't', 'd')", true},
        ConstraintCase{"PaymentOnCredit", PAYMENT "5, 'credit', 't', 'u-1', 't', 't', 'd')", true},
        ConstraintCase{"PaymentByCheque", PAYMENT "5, 'cheque', 't', 'u-1', 't', 't', 'd')", false},
        ConstraintCase{
            "PaymentOfUnknownKind",
            "INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, "
            "updated_at, origin_device_id, kind) VALUES ('p-2', 'o-1', 5, 'cash', 't', 'u-1', 't', 't', "
            "'d', 'refund')",
            false},
        ConstraintCase{"PaymentByUnknownUser", PAYMENT "5, 'cash', 't', 'nobody', 't', 't', 'd')", false},
        ConstraintCase{
            "ExpenseOfZero",
            "INSERT INTO expenses (id, expense_date, category, amount, payment_method, created_by, "
            "created_at, updated_at, origin_device_id) VALUES ('e-1', '2026-01-01', 'soap', 0, 'cash', "
            "'u-1', 't', 't', 'd')",
            false},
        ConstraintCase{
            "ExpenseOnCredit",
            "INSERT INTO expenses (id, expense_date, category, amount, payment_method, created_by, "
            "created_at, updated_at, origin_device_id) VALUES ('e-1', '2026-01-01', 'soap', 5, 'credit', "
            "'u-1', 't', 't', 'd')",
            false},
        ConstraintCase{
            "StockMovementOfZero",
            "INSERT INTO inventory_transactions VALUES ('it-1', 'i-1', 0, 'stock_in', NULL, 'u-1', 't')",
            false},
        ConstraintCase{
            "StockMovementOut",
            "INSERT INTO inventory_transactions VALUES ('it-1', 'i-1', -1.5, 'stock_out', NULL, 'u-1', 't')",
            true},
        ConstraintCase{"SecondShopWideDiscount",
                       "INSERT INTO counter_discounts (id, scope, percent_bp, created_at, updated_at) "
                       "VALUES ('d-2', 'all', 100, 't', 't')",
                       false},
        ConstraintCase{
            "SecondRuleForOneCustomer",
            "INSERT INTO counter_discounts (id, scope, customer_id, percent_bp, created_at, updated_at) "
            "VALUES ('d-2', 'customer', 'c-1', 0, 't', 't')",
            false},
        ConstraintCase{"CustomerRuleWithoutCustomer",
                       "INSERT INTO counter_discounts (id, scope, percent_bp, created_at, updated_at) "
                       "VALUES ('d-2', 'customer', 100, 't', 't')",
                       false},
        ConstraintCase{
            "ShopWideRuleWithCustomer",
            "DELETE FROM counter_discounts WHERE id = 'd-all'; "
            "INSERT INTO counter_discounts (id, scope, customer_id, percent_bp, created_at, updated_at) "
            "VALUES ('d-2', 'all', 'c-1', 100, 't', 't')",
            false},
        ConstraintCase{"DiscountOfAHundredPercent",
                       "UPDATE counter_discounts SET percent_bp = 10000 WHERE id = 'd-all'", true},
        ConstraintCase{"DiscountAboveAHundredPercent",
                       "UPDATE counter_discounts SET percent_bp = 10001 WHERE id = 'd-all'", false},
        ConstraintCase{"NegativeDiscount", "UPDATE counter_discounts SET percent_bp = -1 WHERE id = 'd-all'",
                       false},
        ConstraintCase{"ConfiguredRateWithoutPrice", CUSTOM_GARMENT RATE "NULL, 1, 't')", false},
        ConstraintCase{"RateOfZeroPaise", CUSTOM_GARMENT RATE "0, 1, 't')", true},
        ConstraintCase{"NegativeRate", CUSTOM_GARMENT RATE "-1, 0, 't')", false},
        ConstraintCase{"RateOfUnknownGarment", RATE "100, 1, 't')", false},
        ConstraintCase{"GarmentBilledPerKilogram",
                       "INSERT INTO garments (id, garment_key, name_en, category, image_key, billing_unit) "
                       "VALUES ('g-x', 'x', 'X', 'custom', 'x', 'kg')",
                       false},
        ConstraintCase{"GarmentWithTheSameKey",
                       "INSERT INTO garments (id, garment_key, name_en, category, image_key, billing_unit) "
                       "VALUES ('g-x', 'shirt', 'X', 'custom', 'x', 'piece')",
                       false},
        ConstraintCase{"SkippedBillThatIsPending", PRINT_JOB "'bill', 'pending', '{}', 't', 't', NULL, 1)",
                       true},
        ConstraintCase{"SkippedTags", PRINT_JOB "'tags', 'pending', '{}', 't', 't', NULL, 1)", false},
        ConstraintCase{"SkippedBillThatWasSubmitted",
                       PRINT_JOB "'bill', 'submitted', '{}', 't', 't', NULL, 1)", false},
        ConstraintCase{"SkippedReprint", PRINT_JOB "'bill', 'pending', '{}', 't', 't', 'pj-1', 1)", false},
        ConstraintCase{"SkippedOfTwo", PRINT_JOB "'bill', 'pending', '{}', 't', 't', NULL, 2)", false},
        ConstraintCase{"SkippedBillLeavingPending",
                       "UPDATE print_jobs SET skipped = 1 WHERE id = 'pj-1'; "
                       "UPDATE print_jobs SET state = 'submitting' WHERE id = 'pj-1'",
                       false},
        ConstraintCase{"SkippedClearedWithTheStateChange",
                       "UPDATE print_jobs SET skipped = 1 WHERE id = 'pj-1'; "
                       "UPDATE print_jobs SET state = 'submitting', skipped = 0 WHERE id = 'pj-1'",
                       true},
        ConstraintCase{"PieceMatchedTwiceAtPacking",
                       "INSERT INTO piece_matches VALUES ('pm-2', 'o-1', 'pc-1', 'packing', 'u-1', 't')",
                       false},
        ConstraintCase{"PieceMatchedAtCollectionToo",
                       "INSERT INTO piece_matches VALUES ('pm-2', 'o-1', 'pc-1', 'collection', 'u-1', 't')",
                       true},
        ConstraintCase{"PieceAtPositionZero",
                       "INSERT INTO order_pieces (id, short_id, order_id, order_item_id, garment_snapshot, "
                       "service_snapshot, position, total, created_at) "
                       "VALUES ('pc-2', 'A2', 'o-1', 'oi-1', 'Shirt', 'Iron', 0, 1, 't')",
                       false},
        ConstraintCase{"TwoPiecesAtOnePosition",
                       "INSERT INTO order_pieces (id, short_id, order_id, order_item_id, garment_snapshot, "
                       "service_snapshot, position, total, created_at) "
                       "VALUES ('pc-2', 'A2', 'o-1', 'oi-1', 'Shirt', 'Iron', 1, 1, 't')",
                       false},
        ConstraintCase{"PieceTaggedTwice", "UPDATE order_pieces SET tagged = 2", false},
        ConstraintCase{
            "TwoOrdersWithoutSubmissionKey",
            ORDER_COLUMNS
            ") VALUES ('o-2', 'LA-2', 'A', '1', 'piece', 't', 'u-1', 't', 't', 'd'); " ORDER_COLUMNS
            ") VALUES ('o-3', 'LA-3', 'A', '1', 'piece', 't', 'u-1', 't', 't', 'd')",
            true},
        ConstraintCase{"TwoOrdersWithOneSubmissionKey",
                       ORDER_COLUMNS
                       ", idempotency_key) VALUES ('o-2', 'LA-2', 'A', '1', 'piece', 't', 'u-1', 't', "
                       "'t', 'd', 'k-1')",
                       false},
        ConstraintCase{"OrderInUnknownStage", "UPDATE orders SET status = 'lost'", false},
        ConstraintCase{"OverpaidOrder", "UPDATE orders SET payment_status = 'overpaid'", true},
        ConstraintCase{"ServiceKeyOf60Characters",
                       SERVICE "'abcdefghijklmnopqrstuvwxyz0123456789_-abcdefghijklmnopqrstuv', 'X')", true},
        ConstraintCase{"ServiceKeyOf61Characters",
                       SERVICE "'abcdefghijklmnopqrstuvwxyz0123456789_-abcdefghijklmnopqrstuvw', 'X')",
                       false},
        ConstraintCase{"EmptyServiceKey", SERVICE "'', 'X')", false},
        ConstraintCase{"ServiceKeyWithCapital", SERVICE "'Fold', 'X')", false},
        ConstraintCase{"ServiceKeyWithBlank", SERVICE "'fold it', 'X')", false},
        ConstraintCase{"ServiceKeyWithDot", SERVICE "'fold.it', 'X')", false},
        ConstraintCase{"ServiceKeyTakenAlready", SERVICE "'iron', 'X')", false},
        ConstraintCase{"LocalUserWhoIsStaff",
                       "INSERT INTO local_users VALUES ('u-2', 'B', 'h', 's', 'staff', 't', 't')", false},
        ConstraintCase{"AccountOfUnknownRole",
                       "INSERT INTO counter_accounts (id, full_name, pin_hash, pin_salt, role, created_at, "
                       "updated_at) VALUES ('u-2', 'B', 'h', 's', 'owner', 't', 't')",
                       false},
        ConstraintCase{"InactiveFlagOfTwo", "UPDATE counter_accounts SET active = 2", false},
        ConstraintCase{"CustomerOfUnknownType", "UPDATE customers SET customer_type = 'vip'", false},
        ConstraintCase{"PrinterForLabels", "INSERT INTO printer_profiles VALUES ('labels', 'P', 't', 'u-1')",
                       false},
        ConstraintCase{"GarmentStillOnTheRateCard", "DELETE FROM garments WHERE id = 'g-shirt'", false},
        ConstraintCase{"ServiceStillOnTheRateCard", "DELETE FROM service_methods WHERE id = 'svc-iron'",
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

#undef ORDER_COLUMNS
#undef PAYMENT
#undef RATE
#undef CUSTOM_GARMENT
#undef SERVICE
#undef PRINT_JOB

using DeletionChainTest = BaseRowsTest;

TEST_F(DeletionChainTest, DeletingACustomerKeepsTheOrdersAndDropsTheDiscountRule) {
  run(db(), "DELETE FROM customers WHERE id = 'c-1'");
  EXPECT_EQ(single(db(), "SELECT customer_id, customer_name, customer_phone FROM orders"),
            "NULL|Ravi|9876543210");
  EXPECT_THAT(rows(db(), "SELECT id FROM counter_discounts"), ElementsAre("d-all"));
}

TEST_F(DeletionChainTest, DeletingAnOrderDeletesEverythingThatHangsOnIt) {
  run(db(), R"sql(
    INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, updated_at,
                          origin_device_id)
      VALUES ('p-1', 'o-1', 10, 'cash', 't', 'u-1', 't', 't', 'd'), ('p-2', 'o-1', 10, 'upi', 't', 'u-1', 't', 't', 'd');
    INSERT INTO order_status_history VALUES ('h-1', 'o-1', NULL, 'received', 't', 'u-1', NULL);
    INSERT INTO counter_order_requests VALUES ('k-1', 'o-1', 'x', 't');
    INSERT INTO print_jobs (id, order_id, kind, state, payload_json, created_at, updated_at, source_job_id)
      VALUES ('pj-2', 'o-1', 'bill', 'pending', '{}', 't', 't', 'pj-1');
    INSERT INTO print_job_attempts VALUES ('pa-1', 'pj-1', 't', NULL, 'submitting', NULL, NULL);
    INSERT INTO counter_payment_requests VALUES ('r-1', 'o-1', 'p-1', 'x', 't');
    INSERT INTO counter_collection_requests VALUES ('r-2', 'o-1', 't');
    INSERT INTO counter_split_payment_requests VALUES ('r-3', 'o-1', 'p-1', 'p-2', 'x', 't');
    DELETE FROM orders WHERE id = 'o-1';
  )sql");
  for (const char* table :
       {"order_items", "payments", "order_status_history", "order_pieces", "piece_matches", "print_jobs",
        "print_job_attempts", "counter_order_requests", "counter_payment_requests",
        "counter_collection_requests", "counter_split_payment_requests"}) {
    EXPECT_EQ(single(db(), fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
  }
}

// ---- upgrading files of every older version ----

// Rows that the release of `version` could have written, so that the upgrade has data to keep or change.
void add_sample_rows(Connection& db, std::int64_t version) {
  run(db, R"sql(
    UPDATE app_settings SET value = 'Sai Laundry' WHERE key = 'shop_name';
    INSERT INTO local_users VALUES ('u-admin', 'Asha Admin', 'legacy-hash', 'legacy-salt', 'admin',
                                    '2025-12-01 09:00:00', '2025-12-02 09:00:00');
    INSERT INTO customers (id, customer_code, name, phone, created_at, updated_at, origin_device_id)
      VALUES ('c-1', 'C0001', 'Ravi', '9876543210', '2026-01-05 09:00:00', '2026-01-05 09:00:00', 'old-device');
    INSERT INTO orders (id, order_number, customer_id, customer_name, customer_phone, order_type, received_at,
                        subtotal, total_amount, created_by, created_at, updated_at, origin_device_id)
      VALUES ('o-1', 'LA-2026-00123', 'c-1', 'Ravi', '9876543210', 'piece', '2026-01-05T10:00:00.000Z', 100, 100,
              'u-admin', '2026-01-05T10:00:00.000Z', '2026-01-05T10:00:00.000Z', 'old-device');
    INSERT INTO order_items (id, order_id, item_name, service_name, service_type, quantity, rate, line_total,
                             created_at)
      VALUES ('oi-1', 'o-1', 'Shirt', 'Wash', 'piece', 2, 50, 100, '2026-01-05T10:00:00.000Z');
    INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, updated_at,
                          origin_device_id)
      VALUES ('p-advance', 'o-1', 40, 'cash', '2026-01-05T10:00:00.000Z', 'u-admin', 't', 't', 'old-device'),
             ('p-later', 'o-1', 60, 'upi', '2026-01-05T10:00:01.000Z', 'u-admin', 't', 't', 'old-device');
    INSERT INTO order_status_history VALUES ('h-1', 'o-1', NULL, 'received', 't', 'u-admin', NULL);
    INSERT INTO expenses (id, expense_date, category, amount, payment_method, created_by, created_at, updated_at,
                          origin_device_id)
      VALUES ('e-1', '2026-01-05', 'soap', 250.5, 'cash', 'u-admin', 't', 't', 'old-device');
    INSERT INTO inventory_items (id, name, current_quantity, unit, created_at, updated_at, origin_device_id)
      VALUES ('i-1', 'Detergent', 10, 'kg', 't', 't', 'old-device');
    INSERT INTO inventory_transactions VALUES ('it-1', 'i-1', -1.5, 'stock_out', NULL, 'u-admin', 't');
    INSERT INTO machines (id, name, machine_type, created_at, updated_at, origin_device_id)
      VALUES ('m-1', 'Washer', 'washer', 't', 't', 'old-device');
  )sql");
  if (version >= 2) {
    run(db, R"sql(
      INSERT INTO counter_accounts (id, full_name, pin_hash, pin_salt, role, created_at, updated_at)
        VALUES ('acc-1', 'Meena', 'h', 's', 'staff', 't', 't');
      INSERT INTO local_users VALUES ('acc-1', 'Meena', 'h', 's', 'admin', 't', 't');
      UPDATE order_items SET service_id = 'svc-wash', garment_id = 'g-shirt', service_method_id = 'svc-wash',
                             unit_price_minor = 5000, line_total_minor = 10000, rate_version = 1;
      UPDATE orders SET idempotency_key = 'key-1';
      INSERT INTO counter_order_requests VALUES ('key-1', 'o-1', 'hash', 't');
      INSERT INTO order_pieces (id, short_id, order_id, order_item_id, garment_id, service_id, garment_snapshot,
                                service_snapshot, position, total, created_at)
        VALUES ('pc-1', 'A1', 'o-1', 'oi-1', 'g-shirt', 'svc-wash', 'Shirt', 'Wash', 1, 2, 't'),
               ('pc-2', 'A2', 'o-1', 'oi-1', 'g-shirt', 'svc-wash', 'Shirt', 'Wash', 2, 2, 't');
      INSERT INTO piece_matches VALUES ('pm-1', 'o-1', 'pc-1', 'packing', 'acc-1', 't');
      INSERT INTO printer_profiles VALUES ('bill', 'Counter-Printer', 't', 'acc-1');
      INSERT INTO print_jobs (id, order_id, kind, state, payload_json, created_at, updated_at)
        VALUES ('pj-1', 'o-1', 'bill', 'submitted', '{}', 't', 't');
      INSERT INTO print_job_attempts VALUES ('pa-1', 'pj-1', 't', 't', 'submitted', '7', NULL);
      INSERT INTO counter_payment_requests VALUES ('req-1', 'o-1', 'p-later', 'hash', 't');
      INSERT INTO counter_collection_requests VALUES ('col-1', 'o-1', 't');
      INSERT INTO counter_discounts (id, scope, customer_id, percent_bp, created_at, updated_at)
        VALUES ('d-all', 'all', NULL, 500, 't', 't'), ('d-c1', 'customer', 'c-1', 1000, 't', 't');
      INSERT INTO counter_audit VALUES ('a-1', 'acc-1', 'create', 'order', 'o-1', '{}', 't');
    )sql");
  }
  if (version == 2) {
    // An administrator saved the starter price unchanged.
    run(db,
        "UPDATE garment_service_rates SET updated_by = 'acc-1' "
        "WHERE garment_id = 'g-tshirt' AND service_id = 'svc-wash'");
  }
  if (version >= 2 && version <= 5) {
    run(db, R"sql(
      UPDATE garment_service_rates SET price_minor = 9999, configured = 1, available = 1, version = version + 1,
                                       updated_by = 'acc-1'
        WHERE garment_id = 'g-saree' AND service_id = 'svc-wash';
      INSERT INTO garments (id, garment_key, name_en, category, image_key, billing_unit, sort_order)
        VALUES ('g-custom', 'rug', 'Rug', 'custom', 'footmat', 'piece', 500);
      UPDATE garments SET name_en = 'My Shirt' WHERE id = 'g-shirt';
      UPDATE garments SET active = 0 WHERE id = 'g-saree';
    )sql");
  }
  if (version >= 2 && version <= 8) {
    run(db, "UPDATE service_methods SET name = 'Dry Clean Premium', active = 0 WHERE id = 'svc-dry-clean'");
  }
  if (version >= 4) {
    run(db, R"sql(
      UPDATE payments SET kind = 'advance' WHERE id = 'p-advance';
      INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, updated_at,
                            origin_device_id, kind)
        VALUES ('p-same', 'o-1', 5, 'card', '2026-01-05T10:00:00.000Z', 'acc-1', 't', 't', 'old-device',
                'settlement');
      UPDATE order_pieces SET tagged = 0 WHERE id = 'pc-2';
      INSERT INTO order_day_sequences VALUES ('20260105', 2);
    )sql");
  }
  if (version >= 5) {
    run(db, "UPDATE orders SET trashed_at = '2026-01-06T08:00:00+00:00', trashed_by = 'acc-1'");
  }
  if (version >= 6 && version <= 7) {
    // An administrator stopped offering the small footmat's wash before "Wash only" existed.
    run(db,
        "UPDATE garment_service_rates SET available = 0, version = version + 1, updated_by = 'acc-1' "
        "WHERE garment_id = 'g-footmat-small' AND service_id = 'svc-wash'");
  }
  if (version >= 6 && version <= 10) {
    run(db, R"sql(
      UPDATE garments SET image_key = 'saree-silk' WHERE id = 'g-heavy-saree';
      UPDATE garments SET name_en = 'Shirts' WHERE id = 'g-shirt';
    )sql");
  }
  if (version >= 7) {
    run(db,
        "UPDATE orders SET trash_requested_at = 't', trash_requested_by = 'acc-1', "
        "trash_request_reason = 'duplicate'");
  }
  if (version >= 9) {
    run(db, R"sql(
      INSERT INTO service_methods (id, service_key, name, sort_order) VALUES ('svc-fold', 'fold', 'Fold', 6);
      INSERT INTO services (id, name, created_at, updated_at, origin_device_id)
        VALUES ('svc-fold', 'Fold', 't', 't', 'counter');
    )sql");
  }
  if (version >= 10) {
    run(db, R"sql(
      INSERT INTO payments (id, order_id, amount, method, recorded_at, recorded_by, created_at, updated_at,
                            origin_device_id)
        VALUES ('p-cash', 'o-1', 1, 'cash', 't2', 'acc-1', 't', 't', 'old-device'),
               ('p-upi', 'o-1', 2, 'upi', 't2', 'acc-1', 't', 't', 'old-device');
      INSERT INTO counter_split_payment_requests VALUES ('split-1', 'o-1', 'p-cash', 'p-upi', 'hash', 't');
    )sql");
  }
}

// What an upgrade from the versions `from` to `to` must leave: the rows of `sql`, in order.
struct Expectation {
  std::int64_t from;
  std::int64_t to;
  const char* sql;
  std::vector<std::string> rows;
};

const std::vector<Expectation> kUpgradeExpectations = {
    {1, 11, "SELECT key, value FROM app_settings WHERE key = 'shop_name'", {"shop_name|Sai Laundry"}},
    {1,
     11,
     "SELECT id, customer_code, name, phone, origin_device_id FROM customers",
     {"c-1|C0001|Ravi|9876543210|old-device"}},
    {1,
     11,
     "SELECT id, order_number, customer_id, received_at, subtotal, total_amount, created_by FROM orders",
     {"o-1|LA-2026-00123|c-1|2026-01-05T10:00:00.000Z|100|100|u-admin"}},
    {1,
     11,
     "SELECT id, full_name, pin_hash, pin_salt, role FROM local_users WHERE id = 'u-admin'",
     {"u-admin|Asha Admin|legacy-hash|legacy-salt|admin"}},
    {1, 11, "SELECT id, amount, payment_method FROM expenses", {"e-1|250.5|cash"}},
    {1,
     11,
     "SELECT inventory_item_id, change_quantity, transaction_type FROM inventory_transactions",
     {"i-1|-1.5|stock_out"}},
    {1, 11, "SELECT id, name FROM machines", {"m-1|Washer"}},
    {1, 11, "SELECT id, new_status FROM order_status_history", {"h-1|received"}},
    // The first design's administrators become counter accounts; later files keep the accounts they have.
    {1,
     1,
     "SELECT id, full_name, pin_hash, pin_salt, role, active, created_at, updated_at, failed_attempts, "
     "locked_until "
     "FROM counter_accounts",
     {"u-admin|Asha Admin|legacy-hash|legacy-salt|admin|1|2025-12-01 09:00:00|2025-12-02 09:00:00|0|NULL"}},
    {2, 11, "SELECT id, role FROM counter_accounts", {"acc-1|staff"}},
    // Advances are found among the payments of files from before step 4, and only there.
    {1, 3, "SELECT id, kind FROM payments ORDER BY id", {"p-advance|advance", "p-later|settlement"}},
    {4,
     9,
     "SELECT id, kind FROM payments ORDER BY id",
     {"p-advance|advance", "p-later|settlement", "p-same|settlement"}},
    {10,
     11,
     "SELECT id, kind FROM payments ORDER BY id",
     {"p-advance|advance", "p-cash|settlement", "p-later|settlement", "p-same|settlement",
      "p-upi|settlement"}},
    {4, 11, "SELECT day, next_number FROM order_day_sequences", {"20260105|2"}},
    // Order lines and pieces keep the services they were billed with through both rebuilds.
    {1,
     1,
     "SELECT service_id, garment_id, service_method_id, unit_price_minor FROM order_items",
     {"NULL|NULL|NULL|NULL"}},
    {2,
     11,
     "SELECT service_id, garment_id, service_method_id, unit_price_minor FROM order_items",
     {"svc-wash|g-shirt|svc-wash|5000"}},
    {2,
     3,
     "SELECT id, service_id, garment_id, tagged FROM order_pieces ORDER BY id",
     {"pc-1|svc-wash|g-shirt|1", "pc-2|svc-wash|g-shirt|1"}},
    {4,
     11,
     "SELECT id, service_id, garment_id, tagged FROM order_pieces ORDER BY id",
     {"pc-1|svc-wash|g-shirt|1", "pc-2|svc-wash|g-shirt|0"}},
    {2, 11, "SELECT piece_id, stage, matched_by FROM piece_matches", {"pc-1|packing|acc-1"}},
    {2, 11, "SELECT idempotency_key, order_id FROM counter_order_requests", {"key-1|o-1"}},
    {2, 11, "SELECT id, kind, state, skipped FROM print_jobs", {"pj-1|bill|submitted|0"}},
    {2, 11, "SELECT print_job_id, state FROM print_job_attempts", {"pj-1|submitted"}},
    {2, 11, "SELECT request_id, payment_id FROM counter_payment_requests", {"req-1|p-later"}},
    {2,
     11,
     "SELECT scope, customer_id, percent_bp FROM counter_discounts ORDER BY id",
     {"all|NULL|500", "customer|c-1|1000"}},
    {2, 11, "SELECT actor_id, action FROM counter_audit", {"acc-1|create"}},
    {2, 11, "SELECT kind, printer_id FROM printer_profiles", {"bill|Counter-Printer"}},
    {1,
     4,
     "SELECT trashed_at, trashed_by, trash_requested_at, trash_request_reason FROM orders",
     {"NULL|NULL|NULL|NULL"}},
    {5,
     6,
     "SELECT trashed_at, trashed_by, trash_requested_at, trash_request_reason FROM orders",
     {"2026-01-06T08:00:00+00:00|acc-1|NULL|NULL"}},
    {7,
     11,
     "SELECT trashed_at, trashed_by, trash_requested_by, trash_request_reason FROM orders",
     {"2026-01-06T08:00:00+00:00|acc-1|acc-1|duplicate"}},
    {10,
     11,
     "SELECT request_id, cash_payment_id, upi_payment_id FROM counter_split_payment_requests",
     {"split-1|p-cash|p-upi"}},
    // A saved rate survives the default card, even at the starter price ...
    {1,
     1,
     "SELECT price_minor, version, updated_by FROM garment_service_rates "
     "WHERE garment_id = 'g-tshirt' AND service_id = 'svc-wash'",
     {"5000|2|NULL"}},
    {2,
     2,
     "SELECT price_minor, version, updated_by FROM garment_service_rates "
     "WHERE garment_id = 'g-tshirt' AND service_id = 'svc-wash'",
     {"1200|1|acc-1"}},
    // ... but the simplified card overwrites every cell of its nineteen items, saved or not.
    {2,
     2,
     "SELECT price_minor, configured, available, version, updated_by FROM garment_service_rates "
     "WHERE garment_id = 'g-saree' AND service_id = 'svc-wash'",
     {"NULL|0|0|3|acc-1"}},
    {3,
     5,
     "SELECT price_minor, configured, available, version, updated_by FROM garment_service_rates "
     "WHERE garment_id = 'g-saree' AND service_id = 'svc-wash'",
     {"NULL|0|0|4|acc-1"}},
    {6,
     11,
     "SELECT price_minor, configured, available, version, updated_by FROM garment_service_rates "
     "WHERE garment_id = 'g-saree' AND service_id = 'svc-wash'",
     {"NULL|0|0|3|NULL"}},
    // The simplified card's garments are switched on, with its names; one an administrator added stays.
    {2,
     5,
     "SELECT id, name_en, active, sort_order FROM garments WHERE id IN ('g-custom', 'g-saree', 'g-shirt') "
     "ORDER BY id",
     {"g-custom|Rug|1|500", "g-saree|Saree|1|20", "g-shirt|Shirt / T-shirt|1|10"}},
    {2,
     5,
     "SELECT service_id, price_minor, configured, available FROM garment_service_rates "
     "WHERE garment_id = 'g-custom' ORDER BY service_id",
     {"svc-dry-clean|NULL|0|0", "svc-iron|NULL|0|0", "svc-wash|NULL|0|0", "svc-wash-iron|NULL|0|0",
      "svc-wash-only|NULL|0|0"}},
    // "Wash only" takes the wash price only where the wash was configured and offered.
    {1,
     5,
     "SELECT service_id, price_minor, configured, available, version FROM garment_service_rates "
     "WHERE garment_id = 'g-footmat-small' AND service_id IN ('svc-wash', 'svc-wash-only') ORDER BY "
     "service_id",
     {"svc-wash|NULL|0|0|3", "svc-wash-only|5000|1|1|2"}},
    {6,
     7,
     "SELECT service_id, price_minor, configured, available, version FROM garment_service_rates "
     "WHERE garment_id = 'g-footmat-small' AND service_id IN ('svc-wash', 'svc-wash-only') ORDER BY "
     "service_id",
     {"svc-wash|5000|1|0|3", "svc-wash-only|NULL|0|0|1"}},
    {1,
     11,
     "SELECT service_id, price_minor, configured, available, version FROM garment_service_rates "
     "WHERE garment_id = 'g-shoes' AND service_id IN ('svc-wash', 'svc-wash-only') ORDER BY service_id",
     {"svc-wash|NULL|0|0|2", "svc-wash-only|15000|1|1|2"}},
    // The service list after both rebuilds: names and switches that an administrator set survive.
    {1, 1, kServiceQuery.data(), kServices},
    {2,
     8,
     kServiceQuery.data(),
     {"svc-iron|iron|Iron|1|1", "svc-wash-only|wash_only|Wash only|1|2", "svc-wash|wash|Wash + Press|1|3",
      "svc-dry-clean|dry_clean|Dry Clean Premium|0|4", "svc-wash-iron|wash_iron|Starch|1|5"}},
    {9,
     11,
     kServiceQuery.data(),
     {"svc-iron|iron|Iron|1|1", "svc-wash-only|wash_only|Wash only|1|2", "svc-wash|wash|Wash + Press|1|3",
      "svc-dry-clean|dry_clean|Dry Clean|1|4", "svc-wash-iron|wash_iron|Starch|1|5",
      "svc-fold|fold|Fold|1|6"}},
    {1,
     8,
     "SELECT id, name FROM services ORDER BY id",
     {"svc-dry-clean|Dry Clean", "svc-iron|Iron", "svc-wash|Wash + Press", "svc-wash-iron|Starch",
      "svc-wash-only|Wash only"}},
    // New pictures and names replace only what was shipped.
    {1,
     5,
     "SELECT id, name_en, name_mr, image_key FROM garments WHERE id IN ('g-shirt', 'g-heavy-saree') ORDER BY "
     "id",
     {"g-heavy-saree|Heavy Saree|जड साडी|heavy-saree", "g-shirt|Shirt / T-shirt|शर्ट / टी-शर्ट|shirt-only"}},
    {6,
     10,
     "SELECT id, name_en, name_mr, image_key FROM garments WHERE id IN ('g-shirt', 'g-heavy-saree') ORDER BY "
     "id",
     {"g-heavy-saree|Heavy Saree|जड साडी|saree-silk", "g-shirt|Shirts|शर्ट / टी-शर्ट|shirt-only"}},
};

class UpgradeTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "laundry.db";
};

TEST_P(UpgradeTest, KeepsOrChangesTheRowsAsEachStepSays) {
  const std::int64_t version = GetParam();
  ASSERT_TRUE(make_database_at_version(path_, version));
  std::string device_id;
  {
    auto db = open_database(path_);
    ASSERT_TRUE(db);
    add_sample_rows(*db, version);
    device_id = single(*db, "SELECT value FROM app_settings WHERE key = 'device_id'");
  }

  auto pool = migration_pool(path_);
  ASSERT_TRUE(pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();

  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    Connection& db = lease->connection();
    EXPECT_EQ(single(db, "PRAGMA user_version"), "12");
    EXPECT_EQ(single(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(
        single(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"),
        "31");
    EXPECT_THAT(rows(db, kNamedIndexQuery), UnorderedElementsAreArray(kNamedIndexes));
    EXPECT_THAT(rows(db, "PRAGMA foreign_key_check"), IsEmpty());
    EXPECT_EQ(single(db, "SELECT value FROM app_settings WHERE key = 'device_id'"), device_id);
    for (const auto& expectation : kUpgradeExpectations) {
      if (version < expectation.from || version > expectation.to) continue;
      EXPECT_THAT(rows(db, expectation.sql), ElementsAreArray(expectation.rows)) << expectation.sql;
    }
  }
  pool->close();
  auto valid = validate_database(path_);
  EXPECT_TRUE(valid) << valid.error();
}

// Without rows of its own, a file of any version ends with exactly the catalogue of a new file.
TEST_P(UpgradeTest, OfAnUntouchedFileGivesTheCatalogueOfANewFile) {
  auto pool = pool_at_version(path_, GetParam());
  ASSERT_TRUE(pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();
  auto lease = pool->acquire();
  ASSERT_TRUE(lease);
  Connection& db = lease->connection();
  EXPECT_THAT(rows(db, "SELECT key, value FROM app_settings WHERE key <> 'device_id'"),
              UnorderedElementsAreArray(kSettings));
  EXPECT_THAT(rows(db, kLegacyServiceQuery), UnorderedElementsAreArray(kLegacyServices));
  EXPECT_THAT(rows(db, kServiceQuery), ElementsAreArray(kServices));
  EXPECT_THAT(rows(db, kGarmentQuery), UnorderedElementsAreArray(kGarments));
  EXPECT_THAT(rows(db, kRateCellQuery), UnorderedElementsAreArray(expected_rate_cells()));
}

INSTANTIATE_TEST_SUITE_P(FromVersion, UpgradeTest, ::testing::Range<std::int64_t>(1, 12),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

TEST(UpgradeFirstDesignTest, AFileWithoutVersionRunsSteps2To12) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 1));
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    add_sample_rows(*db, 1);
    run(*db, "PRAGMA user_version = 0");
  }
  auto pool = migration_pool(path);
  StatementTrace trace(*pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(trace.index_of("CREATE TABLE IF NOT EXISTS app_meta"), -1);
  EXPECT_NE(trace.index_of("CREATE TABLE counter_accounts"), -1);
  auto lease = pool->acquire();
  EXPECT_EQ(single(lease->connection(), "PRAGMA user_version"), "12");
  EXPECT_THAT(rows(lease->connection(), "SELECT id, role FROM counter_accounts"),
              ElementsAre("u-admin|admin"));
}

TEST(UpgradeFromNothingTest, AFileWithOnlySqliteTablesGetsEveryStep) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  {
    auto db = Connection::open(path, OpenOptions{});
    ASSERT_TRUE(db);
    run(*db,
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO t DEFAULT VALUES; DROP TABLE t; "
        "PRAGMA user_version = 7;");
  }
  auto pool = migration_pool(path);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();
  auto lease = pool->acquire();
  EXPECT_EQ(single(lease->connection(), "PRAGMA user_version"), "12");
  EXPECT_THAT(rows(lease->connection(), kGarmentQuery), UnorderedElementsAreArray(kGarments));
  lease->release();
  pool->close();
  auto valid = validate_database(path);
  EXPECT_TRUE(valid) << valid.error();
}

// ---- the routine's own steps ----

TEST(MigrationStepsTest, AreTheTwelveStepsInOrder) {
  const auto steps = migration_steps();
  ASSERT_EQ(steps.size(), 12u);
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i].version, static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(steps.back().version, kLatestSchemaVersion);
  std::vector<std::string_view> descriptions;
  for (const auto& step : steps) descriptions.push_back(step.description);
  EXPECT_THAT(descriptions, ElementsAre("v1 local database", "v2 counter", "v3 default rate card",
                                        "v4 advance payments, daily bills and tags", "v5 order trash",
                                        "v6 simplified rate card", "v7 trash requests",
                                        "v8 wash only and wash + press", "v9 custom services",
                                        "v10 split payments", "v11 catalogue pictures", "v12 print choices"));
}

struct RerunCase {
  std::int64_t step;
  const char* what;  // the query whose rows a second run must not change
};

class StepRerunTest : public ::testing::TestWithParam<RerunCase> {};

TEST_P(StepRerunTest, ChangesNothingOnItsOwnResult) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, GetParam().step));
  auto db = open_database(path);
  ASSERT_TRUE(db);
  const auto before = rows(*db, GetParam().what);
  run(*db, "PRAGMA foreign_keys = OFF");
  run(*db, migration_steps()[static_cast<std::size_t>(GetParam().step - 1)].sql);
  EXPECT_EQ(rows(*db, GetParam().what), before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepRerunTest,
    ::testing::Values(RerunCase{3, "SELECT * FROM garment_service_rates ORDER BY garment_id, service_id"},
                      RerunCase{3, "SELECT * FROM garments ORDER BY id"},
                      RerunCase{6,
                                "SELECT garment_id, service_id, price_minor, configured, available, version "
                                "FROM garment_service_rates ORDER BY garment_id, service_id"},
                      RerunCase{6, "SELECT * FROM garments ORDER BY id"},
                      RerunCase{11, "SELECT * FROM garments ORDER BY id"},
                      RerunCase{11, "SELECT * FROM garment_service_rates ORDER BY garment_id, service_id"}),
    [](const auto& info) {
      return "Step" + std::to_string(info.param.step) + "Query" + std::to_string(info.index);
    });

struct DetectCase {
  const char* name;
  std::int64_t built_to;  // steps replayed (0: none)
  const char* extra_sql;
  std::int64_t user_version;
  std::int64_t applied;
};

class DetectAppliedVersionTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectAppliedVersionTest, DerivesTheVersionFromTheTablesWhereNoneIsKept) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, GetParam().built_to));
  auto db = open_database(path);
  ASSERT_TRUE(db);
  run(*db, GetParam().extra_sql);
  auto applied = detect_applied_version(*db, GetParam().user_version);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, GetParam().applied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectAppliedVersionTest,
    ::testing::Values(
        DetectCase{"EmptyFile", 0, "", 0, 0}, DetectCase{"EmptyFileClaimingVersion5", 0, "", 5, 0},
        DetectCase{"OnlySqliteTables", 0,
                   "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO t DEFAULT VALUES; "
                   "DROP TABLE t;",
                   7, 0},
        DetectCase{"FirstDesignWithoutVersion", 1, "", 0, 1},
        DetectCase{"FirstDesignWithVersion1", 1, "", 1, 1}, DetectCase{"CounterWithoutVersion", 2, "", 0, 2},
        DetectCase{"CounterClaimingVersion1", 2, "", 1, 2},
        DetectCase{"CounterAccountsInOtherCaseDoNotCount", 1, "CREATE TABLE COUNTER_ACCOUNTS (id TEXT)", 0,
                   1},
        DetectCase{"Version2", 2, "", 2, 2}, DetectCase{"Version7", 7, "", 7, 7},
        DetectCase{"VersionIsTrustedFrom2On", 1, "", 9, 9}, DetectCase{"Version12", 12, "", 12, 12},
        DetectCase{"NegativeVersionLooksAtTheTables", 2, "", -1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableExistsTest, FindsTablesByTheirExactName) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 2));
  auto db = open_database(path);
  ASSERT_TRUE(db);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"counter_accounts", true},     {"orders", true},
      {"COUNTER_ACCOUNTS", false},    {"idx_orders_status", false},
      {"order_day_sequences", false}, {"x' OR '1'='1", false},
  };
  for (const auto& [name, exists] : cases) {
    auto found = table_exists(*db, name);
    ASSERT_TRUE(found) << name << ": " << found.error();
    EXPECT_EQ(*found, exists) << name;
  }
}

TEST(SetForeignKeysTest, SwitchesTheConnectionsEnforcement) {
  auto db = Connection::open_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(set_foreign_keys(*db, false));
  EXPECT_EQ(single(*db, "PRAGMA foreign_keys"), "0");
  ASSERT_TRUE(set_foreign_keys(*db, true));
  EXPECT_EQ(single(*db, "PRAGMA foreign_keys"), "1");
}

// ---- what the routine runs, and what it leaves alone ----

TEST(InitializeSchemaTest, ACurrentFileBeginsNoTransaction) {
  TempDir dir;
  auto pool = pool_at_version(dir / "laundry.db", 12);
  ASSERT_TRUE(pool);
  StatementTrace trace(*pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(trace.starting_with("BEGIN"), IsEmpty());
  EXPECT_THAT(trace.starting_with("PRAGMA foreign_keys"), IsEmpty());
  EXPECT_THAT(trace.starting_with("PRAGMA user_version ="), IsEmpty());
  EXPECT_EQ(foreign_keys_setting(*pool), 1);
}

struct ForeignKeySwitchCase {
  std::int64_t version;
  bool switched_off;
};

class ForeignKeySwitchTest : public ::testing::TestWithParam<ForeignKeySwitchCase> {};

TEST_P(ForeignKeySwitchTest, IsThrownOutsideTheTransactionOnlyWhileARebuildIsPending) {
  TempDir dir;
  auto pool = pool_at_version(dir / "laundry.db", GetParam().version);
  ASSERT_TRUE(pool);
  StatementTrace trace(*pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();

  const int begin = trace.index_of("BEGIN IMMEDIATE");
  const int commit = trace.index_of("COMMIT");
  ASSERT_NE(begin, -1);
  ASSERT_GT(commit, begin);
  EXPECT_THAT(trace.starting_with("PRAGMA user_version ="), ElementsAre("PRAGMA user_version = 12"));
  if (GetParam().switched_off) {
    const int off = trace.index_of("PRAGMA foreign_keys = OFF");
    ASSERT_NE(off, -1);
    EXPECT_LT(off, begin);
    // The lines of steps 1, 8 and 9 run inside the transaction too (to no effect), then the switch back on.
    const std::int64_t version = GetParam().version;
    const std::size_t on_lines = (version < 1 ? 1 : 0) + (version < 8 ? 1 : 0) + (version < 9 ? 1 : 0) + 1;
    EXPECT_EQ(trace.starting_with("PRAGMA foreign_keys = ON").size(), on_lines);
    EXPECT_GT(trace.index_of("PRAGMA foreign_keys = ON"), begin);
  } else {
    EXPECT_THAT(trace.starting_with("PRAGMA foreign_keys"), IsEmpty());
  }
  EXPECT_EQ(foreign_keys_setting(*pool), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, ForeignKeySwitchTest,
                         ::testing::Values(ForeignKeySwitchCase{0, true}, ForeignKeySwitchCase{5, true},
                                           ForeignKeySwitchCase{8, true}, ForeignKeySwitchCase{9, false},
                                           ForeignKeySwitchCase{11, false}),
                         [](const auto& info) { return "V" + std::to_string(info.param.version); });

TEST(InitializeSchemaTest, ANewFileRunsEveryStepAndChecksOnlyIntegrityFirst) {
  TempDir dir;
  auto pool = migration_pool(dir / "laundry.db");
  StatementTrace trace(*pool);
  auto result = initialize_schema(*pool, false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(trace.index_of("CREATE TABLE IF NOT EXISTS app_meta"), -1);
  const int begin = trace.index_of("BEGIN IMMEDIATE");
  const int integrity = trace.index_of("PRAGMA integrity_check");
  ASSERT_NE(integrity, -1);
  EXPECT_LT(integrity, begin);
  EXPECT_EQ(foreign_keys_setting(*pool), 1);
}

TEST(InitializeSchemaTest, RefusesTooNewAndNegativeVersionsAndChangesNothing) {
  for (const std::int64_t version :
       {std::int64_t{13}, std::int64_t{-1}, std::int64_t{2147483647}, std::int64_t{-2147483648}}) {
    TempDir dir;
    const auto path = dir / "laundry.db";
    ASSERT_TRUE(make_database_at_version(path, 12));
    {
      auto db = open_database(path);
      ASSERT_TRUE(db);
      run(*db, fmt::format("PRAGMA user_version = {}; DELETE FROM app_settings WHERE key = 'device_id';",
                           version));
    }
    const std::string before = read_file(path);
    auto pool = migration_pool(path);
    auto result = initialize_schema(*pool, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        fmt::format("The local database uses unsupported schema version {}. This app supports versions up to "
                    "12; install the latest version of the app.",
                    version));
    pool->close();
    EXPECT_EQ(read_file(path), before) << version;
  }
}

TEST(InitializeSchemaTest, AFailingStepLeavesTheFileAtItsOldVersionWithForeignKeysOnAgain) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  // A trigger private to the migration's connection makes the first garment change of step 6 fail.
  auto pool = pool_at_version(path, 5,
                              "CREATE TEMP TRIGGER refuse_garment_changes BEFORE UPDATE ON main.garments "
                              "BEGIN SELECT RAISE(ABORT, 'garments are locked'); END;");
  ASSERT_TRUE(pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The v6 simplified rate card migration failed: garments are locked");
  EXPECT_EQ(foreign_keys_setting(*pool), 1);
  {
    auto lease = pool->acquire();
    EXPECT_TRUE(lease->connection().autocommit());
  }
  pool->close();

  auto db = open_database(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(single(*db, "PRAGMA user_version"), "5");
  EXPECT_EQ(single(*db, "SELECT name FROM service_methods WHERE id = 'svc-wash-iron'"), "Wash + Iron");
  EXPECT_EQ(single(*db, "SELECT COUNT(*) FROM garments"), "21");
  EXPECT_THAT(rows(*db, "SELECT name FROM pragma_table_info('orders') WHERE name LIKE 'trash_request%'"),
              IsEmpty());
  auto valid = validate_database(path);
  EXPECT_TRUE(valid) << valid.error();
}

TEST(InitializeSchemaTest, AFileLockedByAnotherWriterIsNotMigrated) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 10));
  auto other = open_database(path);
  ASSERT_TRUE(other);
  run(*other, "BEGIN IMMEDIATE");

  OpenOptions options;
  options.busy_timeout = std::chrono::milliseconds(0);
  auto pool = ConnectionPool::open(path, options, PoolOptions{});
  ASSERT_TRUE(pool);
  auto result = initialize_schema(**pool, true);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Could not begin the schema migration: "));
  EXPECT_THAT(result.error(), HasSubstr("locked"));
  EXPECT_EQ(foreign_keys_setting(**pool), 1);

  run(*other, "ROLLBACK");
  EXPECT_EQ(single(*other, "PRAGMA user_version"), "10");
}

TEST(InitializeSchemaTest, AFileThatFailsItsChecksIsLeftUntouched) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 5));
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    run(*db, "CREATE INDEX idx_extra ON garments (name_en)");
  }
  const std::string before = read_file(path);
  auto pool = migration_pool(path);
  auto result = initialize_schema(*pool, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The local database contains unsupported schema object index:idx_extra.");
  pool->close();
  EXPECT_EQ(read_file(path), before);
}

TEST(InitializeSchemaTest, WithoutAConnectionChangesNothing) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 5));
  const std::string before = read_file(path);
  auto pool = migration_pool(path);
  pool->close();
  auto result = initialize_schema(*pool, true);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Could not inspect the local database: "));
  EXPECT_EQ(read_file(path), before);
}

TEST(InitializeSchemaTest, AMigratedFileThatFailsItsCheckKeepsTheCommittedUpgrade) {
  TempDir dir;
  // While foreign keys are off, a trigger private to the connection leaves a line without its order behind.
  auto pool = pool_at_version(
      dir / "laundry.db", 5,
      "CREATE TEMP TRIGGER stray_line AFTER INSERT ON main.garments WHEN NEW.id = 'g-work' BEGIN "
      "INSERT INTO order_items (id, order_id, item_name, service_name, service_type, created_at) "
      "VALUES ('stray', 'no-such-order', 'x', 'x', 'piece', 't'); END;");
  ASSERT_TRUE(pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The database contains 1 foreign-key violation(s).");
  EXPECT_EQ(foreign_keys_setting(*pool), 1);
  auto lease = pool->acquire();
  EXPECT_EQ(single(lease->connection(), "PRAGMA user_version"), "12");
}

struct DeviceIdFailureCase {
  const char* name;
  const char* before;  // statements on the migration's connection before the start
  const char* sentence_start;
};

class DeviceIdFailureTest : public ::testing::TestWithParam<DeviceIdFailureCase> {};

TEST_P(DeviceIdFailureTest, IsReportedAfterTheMigration) {
  TempDir dir;
  auto pool = pool_at_version(dir / "laundry.db", 12, GetParam().before);
  ASSERT_TRUE(pool);
  auto result = initialize_schema(*pool, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(GetParam().sentence_start) + "settings are locked");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceIdFailureTest,
    ::testing::Values(DeviceIdFailureCase{"Insert",
                                          "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.app_settings "
                                          "BEGIN SELECT RAISE(ABORT, 'settings are locked'); END;",
                                          "Could not initialize the device identifier: "},
                      DeviceIdFailureCase{"Repair",
                                          "UPDATE app_settings SET value = ' ' WHERE key = 'device_id'; "
                                          "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.app_settings "
                                          "BEGIN SELECT RAISE(ABORT, 'settings are locked'); END;",
                                          "Could not repair the device identifier: "}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeviceIdCase {
  const char* name;
  const char* change;  // what happened to the identifier before the start
  bool kept;
};

class DeviceIdTest : public ::testing::TestWithParam<DeviceIdCase> {};

TEST_P(DeviceIdTest, IsMadeWhereMissingOrBlankAndNeverChangedOtherwise) {
  TempDir dir;
  const auto path = dir / "laundry.db";
  ASSERT_TRUE(make_database_at_version(path, 12));
  std::vector<std::string> before;
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    run(*db, GetParam().change);
    before = rows(*db, "SELECT value FROM app_settings WHERE key = 'device_id'");
  }
  auto pool = migration_pool(path);
  auto result = initialize_schema(*pool, true);
  ASSERT_TRUE(result) << result.error();
  auto lease = pool->acquire();
  const auto after = rows(lease->connection(), "SELECT value FROM app_settings WHERE key = 'device_id'");
  ASSERT_EQ(after.size(), 1u);
  if (GetParam().kept) {
    EXPECT_EQ(after, before);
  } else {
    EXPECT_TRUE(std::regex_match(after[0], kDeviceId)) << after[0];
    EXPECT_TRUE(std::regex_match(single(lease->connection(),
                                        "SELECT updated_at FROM app_settings WHERE key = "
                                        "'device_id'"),
                                 kSqliteTimestamp));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceIdTest,
    ::testing::Values(
        DeviceIdCase{"Present", "", true},
        DeviceIdCase{"Blanks", "UPDATE app_settings SET value = '   ' WHERE key = 'device_id'", false},
        DeviceIdCase{"Empty", "UPDATE app_settings SET value = '' WHERE key = 'device_id'", false},
        DeviceIdCase{"Deleted", "DELETE FROM app_settings WHERE key = 'device_id'", false},
        DeviceIdCase{"SetByHand", "UPDATE app_settings SET value = ' shop-1 ' WHERE key = 'device_id'",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wexlo::storage
