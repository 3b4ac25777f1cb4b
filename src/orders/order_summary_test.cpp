/*
 * Runs literal SQL rows through order_summary and checks the record, its JSON form and its errors.
 * row_sql writes a SELECT that needs no table, and summary_of runs it on a new in-memory database
 * and steps to the row before reading it. Each call opens its own connection, so the cases share
 * no state and can run in any order.
 */
#include "orders/order_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace wexlo::orders {
namespace {

// One order-list row built from literal columns; `overrides` replaces the named columns' SQL.
std::string row_sql(const std::string& overdue = "1",
                    const std::string& promised = "'2026-12-20T10:00:00.000Z'",
                    const std::string& piece_count = "3", const std::string& match_reason = "'Phone'",
                    const std::string& balance = "-500") {
  // The arguments are pasted in as SQL, not bound as values, so a text needs its own quotes: "'x'"
  // is the text x, "NULL" is a null and "3" is an integer. That is how one helper can produce
  // wrong types as well as wrong values.
  return "SELECT " + overdue +
         " AS overdue,'o-1' AS id,'202612190001' AS order_number,'Asha' AS customer_name,"
         "'9876543210' AS customer_phone,'washing' AS status,'2026-12-19T10:00:00.000Z' AS received_at," +
         promised + " AS expected_ready_at,2000 AS total_minor,2500 AS paid_minor," + balance +
         " AS balance_minor," + piece_count +
         " AS piece_count,'overpaid' AS payment_status,1 AS untagged_count," + match_reason +
         " AS match_reason,'2 Shirt · Wash, 1 Saree · Dry clean' AS items_text,0 AS handed_over_count";
}

// The statement must be stepped onto its row before order_summary reads it.
Result<OrderSummary> summary_of(const std::string& sql) {
  storage::Connection connection = TRY(storage::Connection::open_memory());
  storage::Statement statement = TRY(connection.query(sql));
  if (!TRY(statement.step())) return fail("no row");
  return order_summary(statement);
}

TEST(OrderSummary, WritesTheSeventeenKeysInOrderWithNullsKept) {
  auto summary = summary_of(row_sql("1", "NULL", "3", "NULL"));
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(
      json::write(json::encode(*summary)),
      "{\"id\":\"o-1\",\"orderNumber\":\"202612190001\",\"customerName\":\"Asha\","
      "\"customerPhone\":\"9876543210\",\"status\":\"washing\",\"receivedAt\":\"2026-12-19T10:00:00.000Z\","
      "\"promisedAt\":null,\"totalMinor\":2000,\"paidMinor\":2500,\"balanceMinor\":-500,\"pieceCount\":3,"
      "\"paymentStatus\":\"overpaid\",\"overdue\":true,\"untaggedCount\":1,\"matchReason\":null,"
      "\"itemsText\":\"2 Shirt · Wash, 1 Saree · Dry clean\",\"handedOverCount\":0}");
}

// 2 and -1 are here because a plain non-zero test would take them as true.
TEST(OrderSummary, OverdueIsTrueOnlyForOne) {
  const struct {
    const char* value;
    bool overdue;
  } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}};
  for (const auto& c : cases) {
    auto summary = summary_of(row_sql(c.value));
    ASSERT_TRUE(summary) << c.value << ": " << summary.error();
    EXPECT_EQ(summary->overdue, c.overdue) << c.value;
  }
}

TEST(OrderSummary, KeepsPromisedTimeAndMatchReasonWhenPresent) {
  auto summary = summary_of(row_sql());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->promised_at, "2026-12-20T10:00:00.000Z");
  EXPECT_EQ(summary->match_reason, "Phone");
  EXPECT_EQ(summary->balance_minor, -500);
}

TEST(OrderSummary, RefusesRowsThatDoNotRead) {
  const std::string prefix = "Local counter database error: ";
  // Each row breaks one rule, apart from the last, which lacks most columns. 4294967296 is 2^32,
  // the first value too large for the count.
  const std::string cases[] = {
      row_sql("1", "'x'", "-1"),                    // a negative piece count
      row_sql("1", "'x'", "4294967296"),            // a piece count beyond 32 bits
      row_sql("NULL"),                              // a null flag
      row_sql("'1'"),                               // a flag written as text
      row_sql("1", "'x'", "3", "'Phone'", "NULL"),  // a null amount
      "SELECT 1 AS overdue,'o-1' AS id",            // columns missing
  };
  for (const std::string& sql : cases) {
    auto summary = summary_of(sql);
    ASSERT_FALSE(summary) << sql;
    // rfind with position 0 can match only at the start of the text, so this checks the prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(summary.error().rfind(prefix, 0), 0u) << summary.error();
  }
}

}  // namespace
}  // namespace wexlo::orders
