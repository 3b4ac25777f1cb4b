// The bill preview: validation and the bill layout on the preview page, and its JSON form.
#include "printing/preview.h"

#include <charconv>

#include "core/text.h"
#include "printing/layout.h"
#include "printing/validation.h"

namespace wexlo::printing {

namespace {

// The float's shortest decimal form, carried as the double of that text so the writer prints it unchanged.
json::Json point(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double shortest = 0;
  std::from_chars(text, end, shortest);  // never through the locale
  return shortest;
}

}  // namespace

float ApproxMeter::width_pt(std::string_view text, bool bold, float size_pt) {
  const float count = static_cast<float>(core::char_count(text));
  return size_pt * count * (bold ? 0.56f : 0.52f);
}

PrintResult<BillPreview> preview_bill(const BillDocument& bill) {
  const PrintDocument document{bill};
  PRINT_TRY(validate_document(document));
  ApproxMeter meter;
  BillPreview preview;
  preview.pages = PRINT_TRY(layout_document(document, meter, kPreviewWidthPt, kPreviewHeightPt));
  return preview;
}

json::Json preview_json(const BillPreview& preview) {
  json::Json pages = json::Json::array();
  for (const LaidOutPage& page : preview.pages) {
    json::Json rules = json::Json::array();
    for (const StyledRule& rule : page.rules) {
      json::Json item = json::Json::object();
      item["x1Pt"] = point(rule.x1_pt);
      item["x2Pt"] = point(rule.x2_pt);
      item["yPt"] = point(rule.y_pt);
      rules.push_back(std::move(item));
    }
    json::Json lines = json::Json::array();
    for (const StyledLine& line : page.lines) {
      json::Json item = json::Json::object();
      item["text"] = line.text;
      item["sizePt"] = point(line.size_pt);
      item["bold"] = line.bold;
      item["xPt"] = point(line.x_pt);
      item["yPt"] = point(line.y_pt);
      lines.push_back(std::move(item));
    }
    json::Json entry = json::Json::object();
    entry["rules"] = std::move(rules);
    entry["lines"] = std::move(lines);
    pages.push_back(std::move(entry));
  }
  json::Json out = json::Json::object();
  out["widthPt"] = point(preview.width_pt);
  out["heightPt"] = point(preview.height_pt);
  out["pages"] = std::move(pages);
  return out;
}

}  // namespace wexlo::printing
