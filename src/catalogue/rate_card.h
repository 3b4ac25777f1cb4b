// Editing the rate card as one batch: renaming, removing and bringing back garments and services, choosing
// garment pictures, adding garments and services, and setting or clearing the price of any cell. The batch is
// applied in one counter write transaction with one audit row per applied change, whole or not at all.
// Nothing is ever deleted: a removed garment or service keeps its row (active 0) and its prices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::catalogue {

inline constexpr std::size_t kMaxRateCardEntries = 2000;

struct RateCardRowEdit {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> picture;  // garments only
  bool removed = false;
};

struct RateCardNewRow {
  std::string ref;  // the caller's handle for the row within the batch; prices may use it as an id
  std::string name;
  std::optional<std::string> picture;  // garments only
};

struct RateCardPrice {
  std::string garment_id;  // an id, or the ref of a row added in the batch
  std::string service_id;
  std::optional<std::int64_t> price_minor;  // none: not sold with that service
};

struct RateCardChanges {
  std::vector<RateCardRowEdit> garments;
  std::vector<RateCardRowEdit> services;
  std::vector<RateCardNewRow> new_garments;
  std::vector<RateCardNewRow> new_services;
  std::vector<RateCardPrice> prices;
};

inline json::Record<RateCardRowEdit> json_record(json::Tag<RateCardRowEdit>) {
  using R = RateCardRowEdit;
  return json::Record<R>("RateCardRowEdit")
      .field("id", &R::id)
      .field("name", &R::name)
      .field("picture", &R::picture)
      .field("removed", &R::removed, json::kDefaulted);
}

inline json::Record<RateCardNewRow> json_record(json::Tag<RateCardNewRow>) {
  using R = RateCardNewRow;
  return json::Record<R>("RateCardNewRow")
      .field("ref", &R::ref)
      .field("name", &R::name)
      .field("picture", &R::picture);
}

inline json::Record<RateCardPrice> json_record(json::Tag<RateCardPrice>) {
  using R = RateCardPrice;
  return json::Record<R>("RateCardPrice")
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("priceMinor", &R::price_minor);
}

inline json::Record<RateCardChanges> json_record(json::Tag<RateCardChanges>) {
  using R = RateCardChanges;
  return json::Record<R>("RateCardChanges")
      .field("garments", &R::garments, json::kDefaulted)
      .field("services", &R::services, json::kDefaulted)
      .field("newGarments", &R::new_garments, json::kDefaulted)
      .field("newServices", &R::new_services, json::kDefaulted)
      .field("prices", &R::prices, json::kDefaulted);
}

// A name's words joined by one space; 1 to `limit` characters, else "Give the {kind} a name of 1 to {limit}
// characters.".
Result<std::string> clean_name(std::string_view name, std::string_view kind, std::size_t limit);

// Applies the batch and answers the catalogue read after the commit.
Result<Catalogue> save_rate_card(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const RateCardChanges& changes);

}  // namespace wexlo::catalogue
