// The compact form and fingerprint of a save request.
#include "orders/order_input.h"

#include "core/hash.h"
#include "core/json.h"

namespace wexlo::orders {

std::string compact_json(const SaveInput& input) {
  return json::write(json::encode(input));
}

Result<std::string> submission_hash(const SaveInput& input) {
  // The writer cannot fail for a request that was read from JSON, so this never answers
  // "Could not fingerprint order submission: ...".
  return core::hex(core::sha256(compact_json(input)));
}

}  // namespace wexlo::orders
