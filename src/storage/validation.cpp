// Validation of a database file before the system uses, publishes or swaps it in: the schema version, the
// tables, columns and foreign keys that the version must have, the schema contract, and SQLite's integrity
// and foreign-key checks. Only reads; the first problem found is the one sentence returned.
#include "storage/validation.h"

#include <fmt/format.h>

#include "storage/database_pools.h"
#include "storage/migrations.h"
#include "storage/schema_contract.h"

namespace wexlo::storage {
namespace {

// The tables of the first schema version, in the order in which it creates them, each with every column it
// declared. Columns that later versions added are required by the later lists, or only by the schema
// contract.
const std::vector<TableRequirement> kV1TableColumns = {
    {"app_meta", {"key", "value", "updated_at"}},
    {"local_users", {"id", "full_name", "pin_hash", "pin_salt", "role", "created_at", "updated_at"}},
    {"app_settings", {"key", "value", "updated_at"}},
    {"customers",
     {"id", "customer_code", "name", "phone", "alternate_phone", "address", "customer_type", "notes",
      "created_at", "updated_at", "version", "origin_device_id"}},
    {"services",
     {"id", "name", "description", "category", "price_per_piece", "price_per_kg", "active", "created_at",
      "updated_at", "version", "origin_device_id"}},
    {"order_sequences", {"year", "next_number"}},
    {"orders",
     {"id",
      "order_number",
      "customer_id",
      "customer_name",
      "customer_phone",
      "order_type",
      "received_at",
      "expected_ready_at",
      "status",
      "subtotal",
      "discount_type",
      "discount_value",
      "discount_amount",
      "total_amount",
      "payment_status",
      "special_instructions",
      "damage_notes",
      "internal_notes",
      "created_by",
      "created_at",
      "updated_at",
      "version",
      "origin_device_id"}},
    {"order_items",
     {"id", "order_id", "service_id", "item_name", "service_name", "service_type", "quantity", "weight_kg",
      "rate", "line_total", "created_at"}},
    {"payments",
     {"id", "order_id", "amount", "method", "reference_number", "notes", "recorded_at", "recorded_by",
      "voided_at", "voided_by", "void_reason", "created_at", "updated_at", "version", "origin_device_id"}},
    {"order_status_history",
     {"id", "order_id", "previous_status", "new_status", "changed_at", "changed_by", "notes"}},
    {"expenses",
     {"id", "expense_date", "category", "description", "amount", "payment_method", "notes", "created_by",
      "created_at", "updated_at", "version", "origin_device_id"}},
    {"inventory_items",
     {"id", "name", "current_quantity", "unit", "minimum_quantity", "purchase_cost", "notes", "created_at",
      "updated_at", "version", "origin_device_id"}},
    {"inventory_transactions",
     {"id", "inventory_item_id", "change_quantity", "transaction_type", "reason", "created_by",
      "created_at"}},
    {"machines",
     {"id", "name", "machine_type", "capacity", "purchase_date", "last_maintenance_date",
      "next_maintenance_date", "notes", "created_at", "updated_at", "version", "origin_device_id"}},
    {"audit_log", {"id", "entity_type", "entity_id", "action", "details_json", "user_id", "created_at"}},
};

const std::vector<TableRequirement> kV4TableColumns = {
    {"order_day_sequences", {"day", "next_number"}},
    {"payments", {"kind"}},
    {"order_pieces", {"tagged"}},
};

const std::vector<TableRequirement> kV5TableColumns = {
    {"orders", {"trashed_at", "trashed_by"}},
};

const std::vector<TableRequirement> kV7TableColumns = {
    {"orders", {"trash_requested_at", "trash_requested_by", "trash_request_reason"}},
};

const std::vector<TableRequirement> kV10TableColumns = {
    {"counter_split_payment_requests",
     {"request_id", "order_id", "cash_payment_id", "upi_payment_id", "payload_hash", "created_at"}},
};

// The keys of the first version's tables. "NO ACTION" is what SQLite reports for a key without ON DELETE.
constexpr ForeignKeyRequirement kV1ForeignKeys[] = {
    {"orders", "customers", "customer_id", "SET NULL"},
    {"orders", "local_users", "created_by", "NO ACTION"},
    {"order_items", "orders", "order_id", "CASCADE"},
    {"order_items", "services", "service_id", "SET NULL"},
    {"payments", "orders", "order_id", "CASCADE"},
    {"payments", "local_users", "recorded_by", "NO ACTION"},
    {"payments", "local_users", "voided_by", "NO ACTION"},
    {"order_status_history", "orders", "order_id", "CASCADE"},
    {"order_status_history", "local_users", "changed_by", "NO ACTION"},
    {"expenses", "local_users", "created_by", "NO ACTION"},
    {"inventory_transactions", "inventory_items", "inventory_item_id", "CASCADE"},
    {"inventory_transactions", "local_users", "created_by", "NO ACTION"},
    {"audit_log", "local_users", "user_id", "NO ACTION"},
};

constexpr ForeignKeyRequirement kV10ForeignKeys[] = {
    {"counter_split_payment_requests", "orders", "order_id", "CASCADE"},
    {"counter_split_payment_requests", "payments", "cash_payment_id", "CASCADE"},
    {"counter_split_payment_requests", "payments", "upi_payment_id", "CASCADE"},
};

// Equal length, ASCII letters compared without regard to case, every other byte exactly: how SQLite itself
// compares identifiers.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_column(const std::vector<std::string>& names, std::string_view column) {
  for (const std::string& name : names) {
    if (ascii_iequal(name, column)) return true;
  }
  return false;
}

// Which check reads the columns: the first version's check words its failures apart.
enum class Check { kV1, kLater };

std::string inspect_failure(Check check, std::string_view table, const std::string& cause) {
  if (check == Check::kV1) return fmt::format("Could not inspect v1 table {}: {}", table, cause);
  return fmt::format("Could not inspect table {}: {}", table, cause);
}

// The column names of a table in declaration order, through the table-valued form of table_info so that the
// table name is a bound parameter rather than SQL text.
Result<std::vector<std::string>> column_names(Connection& connection, std::string_view table, Check check) {
  auto query = connection.query("SELECT name FROM pragma_table_info(?1)", table);
  if (!query) return fail(inspect_failure(check, table, query.error()));
  std::vector<std::string> names;
  for (;;) {
    auto has_row = query->step();
    if (!has_row) return fail(inspect_failure(check, table, has_row.error()));
    if (!*has_row) break;
    auto name = query->text("name");
    if (!name) {
      if (check == Check::kV1)
        return fail(fmt::format("Could not read v1 table {}: {}", table, name.error()));
      return fail(fmt::format("Could not read table {}: {}", table, name.error()));
    }
    names.push_back(std::move(*name));
  }
  return names;
}

Result<std::int64_t> schema_version(Connection& connection) {
  auto query = connection.prepare("PRAGMA user_version");
  if (!query) return fail(fmt::format("Could not read the database schema version: {}", query.error()));
  auto has_row = query->step();
  if (!has_row) return fail(fmt::format("Could not read the database schema version: {}", has_row.error()));
  if (!*has_row) return fail("Could not read the database schema version: no value was returned");
  auto version = query->integer("user_version");
  if (!version) return fail(fmt::format("Could not read the database schema version: {}", version.error()));
  return *version;
}

}  // namespace

Result<void> validate_database(const std::filesystem::path& path, IntegrityChecks integrity) {
  std::shared_ptr<ConnectionPool> pool = TRY(connect_reader_pool(path, 1));
  Result<void> result = validate_database_pool(*pool, integrity);
  // Callers rename or replace the file right after validating it: no connection to it may outlive this call.
  pool->close();
  return result;
}

Result<void> validate_database_pool(ConnectionPool& pool, IntegrityChecks integrity) {
  auto lease = pool.acquire();
  if (!lease) return fail(fmt::format("Could not inspect the database file: {}", lease.error()));
  Connection& connection = lease->connection();

  const std::int64_t version = TRY(schema_version(connection));
  if (version == 0) {
    // A file of the first design kept no version; the counter tables tell an early counter file apart.
    if (TRY(table_exists(connection, "counter_accounts"))) {
      TRY(validate_schema(connection, 2));
    } else {
      TRY(validate_v1_schema(connection));
    }
  } else if (version == 1) {
    TRY(validate_v1_schema(connection));
  } else if (version >= 2 && version <= kLatestSchemaVersion) {
    TRY(validate_schema(connection, version));
  } else {
    return fail(unsupported_schema_version_message(version));
  }
  if (integrity == IntegrityChecks::kAlreadyPassed) return {};
  return validate_integrity_and_foreign_keys(connection);
}

Result<void> validate_v1_schema(Connection& connection) {
  for (const TableRequirement& requirement : kV1TableColumns) {
    // Counted by exact name: a table stored under another letter case does not count here.
    auto count = connection.query("SELECT COUNT(*) AS count FROM sqlite_master WHERE type='table' AND name=?",
                                  requirement.table);
    if (!count) return fail(inspect_failure(Check::kV1, requirement.table, count.error()));
    auto has_row = count->step();
    if (!has_row) return fail(inspect_failure(Check::kV1, requirement.table, has_row.error()));
    auto tables = *has_row ? count->integer("count") : Result<std::int64_t>(0);
    if (!tables) return fail(inspect_failure(Check::kV1, requirement.table, tables.error()));
    if (*tables == 0) return fail(fmt::format("The v1 database is missing table {}.", requirement.table));

    const std::vector<std::string> names = TRY(column_names(connection, requirement.table, Check::kV1));
    for (std::string_view column : requirement.columns) {
      if (!has_column(names, column)) {
        return fail(fmt::format("The v1 database table {} is missing required column {}.", requirement.table,
                                column));
      }
    }
  }
  return validate_schema_contract_version(connection, 1);
}

Result<void> validate_schema(Connection& connection, std::int64_t version) {
  TRY(require_tables_and_columns(connection, kV1TableColumns));
  if (version >= 4) TRY(require_tables_and_columns(connection, kV4TableColumns));
  if (version >= 5) TRY(require_tables_and_columns(connection, kV5TableColumns));
  if (version >= 7) TRY(require_tables_and_columns(connection, kV7TableColumns));
  if (version >= 10) TRY(require_tables_and_columns(connection, kV10TableColumns));
  TRY(require_foreign_keys(connection, kV1ForeignKeys));
  if (version >= 10) TRY(require_foreign_keys(connection, kV10ForeignKeys));
  return validate_schema_contract_version(connection, version);
}

Result<void> require_tables_and_columns(Connection& connection,
                                        std::span<const TableRequirement> requirements) {
  for (const TableRequirement& requirement : requirements) {
    const std::vector<std::string> names = TRY(column_names(connection, requirement.table, Check::kLater));
    if (names.empty()) return fail(fmt::format("The local database is missing table {}.", requirement.table));
    for (std::string_view column : requirement.columns) {
      if (!has_column(names, column)) {
        return fail(fmt::format("The local database table {} is missing required column {}.",
                                requirement.table, column));
      }
    }
  }
  return {};
}

Result<void> require_foreign_keys(Connection& connection,
                                  std::span<const ForeignKeyRequirement> requirements) {
  for (const ForeignKeyRequirement& requirement : requirements) {
    auto query = connection.query(
        "SELECT \"table\" AS referenced, \"from\" AS source, on_delete FROM pragma_foreign_key_list(?1)",
        requirement.table);
    if (!query) {
      return fail(fmt::format("Could not inspect foreign keys for {}: {}", requirement.table, query.error()));
    }
    bool satisfied = false;
    while (!satisfied) {
      auto has_row = query->step();
      if (!has_row) {
        return fail(
            fmt::format("Could not inspect foreign keys for {}: {}", requirement.table, has_row.error()));
      }
      if (!*has_row) break;
      auto referenced = query->text("referenced");
      auto source = referenced ? query->text("source") : Result<std::string>(fail(referenced.error()));
      auto on_delete = source ? query->text("on_delete") : Result<std::string>(fail(source.error()));
      if (!on_delete) {
        return fail(
            fmt::format("Could not read foreign keys for {}: {}", requirement.table, on_delete.error()));
      }
      satisfied = ascii_iequal(*referenced, requirement.referenced_table) &&
                  ascii_iequal(*source, requirement.column) &&
                  ascii_iequal(*on_delete, requirement.on_delete);
    }
    if (!satisfied) {
      return fail(fmt::format("The local database is missing a compatible foreign key on {}.{}.",
                              requirement.table, requirement.column));
    }
  }
  return {};
}

Result<void> validate_integrity_and_foreign_keys(Connection& connection) {
  {
    auto query = connection.prepare("PRAGMA integrity_check");
    if (!query) return fail(fmt::format("Could not check database integrity: {}", query.error()));
    std::size_t rows = 0;
    Result<std::string> status;
    for (;;) {
      auto has_row = query->step();
      if (!has_row) return fail(fmt::format("Could not check database integrity: {}", has_row.error()));
      if (!*has_row) break;
      if (++rows == 1) status = query->text(query->column_name(0));
    }
    // The problems SQLite lists are not passed on: one sentence says the file is damaged.
    if (rows == 1 && !status)
      return fail(fmt::format("Could not read database integrity status: {}", status.error()));
    if (rows != 1 || *status != "ok") return fail("The database failed SQLite integrity_check.");
  }

  auto query = connection.prepare("PRAGMA foreign_key_check");
  if (!query) return fail(fmt::format("Could not check database foreign keys: {}", query.error()));
  std::int64_t violations = 0;
  for (;;) {
    auto has_row = query->step();
    if (!has_row) return fail(fmt::format("Could not check database foreign keys: {}", has_row.error()));
    if (!*has_row) break;
    ++violations;
  }
  if (violations == 0) return {};
  return fail(fmt::format("The database contains {} foreign-key violation(s).", violations));
}

}  // namespace wexlo::storage
