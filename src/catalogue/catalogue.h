// The whole rate card as one read-only answer: every garment, every service and every cell of the
// garment-by-service grid exactly as the three tables hold them, removed rows included (what to hide is the
// interface's choice). Also the rule by which a garment's picture key is accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::catalogue {

// Each row object holds its columns under their result names, keys ascending (storage::row_value), already
// in the result tree's form so that answering does not copy the rows again.
struct Catalogue {
  std::vector<json::Json> garments;
  std::vector<json::Json> services;
  std::vector<json::Json> rates;
};

inline json::Record<Catalogue> json_record(json::Tag<Catalogue>) {
  using R = Catalogue;
  return json::Record<R>("Catalogue")
      .field("garments", &R::garments)
      .field("services", &R::services)
      .field("rates", &R::rates);
}

// The answer object {"garments":[...],"services":[...],"rates":[...]}, the rows moved into it.
json::Json catalogue_json(Catalogue&& catalogue);

// Any signed-in account; three reads in one read transaction on the read-only pool.
Result<Catalogue> catalogue(const storage::DatabaseState& state, const staff::CounterSession& session);

// The picture key to store: the fallback when no picture or an empty one is given; the text itself when it
// is at most 40 bytes of a-z, 0-9 and "-"; otherwise "Choose one of the pictures shown.".
Result<std::string> picture_for(std::optional<std::string_view> picture, std::string_view fallback);

}  // namespace wexlo::catalogue
