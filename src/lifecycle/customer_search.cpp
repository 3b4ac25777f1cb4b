// Customer search.
#include "lifecycle/customer_search.h"

#include <unicode/uchar.h>

#include "core/counter_helpers.h"
#include "core/text.h"
#include "lifecycle/db_result.h"
#include "lifecycle/search_text.h"
#include "storage/pool.h"
#include "storage/row_value.h"

namespace wexlo::lifecycle {
namespace {

// Looks up customers by name or phone for a signed-in user. The session and the text are checked
// first, then holds_letter picks the path: one alphabetic character means a name search, none
// means a phone search. Either path yields an SQL text and a pattern, run once on a reader
// connection.
bool holds_letter(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::optional<char32_t> c = core::next_scalar(text, offset);
    if (c && u_isUAlphabetic(static_cast<UChar32>(*c))) return true;
  }
  return false;
}

}  // namespace

Result<json::Json> search_customers(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    std::string_view query) {
  TRY(session.actor());
  TRY(check_search_text(query));
  std::string sql;
  std::string pattern;
  if (holds_letter(query)) {
    const std::string key = core::name_key(query);
    // Counted in characters after folding, so a single letter gives an empty array, not an error.
    if (core::char_count(key) < 2) return json::Json::array();
    pattern = core::like_contains(key);
    sql =
        "SELECT id,name,phone,address FROM customers WHERE lower(name) LIKE ? ESCAPE '\\' ORDER BY name "
        "LIMIT 20";
  } else {
    const std::string digits = core::ascii_digits(query);
    if (digits.size() < 2) return json::Json::array();
    // Only digits are left, so no ESCAPE is needed; "+91 98765" becomes 9198765%, which matches
    // from the start of the phone.
    pattern = digits + "%";
    sql = "SELECT id,name,phone,address FROM customers WHERE phone LIKE ? ORDER BY name LIMIT 20";
  }
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // The lambda is called at once, so a TRY inside it returns here and its failure gets the
  // database error prefix.
  return db_result([&]() -> Result<json::Json> {
    storage::PooledConnection lease = TRY(pool->acquire());
    storage::Statement rows = TRY(lease->query(sql, pattern));
    json::Json out = json::Json::array();
    while (TRY(rows.step())) {
      // The row's values, in the order of the selected columns.
      const nlohmann::json values = storage::row_value(rows);
      json::Json customer = json::Json::object();
      for (int i = 0; i < rows.column_count(); ++i) {
        const std::string column = rows.column_name(i);
        // Copied column by column to keep the SELECT order, id first; nlohmann::json sorts its
        // keys, which would put address first.
        customer[column] = values.at(column);
      }
      out.push_back(std::move(customer));
    }
    return out;
  }());
}

}  // namespace wexlo::lifecycle
