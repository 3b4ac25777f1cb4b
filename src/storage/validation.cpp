// Validation of a database file before the system uses, publishes or swaps it in: the schema version, the
// tables, columns and foreign keys that the version must have, the schema contract, and SQLite's integrity
// and foreign-key checks. Only reads; the first problem found is the one sentence returned.
#include "storage/validation.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>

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

// What a validated file looked like: which file, its size and change time, and the same of its write-ahead
// log (whose commits are part of what was validated). Any write changes one of them.
struct FileState {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool has_log = false;
  std::int64_t log_size = 0;
  std::int64_t log_modified_ns = 0;
  // The headers too: SQLite counts every change of a file in its header (and every restart of a log in the
  // log's), which catches a change made within the clock tick of the change time.
  std::string header;
  std::string log_header;
  friend bool operator==(const FileState&, const FileState&) = default;
};

std::string first_bytes(const std::string& path, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::pread(fd, bytes.data(), count, 0);
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

std::int64_t modified_ns(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<FileState> file_state(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileState state;
  state.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  state.size = info.st_size;
  state.modified_ns = modified_ns(info);
  state.header = first_bytes(path.native(), 100);
  struct stat log;
  const std::string log_path = path.native() + "-wal";
  if (::stat(log_path.c_str(), &log) == 0) {
    state.has_log = true;
    state.log_size = log.st_size;
    state.log_modified_ns = modified_ns(log);
    state.log_header = first_bytes(log_path, 32);
  }
  return state;
}

// The files that passed the full validation in this process, as they were then.
std::mutex validated_mutex;
std::vector<FileState> validated_files;

bool validated_unchanged(const std::filesystem::path& path) {
  const std::optional<FileState> now = file_state(path);
  if (!now) return false;
  std::lock_guard lock(validated_mutex);
  return std::find(validated_files.begin(), validated_files.end(), *now) != validated_files.end();
}

void remember_validated(const FileState& state) {
  std::lock_guard lock(validated_mutex);
  std::erase_if(validated_files, [&](const FileState& old) { return old.identity == state.identity; });
  validated_files.push_back(state);
}

// Settings of the connections that check a whole file: the file is read through memory mapping (SQLite caps
// the size) and with a larger page cache, which nearly halves the integrity check of a large file.
Result<void> prepare_for_checks(Connection& connection) {
  return connection.execute_script("PRAGMA mmap_size = 2147418112; PRAGMA cache_size = -65536");
}

Result<void> integrity_check(Connection& connection) {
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
  return {};
}

Result<void> foreign_key_check(Connection& connection) {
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

// The two checks at once, the foreign-key check on `second`; the verdict is the one that running them one
// after the other gives (the integrity check's failure first).
Result<void> checks_side_by_side(Connection& first, Connection& second) {
  (void)prepare_for_checks(first);
  (void)prepare_for_checks(second);
  auto keys = std::async(std::launch::async, [&second] { return foreign_key_check(second); });
  Result<void> integrity = integrity_check(first);
  Result<void> foreign_keys = keys.get();
  TRY(std::move(integrity));
  return foreign_keys;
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

std::function<void(std::string_view)>& full_check_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

}  // namespace

void set_full_check_hook_for_testing(std::function<void(std::string_view file)> hook) {
  full_check_hook() = std::move(hook);
}

bool already_validated(const std::filesystem::path& path) {
  return validated_unchanged(path);
}

Result<void> validate_database(const std::filesystem::path& path, IntegrityChecks integrity) {
  if (validated_unchanged(path)) return {};
  const std::optional<FileState> before = file_state(path);
  std::shared_ptr<ConnectionPool> pool = TRY(connect_reader_pool(path, 1));
  Result<void> result = validate_database_pool(*pool, integrity);
  // Callers rename or replace the file right after validating it: no connection to it may outlive this call.
  pool->close();
  if (result && integrity == IntegrityChecks::kRun && before && file_state(path) == before) {
    remember_validated(*before);
  }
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
  // A read-only connection of its own to the same file runs the foreign-key check beside the integrity
  // check; a connection without a file (in memory) runs both itself. Neither check is inside a transaction
  // of `connection`, so the second connection sees the same committed file.
  const char* file =
      connection.handle() == nullptr ? nullptr : sqlite3_db_filename(connection.handle(), "main");
  if (full_check_hook()) full_check_hook()(file == nullptr ? "" : file);
  if (file != nullptr && *file != '\0' && connection.autocommit()) {
    auto second = Connection::open(file, OpenOptions{.read_only = true, .create = false});
    if (second) return checks_side_by_side(connection, *second);
  }
  (void)prepare_for_checks(connection);
  TRY(integrity_check(connection));
  return foreign_key_check(connection);
}

}  // namespace wexlo::storage
