/*
 * Walks the columns of the statement's current row by index and stores each value under its column
 * name, so of two columns sharing a name only the later value remains.
 */
#include "storage/row_value.h"

namespace wexlo::storage {

nlohmann::json row_value(const Statement& row) {
  nlohmann::json object = nlohmann::json::object();
  const int count = row.column_count();
  for (int i = 0; i < count; ++i) {
    nlohmann::json& member = object[row.column_name(i)];
    switch (row.column_type(i)) {
      case ValueType::kNull:
        member = nullptr;
        break;
      case ValueType::kText:
        member = row.text_at(i);
        break;
      default:
        member = row.integer_at(i);
        break;
    }
  }
  return object;
}

}  // namespace wexlo::storage
