// Customer records: the fields a customer is created and edited with, their validation, the rule against
// duplicates, the customer read model with the one select that fills it, and the create, edit and delete
// commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::office {

struct CustomerFields {
  std::string name;
  std::string phone;
  std::optional<std::string> alternate_phone;
  std::optional<std::string> address;
  std::optional<std::string> customer_type;
  std::optional<std::string> notes;
};
inline json::Record<CustomerFields> json_record(json::Tag<CustomerFields>) {
  using R = CustomerFields;
  return json::Record<R>("CustomerFields")
      .field("name", &R::name)
      .field("phone", &R::phone)
      .field("alternatePhone", &R::alternate_phone)
      .field("address", &R::address)
      .field("customerType", &R::customer_type)
      .field("notes", &R::notes);
}

struct ValidCustomer {
  std::string name;       // words joined by one blank
  std::string phone;      // the 10 digits of normalize_phone
  std::string raw_phone;  // the phone as typed, trimmed
  std::string customer_type;
  std::optional<std::string> alternate_phone;
  std::optional<std::string> address;
  std::optional<std::string> notes;
};

struct CustomerRow {
  std::string id;
  std::string customer_code;
  std::string name;
  std::string phone;
  std::optional<std::string> alternate_phone;
  std::optional<std::string> address;
  std::string customer_type;
  std::optional<std::string> notes;
  std::string created_at;
  std::int64_t order_count = 0;
  std::int64_t billed_minor = 0;
  std::optional<std::string> last_order_at;
  bool has_discount_rule = false;
};
inline json::Record<CustomerRow> json_record(json::Tag<CustomerRow>) {
  using R = CustomerRow;
  return json::Record<R>("CustomerRow")
      .field("id", &R::id)
      .field("customerCode", &R::customer_code)
      .field("name", &R::name)
      .field("phone", &R::phone)
      .field("alternatePhone", &R::alternate_phone)
      .field("address", &R::address)
      .field("customerType", &R::customer_type)
      .field("notes", &R::notes)
      .field("createdAt", &R::created_at)
      .field("orderCount", &R::order_count)
      .field("billedMinor", &R::billed_minor)
      .field("lastOrderAt", &R::last_order_at)
      .field("hasDiscountRule", &R::has_discount_rule);
}

// An order that is not in the trash and belongs to customer `c`: by its customer id, or, when it has none, by
// the phone stored on it. Over `orders o` and `customers c`.
inline constexpr std::string_view kLiveOrderOfCustomer =
    "(o.trashed_at IS NULL AND (o.customer_id=c.id OR (o.customer_id IS NULL AND o.customer_phone=c.phone)))";

// The customer select over `customers c`, without a tail: the customer's columns and, per customer, the
// count of live orders, the billed total of those not cancelled, the last order time and whether a discount
// rule exists.
const std::string& customer_select();

// The fields checked and cleaned; the first failing rule's message otherwise. Touches nothing.
Result<ValidCustomer> validate_customer(const CustomerFields& fields);

// "A customer with this name and phone number already exists." when another customer (not `excluded`) has
// the normalised or the typed phone and a name with the same comparison key.
Result<void> ensure_unique_customer(const storage::PooledTransaction& transaction,
                                    const ValidCustomer& customer,
                                    const std::optional<std::string>& excluded);

// The customer of `id`, or nothing.
Result<std::optional<CustomerRow>> customer_in(storage::Connection& connection, std::string_view id);

// One row of the customer select.
Result<CustomerRow> customer_row(const storage::Statement& row);

Result<CustomerRow> create_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    const CustomerFields& input);
Result<CustomerRow> update_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    std::string_view customer_id, const CustomerFields& input);
Result<void> delete_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                             std::string_view customer_id, std::string_view reason);

}  // namespace wexlo::office
