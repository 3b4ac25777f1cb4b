// PDF drawing: page sizes, shaped Devanagari with no missing glyph, and the printing meter.
#include "printing/pdf.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <limits>
#include <regex>

namespace wexlo::printing {
namespace {

// Renders whole documents and checks the resulting bytes: page sizes are read back from the
// /MediaBox text, and missing glyphs from the output's unknown_glyphs count. The bill built here
// feeds the bill tests, one of which changes a name to force a missing glyph. The tag tests vary
// piece count and tag length to reach a single page, a refusal and a split over two pages. The
// last test leaves PDFs aside and compares CairoMeter widths with Pango's own on a small image
// surface.
BillDocument marathi_bill() {
  BillDocument bill;
  bill.header.shop_name = "शुभ लॉन्ड्री";
  bill.header.footer = "धन्यवाद! पुन्हा भेट द्या.";
  bill.order_number = "LA-7";
  bill.created_at_ist = "05 Jan 2026 03:30 PM";
  bill.promised_at_ist = "07 Jan 2026 06:00 PM";
  bill.customer_name = "मीरा जोशी";
  // The figures agree: 2 x 15000 plus 4000 is the subtotal 34000, and 2 + 1 pieces make 3.
  bill.items = {{"साडी", "ड्राय क्लीन", 2, 15000, 30000}, {"Shirt", "Wash & Iron", 1, 4000, 4000}};
  bill.subtotal_minor = 34000;
  bill.paid_minor = 0;
  bill.balance_minor = 34000;
  bill.physical_piece_count = 3;
  return bill;
}

// The page's width and height from its media box.
std::pair<double, double> media_box(const std::string& pdf) {
  std::smatch match;
  // Searches the raw bytes, so the box must be stored uncompressed. Without a match the pair is 0
  // by 0, which fails the size checks.
  if (!std::regex_search(pdf, match, std::regex(R"(/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])")))
    return {};
  return {std::stod(match[1]), std::stod(match[2])};
}

TEST(PdfDrawing, BillIsAnA4LandscapePdfWithEveryGlyphFound) {
  auto output = render_pdf_output(PrintDocument{marathi_bill()});
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_TRUE(output->bytes.starts_with("%PDF-"));
  const auto [width, height] = media_box(output->bytes);
  // 297 mm x 72 / 25.4 is 841.89. 210 mm is 595.276, so the tolerance below accepts only the
  // height rounded to 595.28.
  EXPECT_NEAR(width, 841.89, 0.001);
  EXPECT_NEAR(height, 595.28, 0.001);
  // The terms, the shop name and the rupee sign all have glyphs in an installed font.
  EXPECT_EQ(output->unknown_glyphs, 0);
}

TEST(PdfDrawing, CountsGlyphsThatNoFontHas) {
  BillDocument bill = marathi_bill();
  bill.customer_name = "\U00012000";  // cuneiform: no installed font has it
  auto output = render_pdf_output(PrintDocument{bill});
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_GT(output->unknown_glyphs, 0);
}

TEST(PdfDrawing, TagStripIsFiftyMillimetresWideAndAsLongAsTheStrip) {
  TagDocument tags;
  tags.order_number = "LA-7";
  tags.customer_name = "मीरा";
  tags.tag_length_tenths_mm = 1016;
  tags.pieces = {{"AB12", "साडी", "Dry clean", 1, 1}};
  auto output = render_pdf_output(PrintDocument{tags});
  ASSERT_TRUE(output) << output.error().display();
  // 1116 tenths of a millimetre are 316.35 points.
  const auto [width, height] = media_box(output->bytes);
  EXPECT_NEAR(width, 141.732, 0.001);
  EXPECT_NEAR(height, 316.346, 0.001);
  EXPECT_EQ(output->unknown_glyphs, 0);
}

TEST(PdfDrawing, LayoutAndStripFailuresPassThrough) {
  TagDocument tags;
  tags.order_number = "LA-7";
  // Splitting happens between tags, so it cannot help a single tag of 3266.8 mm; the call has to
  // return the error.
  tags.tag_length_tenths_mm = 32668;
  tags.pieces.assign(1, TagPiece{"A", "g", "s", 1, 1});
  auto output = render_pdf(PrintDocument{tags});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().display(),
            "Invalid print request: one tag is longer than the printer's maximum continuous strip length");
}

TEST(PdfDrawing, TagsLongerThanOneStripAreOnePdfWithAPagePerStrip) {
  TagDocument tags;
  tags.order_number = "LA-7";
  tags.customer_name = "Meera";
  tags.tag_length_tenths_mm = 300;
  // Positions run from 1 to 150 over the whole order and do not restart on the second strip.
  for (std::uint32_t i = 1; i <= 150; ++i)
    tags.pieces.push_back({"T" + std::to_string(i), "Shirt", "Wash", i, 150});
  auto output = render_pdf_output(PrintDocument{tags});
  ASSERT_TRUE(output) << output.error().display();
  // Two pages, both one strip of 75 tags and its leader: 2260 mm, 6406.3 points.
  const std::regex box(R"(/MediaBox\s*\[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])");
  std::vector<std::pair<double, double>> boxes;
  // The iterator keeps a pointer to the expression, so box must be a named object that outlives
  // the loop.
  for (auto it = std::sregex_iterator(output->bytes.begin(), output->bytes.end(), box);
       it != std::sregex_iterator(); ++it) {
    boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& [width, height] : boxes) {
    EXPECT_NEAR(width, 141.732, 0.001);
    // 75 tags x 300 tenths plus 100 for the leader is 22600 tenths.
    EXPECT_NEAR(height, 22600 * 72.0 / 254.0, 0.01);
  }
}

TEST(CairoMeter, MeasuresWithThePrintingFace) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* context = cairo_create(surface);
  {
    // The inner scope ends the meter before its context is destroyed.
    CairoMeter meter(context);
    EXPECT_EQ(meter.width_pt("", false, 10), 0);
    const float regular = meter.width_pt("Balance due", false, 10);
    EXPECT_GT(regular, 20);
    // 110 would be a full 10 points for each of the 11 characters.
    EXPECT_LT(regular, 110);
    EXPECT_GT(meter.width_pt("Balance due", true, 10), regular);
    EXPECT_NEAR(meter.width_pt("Balance due", false, 20), 2 * regular, 0.5);
    EXPECT_GT(meter.width_pt("₹", false, 10), 0);
    // A width scaled from the reference size is the width Pango gives at that size.
    for (const float size : {7.0f, 7.5f, 9.0f, 22.0f}) {
      for (const bool bold : {false, true}) {
        const std::string text = "Discount (12.5%): -₹12.50 अटी व शर्ती";
        const float scaled = meter.width_pt(text, bold, size);
        // Loads this text at the real size just before the extents are read; Pango reports them in
        // units of 1/PANGO_SCALE point.
        ASSERT_TRUE(meter.prepare(text, bold, size));
        PangoRectangle logical;
        pango_layout_get_extents(meter.layout(), nullptr, &logical);
        EXPECT_NEAR(scaled, logical.width / double(PANGO_SCALE), 0.05) << size << (bold ? " bold" : "");
      }
    }
  }
  cairo_destroy(context);
  cairo_surface_destroy(surface);

  // Cairo answers a negative size with a surface in an error state, not null, so the later calls
  // still have valid pointers.
  cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  cairo_t* broken_context = cairo_create(broken);
  {
    CairoMeter meter(broken_context);
    EXPECT_EQ(meter.width_pt("x", false, 10), std::numeric_limits<float>::max());
  }
  cairo_destroy(broken_context);
  cairo_surface_destroy(broken);
}

}  // namespace
}  // namespace wexlo::printing
