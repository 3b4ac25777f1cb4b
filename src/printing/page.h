// The page model that both layouts produce and both consumers read (the PDF drawing and the on-screen
// preview), the interface through which a layout measures text, and the text helpers the layouts share.
// Coordinates are PDF points from the page's top left corner, y growing downward.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexlo::printing {

struct StyledRule {
  float x1_pt = 0;
  float x2_pt = 0;
  float y_pt = 0;
  friend bool operator==(const StyledRule&, const StyledRule&) = default;
};

// One line of text, already broken; `y_pt` is its top and the baseline lies at `y_pt` + `size_pt`.
struct StyledLine {
  std::string text;
  float size_pt = 0;
  float x_pt = 0;
  float y_pt = 0;
  bool bold = false;
  friend bool operator==(const StyledLine&, const StyledLine&) = default;
};

struct LaidOutPage {
  std::vector<StyledRule> rules;
  std::vector<StyledLine> lines;
  friend bool operator==(const LaidOutPage&, const LaidOutPage&) = default;
};

// How a layout asks for the advance width of a text set on one line in the sans-serif face.
class TextMeter {
 public:
  virtual ~TextMeter() = default;
  virtual float width_pt(std::string_view text, bool bold, float size_pt) = 0;
};

// Any text as one clean printable line: control characters become spaces, runs of white space one space,
// nothing at either end.
std::string safe_text(std::string_view text);

// Greedy word wrapping by measured width; never empty (a text without words gives one empty line).
std::vector<std::string> wrap_text(std::string_view text, bool bold, TextMeter& meter, float width_limit_pt,
                                   float size_pt);

// Paise as rupee text: "₹123.45", "-₹2.50"; no grouping separators.
std::string format_money(std::int64_t amount_minor);

}  // namespace wexlo::printing
