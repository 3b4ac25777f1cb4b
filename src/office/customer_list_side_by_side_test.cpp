// The customer list's statement as it was first written (the customer select over every customer, then the
// order and the page), run beside the statements that replaced it on a shop of awkward rows: for every sort,
// search, repeat filter and page, both must give the same rows, column for column. The earlier statement
// lives only here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "office/customer_list.h"
#include "office/customers.h"
#include "orders/order_summary.h"
#include "storage/database_state.h"
#include "support/awkward_shop.h"
#include "support/counter_fixture.h"

namespace wexlo::office {
namespace {

std::string earlier_list_sql(CustomerSort sort) {
  std::string leading;
  if (sort == CustomerSort::kTop) {
    leading = "billed_minor DESC,";
  } else if (sort == CustomerSort::kMostOrders) {
    leading = fmt::format("(SELECT COUNT(*) FROM orders o WHERE {} AND o.status<>'cancelled') DESC,",
                          kLiveOrderOfCustomer);
  }
  return fmt::format(
      "{}WHERE (?1='' OR c.name LIKE ?2 ESCAPE '\\' OR c.customer_code LIKE ?2 ESCAPE '\\' "
      "OR c.phone LIKE ?3 ESCAPE '\\' OR c.alternate_phone LIKE ?3 ESCAPE '\\') "
      "AND (?6=0 OR EXISTS(SELECT 1 FROM orders o WHERE {} AND o.status<>'cancelled' LIMIT 1 OFFSET 1)) "
      "ORDER BY {}c.name COLLATE NOCASE,c.created_at,c.id LIMIT ?4 OFFSET ?5",
      customer_select(), kLiveOrderOfCustomer, leading);
}

// Every row of the statement, each value with its storage class.
std::vector<std::vector<std::string>> rows_of(storage::Connection& connection, const std::string& sql,
                                              const CustomerSearch& search, std::int64_t limit,
                                              std::int64_t offset, bool repeat_only) {
  std::vector<std::vector<std::string>> rows;
  auto statement = connection.query(sql, search.text, search.text_pattern, search.phone_pattern, limit,
                                    offset, std::int64_t{repeat_only ? 1 : 0});
  EXPECT_TRUE(statement) << statement.error();
  if (!statement) return rows;
  while (true) {
    auto more = statement->step();
    EXPECT_TRUE(more) << more.error();
    if (!more || !*more) break;
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < statement->column_count(); ++i) {
      const std::string name = statement->column_name(i);
      switch (statement->column_type(i)) {
        case storage::ValueType::kNull:
          row.push_back(name + " null");
          break;
        case storage::ValueType::kInteger:
          row.push_back(name + " integer " + std::to_string(statement->integer_at(i)));
          break;
        default:
          row.push_back(name + " text " + statement->text_at(i));
      }
    }
  }
  return rows;
}

struct CustomerListSideBySide : ::testing::Test {
  CustomerListSideBySide() {
    testing::fill_awkward_shop(counter);
    // Ties on the billed total and on the order count between Eshan and Farah, and a customer whose only
    // order is cancelled.
    counter.execute("UPDATE orders SET customer_id='c-hari' WHERE id='o12'");
  }
  testing::CounterFixture counter;
};

TEST_F(CustomerListSideBySide, EverySortSearchFilterAndPageKeepsItsRows) {
  auto pool = *counter.state().reader_pool();
  auto lease = *pool->acquire();
  const std::vector<std::string> searches = {"",           "asha", "ASHA", "9123456780", "91234 56780",
                                             "9000000001", "987",  "98",   "50%",        "a_b",
                                             "_",          "%",    "C-c-", "zzz",        "Deepa_50%"};
  const std::vector<std::pair<std::int64_t, std::int64_t>> pages = {{200, 0}, {1, 0},   {1, 1},    {3, 2},
                                                                    {2, 5},   {200, 9}, {200, 100}};
  for (CustomerSort sort : {CustomerSort::kName, CustomerSort::kTop, CustomerSort::kMostOrders}) {
    const std::string earlier = earlier_list_sql(sort);
    for (const std::string& text : searches) {
      const CustomerSearch search = *customer_search(text);
      for (bool repeat_only : {false, true}) {
        for (const auto& [limit, offset] : pages) {
          SCOPED_TRACE(fmt::format("sort {} search '{}' repeat {} limit {} offset {}", static_cast<int>(sort),
                                   text, repeat_only, limit, offset));
          const auto expected = rows_of(*lease, earlier, search, limit, offset, repeat_only);
          // Both forms of the statement hold, whichever the command picks for this search.
          for (bool searching : {false, true}) {
            EXPECT_EQ(
                rows_of(*lease, customer_list_statement(sort, searching), search, limit, offset, repeat_only),
                expected)
                << (searching ? "search form" : "register form");
          }
        }
      }
    }
  }
  // The comparisons hold something: the whole register, and the customers with two orders kept.
  EXPECT_EQ(rows_of(*lease, earlier_list_sql(CustomerSort::kTop), *customer_search(""), 200, 0, false).size(),
            10u);
  EXPECT_EQ(rows_of(*lease, earlier_list_sql(CustomerSort::kName), *customer_search(""), 200, 0, true).size(),
            4u);
}

// One order's lines as the customer detail first read them: a statement per order.
std::string earlier_items_text(storage::Connection& connection, const std::string& order_id) {
  auto statement = connection.query(
      "SELECT CAST(ROUND(i.quantity) AS INTEGER) AS quantity,i.item_name,i.service_name FROM order_items i "
      "WHERE i.order_id=? ORDER BY i.created_at,i.rowid",
      order_id);
  EXPECT_TRUE(statement) << statement.error();
  std::string out;
  while (statement && statement->step().value_or(false)) {
    if (!out.empty()) out += ", ";
    out += std::to_string(*statement->integer("quantity")) + " " + *statement->text("item_name") +
           " \u00b7 " + *statement->text("service_name");
  }
  return out;
}

TEST_F(CustomerListSideBySide, CustomerDetailKeepsEveryOrdersLines) {
  // Lines written at the same moment, in the two stored forms, and a line of a trashed order.
  counter.execute(
      "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
      "created_at) VALUES('l01b','o01','Saree','Dry clean','piece',1.5,0,0,'2026-03-01T00:00:00.000Z'),"
      "('l01c','o01','Kurta','Iron','piece',2,0,0,'2026-02-28 23:59:59')");
  auto pool = *counter.state().reader_pool();
  auto lease = *pool->acquire();
  std::size_t lines = 0;
  for (const char* id :
       {"c-asha", "c-bala", "c-chitra", "c-deepa", "c-ganesh", "c-hari", "c-isha", "c-eshan"}) {
    SCOPED_TRACE(id);
    auto detail = get_customer(counter.state(), counter.session(), id);
    ASSERT_TRUE(detail && *detail) << (detail ? "no customer" : detail.error());
    for (const orders::OrderSummary& order : (*detail)->recent_orders) {
      EXPECT_EQ(order.items_text, earlier_items_text(*lease, order.id)) << order.id;
      lines += !order.items_text.empty();
    }
  }
  EXPECT_GT(lines, 5u);
}

}  // namespace
}  // namespace wexlo::office
