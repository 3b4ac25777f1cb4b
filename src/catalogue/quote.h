// The quote: a draft order priced on the rate card as of one instant, with the automatic discount of its
// customer (or of the whole shop), the cashier's extra discount and the time the order is promised for.
// Order entry saves an order only when a fresh quote equals the one the cashier reviewed, so every field,
// the rate versions and the promised time included, takes part in the equality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/order_input.h"
#include "core/clock.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::catalogue {

inline constexpr std::string_view kCatalogueVersion = "2";

struct QuoteLine {
  std::string garment_id;
  std::string service_id;
  std::string garment;      // garments.name_en when quoted
  std::string service;      // service_methods.name
  std::string service_key;  // service_methods.service_key
  std::uint32_t quantity = 0;
  std::int64_t unit_price_minor = 0;  // the override when given, else the list price
  std::int64_t list_price_minor = 0;
  std::int64_t line_total_minor = 0;
  std::int64_t rate_version = 0;
  friend bool operator==(const QuoteLine&, const QuoteLine&) = default;
};

struct Quote {
  std::vector<QuoteLine> lines;
  std::int64_t subtotal_minor = 0;
  std::int64_t discount_percent_bp = 0;  // the automatic rate, as resolve_discount answers it
  std::int64_t discount_minor = 0;       // automatic plus manual
  std::int64_t manual_discount_minor = 0;
  std::int64_t total_minor = 0;
  std::uint32_t piece_count = 0;
  std::string promised_at;  // RFC 3339, milliseconds, "Z"
  std::string catalogue_version;
  friend bool operator==(const Quote&, const Quote&) = default;
};

// Every key is required when read; undeclared keys are ignored; nothing but shape is checked.
inline json::Record<QuoteLine> json_record(json::Tag<QuoteLine>) {
  using R = QuoteLine;
  return json::Record<R>("QuoteLine")
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("garment", &R::garment)
      .field("service", &R::service)
      .field("serviceKey", &R::service_key)
      .field("quantity", &R::quantity)
      .field("unitPriceMinor", &R::unit_price_minor)
      .field("listPriceMinor", &R::list_price_minor)
      .field("lineTotalMinor", &R::line_total_minor)
      .field("rateVersion", &R::rate_version);
}

inline json::Record<Quote> json_record(json::Tag<Quote>) {
  using R = Quote;
  return json::Record<R>("Quote")
      .field("lines", &R::lines)
      .field("subtotalMinor", &R::subtotal_minor)
      .field("discountPercentBp", &R::discount_percent_bp)
      .field("discountMinor", &R::discount_minor)
      .field("manualDiscountMinor", &R::manual_discount_minor)
      .field("totalMinor", &R::total_minor)
      .field("pieceCount", &R::piece_count)
      .field("promisedAt", &R::promised_at)
      .field("catalogueVersion", &R::catalogue_version);
}

// The promised time of an order taken at `now`: 17:00 India time on the second shop day after the shop day
// of `now`, as "YYYY-MM-DDT11:30:00.000Z".
std::string due_time(core::Instant now);

// Prices `draft` as of `now`, reading through `pool`: one statement per line, then one connection for the
// customer and discount lookups. Opens no transaction and writes nothing. The first failing check answers.
Result<Quote> quote_at(storage::ConnectionPool& pool, const OrderInput& draft, core::Instant now);

// The quote command: any signed-in account, the read-only pool, the current time.
Result<Quote> quote_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const OrderInput& input);

}  // namespace wexlo::catalogue
