// Listing customers and opening one customer.
#include "office/customer_list.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"
#include "office/db.h"
#include "office/validators.h"

namespace wexlo::office {
namespace {

constexpr std::array<std::string_view, 3> kSortWords = {"name", "top", "mostOrders"};

bool phone_like(std::string_view text) {
  if (text.empty()) return false;
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return digits >= 3;
}

// The search condition over `customers c` (?1 trimmed search, ?2 text pattern, ?3 phone pattern) and the
// repeat-customer filter (?6).
constexpr std::string_view kSearchCondition =
    "(?1='' OR c.name LIKE ?2 ESCAPE '\\' OR c.customer_code LIKE ?2 ESCAPE '\\' "
    "OR c.phone LIKE ?3 ESCAPE '\\' OR c.alternate_phone LIKE ?3 ESCAPE '\\')";

std::string repeat_condition() {
  return fmt::format(
      "(?6=0 OR EXISTS(SELECT 1 FROM orders o WHERE {} AND o.status<>'cancelled' LIMIT 1 OFFSET 1))",
      kLiveOrderOfCustomer);
}

constexpr std::string_view kNameOrder = "c.name COLLATE NOCASE,c.created_at,c.id";

// The page of customer ids (with the sort key `k` where the sort has one) is chosen first; the customer
// select's per-customer sub-selects then run for the page's rows only, which are put back in the same order
// (the order ends in the id, so it is total).
std::string around_page(std::string_view prefix, std::string_view page, bool keyed) {
  return fmt::format("{}{}JOIN ({}) page ON page.id=c.id ORDER BY {}{}", prefix, customer_select(), page,
                     keyed ? "page.k DESC," : "", kNameOrder);
}

// The list statement of one sort, for a search or for the whole register. Parameters: ?1 to ?3 the search,
// ?4 limit, ?5 offset, ?6 repeat filter.
std::string list_sql(CustomerSort sort, bool searching) {
  if (sort == CustomerSort::kName) {
    return around_page("",
                       fmt::format("SELECT c.id AS id FROM customers c WHERE {} AND {} ORDER BY {} "
                                   "LIMIT ?4 OFFSET ?5",
                                   kSearchCondition, repeat_condition(), kNameOrder),
                       false);
  }
  const bool top = sort == CustomerSort::kTop;
  if (searching) {
    // A search keeps few customers: each one's key comes from its own sub-select over his orders.
    const std::string key =
        top ? fmt::format(
                  "(SELECT COALESCE(SUM(CAST(ROUND(o.total_amount*100) AS INTEGER)),0) FROM orders o "
                  "WHERE {} AND o.status<>'cancelled')",
                  kLiveOrderOfCustomer)
            : fmt::format("(SELECT COUNT(*) FROM orders o WHERE {} AND o.status<>'cancelled')",
                          kLiveOrderOfCustomer);
    return around_page(
        "",
        fmt::format("SELECT c.id AS id,{} AS k FROM customers c WHERE {} AND {} ORDER BY k DESC,{} "
                    "LIMIT ?4 OFFSET ?5",
                    key, kSearchCondition, repeat_condition(), kNameOrder),
        true);
  }
  // The whole register: every customer's figures from one grouped pass over the orders (a scan: reading
  // them through the customer index costs more) instead of sub-selects per customer; those with a customer
  // id are grouped by that id and those without by their phone. The two parts are disjoint, so a customer's
  // figure is his row of each put together. The page then takes the customer select's counts and totals
  // from the pass; the last order time and the discount flag are looked up for its rows only.
  const std::string totals =
      "WITH by_id AS (SELECT o.customer_id AS id,COUNT(*) AS n,"
      "SUM(CASE WHEN o.status<>'cancelled' THEN CAST(ROUND(o.total_amount*100) AS INTEGER) ELSE 0 END) AS "
      "billed,SUM(o.status<>'cancelled') AS kept FROM orders o NOT INDEXED "
      "WHERE o.trashed_at IS NULL AND o.customer_id IS NOT NULL GROUP BY o.customer_id),"
      "by_phone AS (SELECT o.customer_phone AS phone,COUNT(*) AS n,"
      "SUM(CASE WHEN o.status<>'cancelled' THEN CAST(ROUND(o.total_amount*100) AS INTEGER) ELSE 0 END) AS "
      "billed,SUM(o.status<>'cancelled') AS kept FROM orders o "
      "WHERE o.trashed_at IS NULL AND o.customer_id IS NULL GROUP BY o.customer_phone),"
      "page AS (SELECT c.id AS id,COALESCE(i.n,0)+COALESCE(p.n,0) AS n,"
      "COALESCE(i.billed,0)+COALESCE(p.billed,0) AS billed,COALESCE(i.kept,0)+COALESCE(p.kept,0) AS kept "
      "FROM customers c LEFT JOIN by_id i ON i.id=c.id LEFT JOIN by_phone p ON p.phone=c.phone "
      "WHERE {0} AND (?6=0 OR COALESCE(i.kept,0)+COALESCE(p.kept,0)>=2) ORDER BY {1} DESC,{2} "
      "LIMIT ?4 OFFSET ?5) ";
  return fmt::format(
      fmt::runtime(totals +
                   "SELECT c.id,c.customer_code,c.name,c.phone,c.alternate_phone,c.address,c.customer_type,"
                   "c.notes,c.created_at,page.n AS order_count,page.billed AS billed_minor,"
                   "(SELECT MAX(o.received_at) FROM orders o WHERE {3}) AS last_order_at,"
                   "EXISTS(SELECT 1 FROM counter_discounts d WHERE d.customer_id=c.id) AS has_discount_rule "
                   "FROM customers c JOIN page ON page.id=c.id ORDER BY page.{1} DESC,{2}"),
      kSearchCondition, top ? "billed" : "kept", kNameOrder, kLiveOrderOfCustomer);
}

}  // namespace

const std::string& customer_list_statement(CustomerSort sort, bool searching) {
  static const std::array<std::string, 6> statements = {
      list_sql(CustomerSort::kName, false),       list_sql(CustomerSort::kTop, false),
      list_sql(CustomerSort::kMostOrders, false), list_sql(CustomerSort::kName, true),
      list_sql(CustomerSort::kTop, true),         list_sql(CustomerSort::kMostOrders, true)};
  return statements[static_cast<std::size_t>(sort) + (searching ? 3 : 0)];
}

Result<CustomerSort> read_customer_sort(const json::Json& value) {
  const std::string word = TRY(json::decode<std::string>(value));
  for (std::size_t i = 0; i < kSortWords.size(); ++i) {
    if (word == kSortWords[i]) return static_cast<CustomerSort>(i);
  }
  return fail(fmt::format("unknown variant `{}`, expected one of `name`, `top`, `mostOrders`", word));
}

json::Json write_customer_sort(CustomerSort sort) {
  return std::string(kSortWords[static_cast<std::size_t>(sort)]);
}

Result<CustomerSearch> customer_search(std::string_view search) {
  const std::string_view trimmed = core::trim(search);
  if (core::char_count(trimmed) > kMaxCustomerSearch)
    return fail("Keep the search to 100 characters or fewer.");
  CustomerSearch out;
  out.text = std::string(trimmed);
  out.text_pattern = core::like_contains(trimmed);
  if (phone_like(trimmed)) {
    Result<std::string> phone = core::normalize_phone(trimmed);
    out.phone_pattern = "%" + (phone ? *phone : core::ascii_digits(trimmed)) + "%";
  } else {
    out.phone_pattern = out.text_pattern;
  }
  return out;
}

Result<std::vector<CustomerRow>> list_customers(const storage::DatabaseState& state,
                                                const staff::CounterSession& session, std::string_view search,
                                                std::uint32_t offset, std::uint32_t limit,
                                                const std::optional<CustomerListFilter>& filter) {
  TRY(session.actor());
  if (limit < 1 || limit > kMaxCustomerPage) return fail("The requested page is out of range.");
  const CustomerSearch parameters = TRY(customer_search(search));
  const CustomerListFilter chosen = filter.value_or(CustomerListFilter{});

  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  storage::PooledConnection lease = TRY(db(pool->acquire()));
  storage::Statement statement =
      TRY(db(lease->query(customer_list_statement(chosen.sort, !parameters.text.empty()), parameters.text,
                          parameters.text_pattern, parameters.phone_pattern, std::int64_t{limit},
                          std::int64_t{offset}, std::int64_t{chosen.repeat_only ? 1 : 0})));
  return read_all(statement, [](const storage::Statement& row) { return customer_row(row); });
}

namespace {

constexpr std::size_t kRecentOrders = 10;

// Rupees read from the database as paise: rounded half away from zero, saturated at the bounds of a signed
// 64-bit integer, 0 for a value that is not a number.
std::int64_t rupees_to_paise(double rupees) {
  if (std::isnan(rupees)) return 0;
  const double paise = std::round(rupees * 100);
  if (paise >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (paise <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(paise);
}

Result<double> number_or_zero(const storage::Statement& row, std::string_view column) {
  const int index = TRY(row.column_index(column));
  const storage::ValueType type = row.column_type(index);
  if (type == storage::ValueType::kInteger) return static_cast<double>(row.integer_at(index));
  if (type == storage::ValueType::kReal) return row.real_at(index);
  return 0.0;
}

std::uint32_t count_or_zero(std::int64_t count) {
  return std::in_range<std::uint32_t>(count) ? static_cast<std::uint32_t>(count) : 0;
}

// Each order's lines as "2 Shirt · Wash, 1 Saree · Dry clean", in the order they were written, by order id.
// The lines have no index on their order, so all the orders' lines come from one pass over them.
Result<std::map<std::string, std::string>> items_texts(storage::Connection& connection,
                                                       const std::vector<orders::OrderSummary>& orders) {
  std::map<std::string, std::string> texts;
  if (orders.empty()) return texts;
  std::string marks;
  for (std::size_t i = 0; i < orders.size(); ++i) marks += i == 0 ? "?" : ",?";
  storage::Statement statement = TRY(db(connection.prepare(fmt::format(
      "SELECT i.order_id,CAST(ROUND(i.quantity) AS INTEGER) AS quantity,i.item_name,i.service_name FROM "
      "order_items i WHERE i.order_id IN ({}) ORDER BY i.order_id,i.created_at,i.rowid",
      marks))));
  for (std::size_t i = 0; i < orders.size(); ++i)
    TRY(db(statement.bind(static_cast<int>(i) + 1, orders[i].id)));
  while (TRY(db(statement.step()))) {
    std::string& out = texts[TRY(db(statement.text("order_id")))];
    if (!out.empty()) out += ", ";
    out += std::to_string(TRY(db(statement.integer("quantity"))));
    out += ' ';
    out += TRY(db(statement.text("item_name")));
    out += " \u00b7 ";
    out += TRY(db(statement.text("service_name")));
  }
  return texts;
}

Result<orders::OrderSummary> recent_order(const storage::Statement& row) {
  auto read = [&]() -> Result<orders::OrderSummary> {
    orders::OrderSummary out;
    out.id = TRY(row.text("id"));
    out.order_number = TRY(row.text("order_number"));
    out.customer_name = TRY(row.text("customer_name"));
    out.customer_phone = TRY(row.text("customer_phone"));
    out.status = TRY(row.text("status"));
    out.received_at = TRY(row.text("received_at"));
    out.promised_at = TRY(row.optional_text("expected_ready_at"));
    out.total_minor = rupees_to_paise(TRY(number_or_zero(row, "total_amount")));
    out.paid_minor = rupees_to_paise(TRY(number_or_zero(row, "paid_amount")));
    out.balance_minor = out.total_minor - out.paid_minor;
    out.piece_count = count_or_zero(TRY(row.integer("piece_count")));
    out.payment_status = TRY(row.text("payment_status"));
    out.overdue = TRY(row.optional_integer("overdue")).value_or(0) == 1;
    out.untagged_count = TRY(row.integer("untagged_count"));
    out.handed_over_count = count_or_zero(TRY(row.integer("handed_over_count")));
    return out;
  };
  return db(read());
}

}  // namespace

Result<std::optional<CustomerDetail>> get_customer(const storage::DatabaseState& state,
                                                   const staff::CounterSession& session,
                                                   std::string_view customer_id) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // One read transaction for the customer, his orders and their lines, so no write comes between them.
  storage::PooledTransaction lease = TRY(db(pool->begin("BEGIN")));
  std::optional<CustomerRow> customer = TRY(customer_in(lease.connection(), customer_id));
  if (!customer) return std::optional<CustomerDetail>();

  CustomerDetail detail;
  detail.customer = std::move(*customer);
  {
    storage::Statement statement = TRY(db(lease->query(
        "SELECT "
        "o.id,o.order_number,o.customer_name,o.customer_phone,o.status,o.received_at,o.expected_ready_at,"
        "o.total_amount,"
        "(SELECT COALESCE(SUM(p.amount),0.0) FROM payments p WHERE p.order_id=o.id AND p.voided_at IS NULL) "
        "AS paid_amount,"
        "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id=o.id) AS piece_count,"
        "o.payment_status,"
        "(o.status IN ('received','washing','drying','ironing','quality_check','packing') AND "
        "CAST(strftime('%s',o.expected_ready_at) AS INTEGER)<CAST(strftime('%s',?4) AS INTEGER)) AS overdue,"
        "(SELECT COUNT(*) FROM order_pieces op WHERE op.order_id=o.id AND op.tagged=0) AS untagged_count,"
        "(SELECT COUNT(*) FROM piece_matches m WHERE m.order_id=o.id AND m.stage='collection') "
        "AS handed_over_count "
        "FROM orders o WHERE o.trashed_at IS NULL AND (o.customer_id=?1 OR (o.customer_id IS NULL AND "
        "o.customer_phone=?2)) ORDER BY o.created_at DESC LIMIT ?3",
        customer_id, detail.customer.phone, static_cast<std::int64_t>(kRecentOrders),
        core::rfc3339_seconds_z(core::now_utc()))));
    detail.recent_orders =
        TRY(read_all(statement, [](const storage::Statement& row) { return recent_order(row); }));
  }
  const std::map<std::string, std::string> texts = TRY(items_texts(lease.connection(), detail.recent_orders));
  for (orders::OrderSummary& order : detail.recent_orders) {
    if (auto text = texts.find(order.id); text != texts.end()) order.items_text = text->second;
  }
  return std::optional<CustomerDetail>(std::move(detail));
}

}  // namespace wexlo::office
