// A draft order as the interface sends it: the customer, the garment lines and the extra discount typed at
// the counter. The records fix only the shape of a request (keys, JSON types, integer widths, what absence
// means); their content is checked by whoever uses them: pricing, the bill preview, saving and editing.
//
// Reading follows the strict rules of the JSON layer: undeclared keys are ignored at every level, a required
// key that is missing or null refuses the record, an optional key that is null or missing is absent, and an
// integer must be written without fraction or exponent and fit its width (a quantity of 2.0, -1 or 2^32 is
// refused before any pricing).
//
// Writing (json::encode, then json::write) gives the compact form that order saving hashes: members in
// declared order, `customerId` written as null when absent, `address`, `unitPriceOverrideMinor` and
// `manualDiscountMinor` left out when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"

namespace wexlo::catalogue {

struct CustomerInput {
  std::string name;
  std::string phone;                       // as typed
  std::optional<std::string> customer_id;  // a picked customer
  std::optional<std::string> address;
  friend bool operator==(const CustomerInput&, const CustomerInput&) = default;
};

struct LineInput {
  std::string garment_id;
  std::string service_id;
  std::uint32_t quantity = 0;
  std::optional<std::int64_t> unit_price_override_minor;
  friend bool operator==(const LineInput&, const LineInput&) = default;
};

struct OrderInput {
  CustomerInput customer;
  std::vector<LineInput> items;  // may be empty; pricing refuses that
  std::optional<std::int64_t> manual_discount_minor;
  friend bool operator==(const OrderInput&, const OrderInput&) = default;
};

inline json::Record<CustomerInput> json_record(json::Tag<CustomerInput>) {
  using R = CustomerInput;
  return json::Record<R>("CustomerInput")
      .field("name", &R::name)
      .field("phone", &R::phone)
      .field("customerId", &R::customer_id)
      .field("address", &R::address, json::kOmitWhenAbsent);
}

inline json::Record<LineInput> json_record(json::Tag<LineInput>) {
  using R = LineInput;
  return json::Record<R>("LineInput")
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("quantity", &R::quantity)
      .field("unitPriceOverrideMinor", &R::unit_price_override_minor, json::kOmitWhenAbsent);
}

inline json::Record<OrderInput> json_record(json::Tag<OrderInput>) {
  using R = OrderInput;
  return json::Record<R>("OrderInput")
      .field("customer", &R::customer)
      .field("items", &R::items)
      .field("manualDiscountMinor", &R::manual_discount_minor, json::kOmitWhenAbsent);
}

}  // namespace wexlo::catalogue
