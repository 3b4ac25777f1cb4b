// The customer register as the customer screen pages through it (search, sorts, the repeat-customer filter)
// and one customer opened with his most recent orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "office/customers.h"
#include "orders/order_summary.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::office {

enum class CustomerSort { kName, kTop, kMostOrders };

struct CustomerListFilter {
  CustomerSort sort = CustomerSort::kName;
  bool repeat_only = false;
};
Result<CustomerSort> read_customer_sort(const json::Json& value);
json::Json write_customer_sort(CustomerSort sort);
inline json::Record<CustomerListFilter> json_record(json::Tag<CustomerListFilter>) {
  using R = CustomerListFilter;
  return json::Record<R>("CustomerListFilter")
      .custom("sort", &R::sort, read_customer_sort, write_customer_sort, json::kDefaulted)
      .field("repeatOnly", &R::repeat_only, json::kDefaulted);
}

inline constexpr std::uint32_t kMaxCustomerPage = 200;
inline constexpr std::size_t kMaxCustomerSearch = 100;

// The three parameters a search text gives the list's condition: the trimmed text, its "contains" pattern
// for names and codes, and the pattern for phones (the mobile number's digits when the text looks like a
// phone number, else the same as the text pattern).
struct CustomerSearch {
  std::string text;
  std::string text_pattern;
  std::string phone_pattern;
  friend bool operator==(const CustomerSearch&, const CustomerSearch&) = default;
};
// The search's parameters, or "Keep the search to 100 characters or fewer.".
Result<CustomerSearch> customer_search(std::string_view search);

struct CustomerDetail {
  CustomerRow customer;
  std::vector<orders::OrderSummary> recent_orders;
};
inline json::Record<CustomerDetail> json_record(json::Tag<CustomerDetail>) {
  using R = CustomerDetail;
  return json::Record<R>("CustomerDetail")
      .field("customer", &R::customer)
      .field("recentOrders", &R::recent_orders);
}

// The list statement of one sort, for a search (`searching`) or for the whole register (an empty search),
// with the parameters ?1 search, ?2 text pattern, ?3 phone pattern, ?4 limit, ?5 offset and ?6 repeat filter
// (1 or 0); for the list and for measuring it bare.
const std::string& customer_list_statement(CustomerSort sort, bool searching);

// One page of customers matching `search`, in the filter's order.
Result<std::vector<CustomerRow>> list_customers(const storage::DatabaseState& state,
                                                const staff::CounterSession& session, std::string_view search,
                                                std::uint32_t offset, std::uint32_t limit,
                                                const std::optional<CustomerListFilter>& filter);

// The customer of `customer_id` (as sent, not trimmed) with his ten newest live orders, or nothing.
Result<std::optional<CustomerDetail>> get_customer(const storage::DatabaseState& state,
                                                   const staff::CounterSession& session,
                                                   std::string_view customer_id);

}  // namespace wexlo::office
