// The length of one garment tag: held as a count of tenths of a millimetre, written on the command interface
// and in stored tag documents as a number of millimetres with at most one decimal. The shop settings and the
// tag document read and write it through these two functions, with the same refusals.
#pragma once

#include <cstdint>

#include "core/json.h"
#include "core/result.h"

namespace wexlo::shop_settings::tenths_mm {

// Any JSON number, integer or fraction, that is finite, from 0 to 6553.5 (a negative zero counts as zero),
// and within 0.001 tenth of a whole tenth. Refusals: "tag length must be a finite millimetre value", "tag
// length must use at most one decimal place", and the JSON layer's type error for a value that is no number.
Result<std::uint16_t> read(const json::Json& value);

// The tenths divided by 10, as a JSON number (the writer gives its shortest form with at least one decimal:
// 30.0, 32.5, 6553.5).
json::Json write(std::uint16_t tenths);

}  // namespace wexlo::shop_settings::tenths_mm
