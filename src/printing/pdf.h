// Drawing laid-out pages as PDF in memory with cairo, text set and measured through Pango so that Devanagari
// is shaped and falls back to a font that has it. The PDF never touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "printing/page.h"
#include "printing/print_document.h"
#include "printing/print_error.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace wexlo::printing {

// The page a document is drawn on, in points: a bill on A4 landscape, a tag strip 50 mm wide and as long as
// the strip (each strip of a long order one such page).
inline constexpr float kBillPdfWidthPt = 841.89f;
inline constexpr float kBillPdfHeightPt = 595.28f;
inline constexpr float kTagPdfWidthPt = 141.73228f;

// The meter of the printing path: measures with the very face and settings it draws with, on one cairo
// context (valid only while that context lives). A text Pango cannot measure is as wide as the largest float,
// so it never fits.
class CairoMeter final : public TextMeter {
 public:
  explicit CairoMeter(cairo_t* context);
  CairoMeter(const CairoMeter&) = delete;
  CairoMeter& operator=(const CairoMeter&) = delete;
  ~CairoMeter() override;

  // Unhinted advances scale exactly with the size, so each text is shaped once per weight (at a reference
  // size) and scaled; a layout asks for the same words at several sizes while it chooses one.
  float width_pt(std::string_view text, bool bold, float size_pt) override;

  // Sets up the layout for one line of text; gives false when the context is in an error state.
  bool prepare(std::string_view text, bool bold, float size_pt);
  PangoLayout* layout() const { return layout_; }

 private:
  cairo_t* context_;
  PangoLayout* layout_;
  PangoFontDescription* regular_;
  PangoFontDescription* bold_;
  std::unordered_map<std::string, double> regular_widths_;  // at kReferenceSize
  std::unordered_map<std::string, double> bold_widths_;
};

struct PdfOutput {
  std::string bytes;
  int unknown_glyphs = 0;  // glyphs no installed font could show, over every text drawn
};

// Lays the document out on its page (measuring with a CairoMeter) and draws it.
PrintResult<PdfOutput> render_pdf_output(const PrintDocument& document);
PrintResult<std::string> render_pdf(const PrintDocument& document);

}  // namespace wexlo::printing
