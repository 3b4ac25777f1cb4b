// Conversion of tag lengths between millimetres and tenths of a millimetre.
#include "shop_settings/tag_length.h"

#include <cmath>

#include "core/json_decode.h"

namespace wexlo::shop_settings::tenths_mm {

Result<std::uint16_t> read(const json::Json& value) {
  const double millimetres = TRY(json::decode<double>(value));
  if (!std::isfinite(millimetres) || millimetres < 0.0 || millimetres > 6553.5) {
    return fail("tag length must be a finite millimetre value");
  }
  const double product = millimetres * 10.0;
  const double whole = std::round(product);  // halfway cases away from zero
  if (std::fabs(product - whole) > 0.001) return fail("tag length must use at most one decimal place");
  if (whole <= 0.0) return std::uint16_t{0};
  if (whole >= 65535.0) return std::uint16_t{65535};
  return static_cast<std::uint16_t>(whole);
}

json::Json write(std::uint16_t tenths) {
  return json::Json(static_cast<double>(tenths) / 10.0);
}

}  // namespace wexlo::shop_settings::tenths_mm
