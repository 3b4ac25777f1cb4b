// Listing customers and opening one customer.
#include "office/customer_list.h"

#include <fmt/format.h>

#include <array>

#include "core/counter_helpers.h"
#include "core/text.h"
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

// The list statement of one sort: the customer select, the search and repeat conditions, the order, the page.
std::string list_sql(CustomerSort sort) {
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

const std::string& cached_list_sql(CustomerSort sort) {
  static const std::array<std::string, 3> statements = {
      list_sql(CustomerSort::kName), list_sql(CustomerSort::kTop), list_sql(CustomerSort::kMostOrders)};
  return statements[static_cast<std::size_t>(sort)];
}

}  // namespace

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

  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  storage::PooledConnection lease = TRY(db(pool->acquire()));
  storage::Statement statement = TRY(db(lease->query(
      cached_list_sql(chosen.sort), parameters.text, parameters.text_pattern, parameters.phone_pattern,
      std::int64_t{limit}, std::int64_t{offset}, std::int64_t{chosen.repeat_only ? 1 : 0})));
  return read_all(statement, [](const storage::Statement& row) { return customer_row(row); });
}

}  // namespace wexlo::office
