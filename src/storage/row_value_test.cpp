/*
 * Runs one query whose columns are selected out of name order, one of them aliased and one NULL,
 * and compares the dumped text, so member order, the alias as key and the unquoted integer are
 * checked together.
 */
#include "storage/row_value.h"

#include <gtest/gtest.h>

namespace wexlo::storage {
namespace {

TEST(RowValueTest, MapsByStorageClassWithSortedMembers) {
  Connection db = Connection::open_memory().value();
  ASSERT_TRUE(db.execute_script(
      "CREATE TABLE customers (id TEXT, name TEXT, phone TEXT, address TEXT, active INTEGER);"
      "INSERT INTO customers VALUES ('c1', 'Ravi', '9876543210', NULL, 1);"));
  auto row = db.query("SELECT name, id AS customer_id, address, active, phone FROM customers").value();
  ASSERT_TRUE(row.step().value());
  const nlohmann::json value = row_value(row);
  EXPECT_EQ(value.dump(),
            R"({"active":1,"address":null,"customer_id":"c1","name":"Ravi","phone":"9876543210"})");
}

}  // namespace
}  // namespace wexlo::storage
