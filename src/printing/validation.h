// The checks every print document passes before it is laid out, for paper or for the screen, and the length
// of a whole tag strip. The first rule that fails is the answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "printing/print_document.h"
#include "printing/print_error.h"

namespace wexlo::printing {

inline constexpr std::size_t kMaxTagPieces = 500;

// Success, or the InvalidRequest error of the first failed rule. Reads the document only.
PrintResult<void> validate_document(const PrintDocument& document);
PrintResult<void> validate_bill(const BillDocument& bill);
PrintResult<void> validate_tags(const TagDocument& tags);

// The strip's length in tenths of a millimetre: every tag plus a 10 mm leader ahead of the first.
PrintResult<std::uint16_t> tag_strip_length_tenths_mm(const TagDocument& tags);

}  // namespace wexlo::printing
