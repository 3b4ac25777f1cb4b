// The bill preview: a bill laid out on an A5 landscape page with an estimated text width, returned as JSON
// pages that the interface draws itself. No PDF is made and no printer is involved.
#pragma once

#include <string_view>
#include <vector>

#include "core/json.h"
#include "printing/page.h"
#include "printing/print_document.h"
#include "printing/print_error.h"

namespace wexlo::printing {

inline constexpr float kPreviewWidthPt = 595.2756f;    // 210 mm
inline constexpr float kPreviewHeightPt = 419.52756f;  // 148 mm

// The preview's meter: characters times size times 0.52 (regular) or 0.56 (bold).
class ApproxMeter final : public TextMeter {
 public:
  float width_pt(std::string_view text, bool bold, float size_pt) override;
};

struct BillPreview {
  float width_pt = kPreviewWidthPt;
  float height_pt = kPreviewHeightPt;
  std::vector<LaidOutPage> pages;
};

// Validates and lays out a copy of the bill; the bill itself is untouched.
PrintResult<BillPreview> preview_bill(const BillDocument& bill);

// {"widthPt":…,"heightPt":…,"pages":[{"rules":[{"x1Pt","x2Pt","yPt"}],"lines":[{"text","sizePt","bold",
// "xPt","yPt"}]}]}, numbers in the shortest form that reads back to the same single-precision value.
json::Json preview_json(const BillPreview& preview);

}  // namespace wexlo::printing
