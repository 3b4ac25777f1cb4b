// PDF drawing of bills and tag strips: a cairo PDF surface writing to a byte buffer, rules stroked first,
// then each text line set with Pango at its baseline.
#include "printing/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <limits>
#include <memory>

#include "printing/layout.h"
#include "printing/validation.h"

namespace wexlo::printing {

namespace {

// Turns a document into PDF bytes in one pass. The page size is chosen first, then a cairo surface
// is opened that streams into a string, and one meter on its context serves both the layout, which
// asks for widths, and the drawing, which sets each line again. Cairo keeps an error once it has
// occurred, so the status is read after each drawing step and the first failure ends the work. The
// bytes are complete only after the surface has been finished.
PangoFontDescription* sans(PangoWeight weight) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, "Sans");
  pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(description, weight);
  return description;
}

// The closure is the output string, which must stay in place for as long as the surface can write.
cairo_status_t append_to_buffer(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

std::string status_text(cairo_status_t status) {
  return cairo_status_to_string(status);
}

}  // namespace

// Creates the layout and one font description per weight, which the meter owns; the context is
// borrowed.
CairoMeter::CairoMeter(cairo_t* context)
    : context_(context),
      layout_(pango_cairo_create_layout(context)),
      regular_(sans(PANGO_WEIGHT_NORMAL)),
      bold_(sans(PANGO_WEIGHT_BOLD)) {
  // Unhinted metrics, so a width does not depend on the device and scales with the size.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  // Borrowed from the layout, so it is not released here, unlike the options.
  PangoContext* pango_context = pango_layout_get_context(layout_);
  pango_cairo_context_set_font_options(pango_context, options);
  // Pango would otherwise round glyph positions to whole units, and a width measured at one size
  // could not be scaled to another.
  pango_context_set_round_glyph_positions(pango_context, FALSE);
  cairo_font_options_destroy(options);
  // The layout has to be told that its context changed, or it could go on using what it computed
  // with the old options.
  pango_layout_context_changed(layout_);
}

CairoMeter::~CairoMeter() {
  g_object_unref(layout_);
  pango_font_description_free(regular_);
  pango_font_description_free(bold_);
}

// Also gives false for invalid UTF-8. The layout is shared and holds the last text set, so a
// caller must prepare its line immediately before using layout(); a measurement in between may
// replace it.
bool CairoMeter::prepare(std::string_view text, bool bold, float size_pt) {
  if (cairo_status(context_) != CAIRO_STATUS_SUCCESS) return false;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  PangoFontDescription* description = bold ? bold_ : regular_;
  // An absolute size is in Pango units of the drawing space, here points, so no screen resolution
  // enters into it.
  pango_font_description_set_absolute_size(description, static_cast<double>(size_pt) * PANGO_SCALE);
  pango_layout_set_font_description(layout_, description);
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  return true;
}

// A text 250 points wide at the reference size of 100 is 250 x 12 / 100 = 30 points at size 12.
// The weights have separate maps because the same text differs in width between them.
float CairoMeter::width_pt(std::string_view text, bool bold, float size_pt) {
  constexpr double kReferenceSize = 100;
  auto& widths = bold ? bold_widths_ : regular_widths_;
  const std::string key(text);
  auto found = widths.find(key);
  if (found == widths.end()) {
    // The failure value is returned without being stored, so a later call tries again.
    if (!prepare(text, bold, static_cast<float>(kReferenceSize))) return std::numeric_limits<float>::max();
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    found = widths.emplace(key, static_cast<double>(logical.width) / PANGO_SCALE).first;
  }
  return static_cast<float>(found->second * size_pt / kReferenceSize);
}

PrintResult<PdfOutput> render_pdf_output(const PrintDocument& document) {
  float width = kBillPdfWidthPt;
  float height = kBillPdfHeightPt;
  if (const TagDocument* tags = document.tags()) {
    // A strip longer than the printer takes is several strips, each a page of its own of one size.
    const TagStrips strips = PRINT_TRY(tag_strips(*tags));
    width = kTagPdfWidthPt;
    // Tenths of a millimetre to points: 1116 x 72 / 254 is about 316.35.
    height = static_cast<float>(strips.length_tenths_mm) * 72.0f / 254.0f;
  }

  // Declared before the surface and so destroyed after it: on an early return the surface may
  // still write its remaining output here.
  PdfOutput output;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(append_to_buffer, &output.bytes, width, height));
  // Cairo returns an object in an error state rather than null, so the status is what has to be
  // tested.
  if (cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return print_fail(PrintErrorKind::kAdapterFailed,
                      "could not create the print PDF: " + status_text(status));
  }
  std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
  if (cairo_status_t status = cairo_status(context.get()); status != CAIRO_STATUS_SUCCESS) {
    return print_fail(PrintErrorKind::kAdapterFailed,
                      "could not create the PDF drawing context: " + status_text(status));
  }
  cairo_t* cr = context.get();
  {
    // The inner block ends the meter's life before the context is released below.
    CairoMeter meter(cr);
    // Measured with the same meter that draws, so lines broken to fit here have the same width on
    // the page.
    const std::vector<LaidOutPage> pages = PRINT_TRY(layout_document(document, meter, width, height));
    for (const LaidOutPage& page : pages) {
      cairo_set_line_width(cr, 0.5);
      for (const StyledRule& rule : page.rules) {
        cairo_move_to(cr, rule.x1_pt, rule.y_pt);
        cairo_line_to(cr, rule.x2_pt, rule.y_pt);
        cairo_stroke(cr);
        if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
          return print_fail(PrintErrorKind::kAdapterFailed,
                            "could not draw bill rule: " + status_text(status));
        }
      }
      for (const StyledLine& line : page.lines) {
        if (!meter.prepare(line.text, line.bold, line.size_pt)) {
          return print_fail(PrintErrorKind::kAdapterFailed,
                            "could not draw bill or tag text: " + status_text(cairo_status(cr)));
        }
        PangoLayout* layout = meter.layout();
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
        // Pango places a layout by its top, while the page model fixes the baseline. With y 100,
        // size 10 and a layout baseline of 11, the top goes to 99 and the baseline lands on 110.
        cairo_move_to(cr, line.x_pt, static_cast<double>(line.y_pt) + line.size_pt - baseline);
        pango_cairo_show_layout(cr, layout);
        output.unknown_glyphs += pango_layout_get_unknown_glyphs_count(layout);
        if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
          return print_fail(PrintErrorKind::kAdapterFailed,
                            "could not draw bill or tag text: " + status_text(status));
        }
      }
      // Emits the page and starts an empty one; without it the next page would be drawn over this
      // one.
      cairo_show_page(cr);
      if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
        return print_fail(PrintErrorKind::kAdapterFailed,
                          "could not finish a bill or tag page: " + status_text(status));
      }
    }
  }
  // The context goes first, then finishing the surface writes the end of the PDF. An error can
  // still appear at that point, hence one more check.
  context.reset();
  cairo_surface_finish(surface.get());
  if (cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return print_fail(PrintErrorKind::kAdapterFailed,
                      "could not finish the print PDF: " + status_text(status));
  }
  // A good status without any bytes is treated as a failure too.
  if (output.bytes.empty()) {
    return print_fail(PrintErrorKind::kAdapterFailed, "Cairo returned the print PDF in an unknown format");
  }
  return output;
}

PrintResult<std::string> render_pdf(const PrintDocument& document) {
  PdfOutput output = PRINT_TRY(render_pdf_output(document));
  // A member of a local is not moved implicitly, so without the move the whole PDF would be
  // copied.
  return std::move(output.bytes);
}

}  // namespace wexlo::printing
