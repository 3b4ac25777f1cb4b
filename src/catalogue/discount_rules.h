// Discount rules: one shop-wide percentage and at most one per customer, each with a label and an on/off
// switch. Pricing applies them by itself through resolve_discount; administrators set and list them. No
// rule is ever deleted here: a rule switched off stays with active 0 and is switched on by the same command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/order_input.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/sqlite.h"

namespace wexlo::catalogue {

struct DiscountRule {
  std::string id;
  std::string scope;  // "all" or "customer"
  std::optional<std::string> customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::int64_t percent_bp = 0;
  std::string label;
  bool active = false;
  friend bool operator==(const DiscountRule&, const DiscountRule&) = default;
};

inline json::Record<DiscountRule> json_record(json::Tag<DiscountRule>) {
  using R = DiscountRule;
  return json::Record<R>("DiscountRule")
      .field("id", &R::id)
      .field("scope", &R::scope)
      .field("customerId", &R::customer_id)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("percentBp", &R::percent_bp)
      .field("label", &R::label)
      .field("active", &R::active);
}

// The automatic discount in basis points for a draft's customer: the active rule of the customer that
// resolve_customer_id finds, else the active shop-wide rule, else 0. Uses only `connection`, so order entry
// may call it inside its write transaction.
Result<std::int64_t> resolve_discount(storage::Connection& connection, const CustomerInput& customer);

// Sets the shop-wide rule (no customer id) or one customer's rule, creating it on first use.
Result<void> set_discount(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const std::optional<std::string>& customer_id, std::int64_t percent_bp, bool active,
                          const std::string& label);

// Every rule: the shop-wide one first, then the customers' rules by customer name.
Result<std::vector<DiscountRule>> list_discounts(const storage::DatabaseState& state,
                                                 const staff::CounterSession& session);

}  // namespace wexlo::catalogue
