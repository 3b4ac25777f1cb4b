// The schema contract check: the migration steps replayed into a private in-memory database give the expected
// schema objects of a version; the database under test must hold exactly those, definition for definition,
// after both sides went through normalize_schema_sql.
#include "storage/schema_contract.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <chrono>

#include "storage/pool.h"

namespace wexlo::storage {
namespace {

// Stands for the definition of an object whose `sql` is NULL.
constexpr std::string_view kManagedIndexDefinition = "<sqlite-managed-index>";

// One character of the input: its scalar value and how many bytes it takes. A byte that does not start a
// valid UTF-8 sequence counts as one character of its own with no scalar value (kInvalid), copied as it
// stands.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code;
  std::size_t size;
};

Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  if (at + size > text.size()) return {kInvalid, 1};
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {kInvalid, 1};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kInvalid, 1};
  return {code, size};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The Unicode White_Space property, spelled out so that it cannot drift with the ICU version.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_word_character(char32_t c) {
  if (c == kInvalid) return false;
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  }
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The full lower-case mapping of one character, taken alone (so no context such as a final sigma applies).
void append_full_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length > 8) {
    append_utf8(out, c);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 code;
    U16_NEXT_UNSAFE(lowered, i, code);
    append_utf8(out, static_cast<char32_t>(code));
  }
}

struct Row {
  std::string type;
  std::string name;
  std::optional<std::string> sql;
};

PoolOptions contract_pool_options() {
  PoolOptions options;
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::seconds(30);
  options.max_lifetime = std::chrono::seconds(1800);
  options.idle_timeout = std::chrono::seconds(600);
  return options;
}

// Replays the steps up to `version` into a fresh in-memory database and reads its schema objects. The pool
// and with it the in-memory database are gone when this returns, whatever the outcome.
Result<SchemaObjectDefinitions> expected_definitions(std::int64_t version,
                                                     std::span<const MigrationStep> steps) {
  OpenOptions options;
  options.read_only = false;
  options.create = true;
  options.foreign_keys = true;
  auto opened = ConnectionPool::open(":memory:", options, contract_pool_options());
  if (!opened) return fail(fmt::format("Could not prepare the schema contract: {}", opened.error()));
  std::shared_ptr<ConnectionPool> pool = std::move(*opened);

  Result<SchemaObjectDefinitions> result = [&]() -> Result<SchemaObjectDefinitions> {
    // One lease for the whole replay and the read: a second connection would see an empty database.
    auto lease = pool->acquire();
    if (!lease) return fail(fmt::format("Could not inspect the schema contract: {}", lease.error()));
    // No enclosing transaction, so the foreign-key switches inside the rebuilding steps take effect.
    for (const MigrationStep& step : steps) {
      if (step.version > version) continue;
      auto ran = lease->connection().execute_script(step.sql);
      if (!ran)
        return fail(
            fmt::format("Could not prepare the {} schema contract: {}", step.description, ran.error()));
    }
    return schema_object_definitions(lease->connection());
  }();
  pool->close();
  return result;
}

}  // namespace

std::string normalize_schema_sql(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + sql.size() / 2);
  const std::size_t size = sql.size();
  std::size_t at = 0;
  const auto copy = [&](std::size_t from, std::size_t length) { out.append(sql.substr(from, length)); };

  while (at < size) {
    const Decoded current = decode(sql, at);
    const char32_t c = current.code;
    const char next = at + 1 < size ? sql[at + 1] : '\0';

    if (is_white_space(c)) {
      at += current.size;
    } else if (c == '-' && next == '-') {
      const std::size_t end = sql.find('\n', at + 2);
      at = end == std::string_view::npos ? size : end;
    } else if (c == '/' && next == '*') {
      // The closing asterisk must stand at least two characters after the slash: "/*/" does not close itself.
      const std::size_t end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? size : end + 2;
    } else if (c == '\'') {
      out += "S{'";
      std::size_t i = at + 1;
      while (i < size) {
        if (sql[i] == '\'') {
          if (i + 1 < size && sql[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        ++i;
      }
      copy(at + 1, i - (at + 1));
      out += "};";
      at = i;
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      std::string name;
      std::size_t i = at + 1;
      while (i < size) {
        if (sql[i] == close) {
          if (i + 1 < size && sql[i + 1] == close) {
            name.push_back(close);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name.push_back(ascii_lower(sql[i]));
        ++i;
      }
      out += "Q{";
      out += name;
      out += "};";
      at = i;
    } else if (is_word_character(c)) {
      out += "I{";
      while (at < size) {
        const Decoded part = decode(sql, at);
        if (!is_word_character(part.code)) break;
        append_full_lower(out, part.code);
        at += part.size;
      }
      out += "};";
    } else {
      copy(at, current.size);
      at += current.size;
    }
  }
  return out;
}

Result<SchemaObjectDefinitions> schema_object_definitions(Connection& connection) {
  // This database layer keeps no migration bookkeeping table, so SQLite's own objects are all there is to
  // leave out. The prefix is compared case-sensitively, as SQLite reserves it.
  auto query = connection.prepare(
      "SELECT type, name, sql FROM sqlite_master WHERE substr(name, 1, 7) IS NOT 'sqlite_' ORDER BY type, "
      "name");
  if (!query) return fail(fmt::format("Could not inspect database schema definitions: {}", query.error()));
  SchemaObjectDefinitions definitions;
  for (;;) {
    auto has_row = query->step();
    if (!has_row)
      return fail(fmt::format("Could not inspect database schema definitions: {}", has_row.error()));
    if (!*has_row) break;
    auto type = query->text("type");
    if (!type) return fail(fmt::format("Could not read a database schema object: {}", type.error()));
    auto name = query->text("name");
    if (!name) return fail(fmt::format("Could not read a database schema object: {}", name.error()));
    auto sql = query->optional_text("sql");
    if (!sql) return fail(fmt::format("Could not read a database schema definition: {}", sql.error()));
    std::string key = ascii_lower(*type) + ":" + ascii_lower(*name);
    std::string definition = *sql ? normalize_schema_sql(**sql) : std::string(kManagedIndexDefinition);
    definitions.insert_or_assign(std::move(key), std::move(definition));
  }
  return definitions;
}

Result<void> validate_schema_contract_version(Connection& connection, std::int64_t version,
                                              std::span<const MigrationStep> steps) {
  const SchemaObjectDefinitions expected = TRY(expected_definitions(version, steps));
  const SchemaObjectDefinitions actual = TRY(schema_object_definitions(connection));

  for (const auto& [key, definition] : expected) {
    const auto found = actual.find(key);
    if (found == actual.end())
      return fail(fmt::format("The local database is missing schema object {}.", key));
    if (found->second != definition) {
      return fail(fmt::format("The local database schema object {} has an incompatible definition.", key));
    }
  }
  for (const auto& [key, definition] : actual) {
    if (!expected.contains(key)) {
      return fail(fmt::format("The local database contains unsupported schema object {}.", key));
    }
  }
  return {};
}

Result<void> validate_schema_contract_version(Connection& connection, std::int64_t version) {
  return validate_schema_contract_version(connection, version, migration_steps());
}

}  // namespace wexlo::storage
