// The checks every print document passes before it is laid out, for paper or for the screen, and how a run
// of tags is cut into strips the tag printer takes. The first rule that fails is the answer.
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

// The longest continuous strip the tag printer takes, and the blank leader ahead of a strip's first tag, in
// tenths of a millimetre.
inline constexpr std::uint32_t kMaxStripTenthsMm = 32767;
inline constexpr std::uint32_t kStripLeaderTenthsMm = 100;

// How a tag document is printed: its tags, in position order, fill `count` strips of `tags_per_strip` each
// (the last strip takes what is left), and every strip is the same length (a leader and `tags_per_strip`
// tags) so that one job, one PDF of equal pages, fits one media size. A document whose whole strip fits the
// printer is one strip; a longer one is split as evenly as the strip count allows, so the blank tail of the
// last strip is shorter than one tag for each extra strip.
struct TagStrips {
  std::uint32_t count = 1;
  std::uint32_t tags_per_strip = 0;
  std::uint16_t length_tenths_mm = kStripLeaderTenthsMm;  // of every strip
  friend bool operator==(const TagStrips&, const TagStrips&) = default;
};
PrintResult<TagStrips> tag_strips(const TagDocument& tags);

}  // namespace wexlo::printing
