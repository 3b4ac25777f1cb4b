// What drawing a bill costs: a 20-line bill laid out (measured in the printing face) and drawn to PDF in
// memory, beside an empty cairo PDF page in memory, the library call it rests on; and the layout alone with
// the preview's estimate, the computation under both preview commands.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "printing/layout.h"
#include "printing/pdf.h"
#include "printing/preview.h"
#include "support/counter_fixture.h"

namespace wexlo::printing {
namespace {

// Fixed sample data feeds a set of Google Benchmark loops. The bill built here is the same on
// every call and is the input of the PDF, preview and layout benchmarks, while twenty_line_draft
// builds the JSON order that both command benchmarks send through run_command. Inputs are built
// before the timed loop, so building them is not part of the result. Where a benchmark opens a
// cairo surface itself, the output goes to discard, which counts the bytes instead of keeping
// them. The two command benchmarks share one fixture.
BillDocument twenty_line_bill() {
  BillDocument bill;
  bill.header.shop_name = "Shubh Laundry & Dry Cleaners";
  bill.header.address = "Shop 4, Sai Complex, FC Road, Pune 411004";
  bill.header.phone = "020 2553 1234";
  bill.header.message = "Open 9 am to 9 pm, all days";
  bill.header.footer = "Thank you for choosing us.\nधन्यवाद!";
  bill.order_number = "LA-20260105-0042";
  bill.created_at_ist = "05 Jan 2026 03:30 PM";
  bill.promised_at_ist = "07 Jan 2026 05:00 PM";
  bill.customer_name = "Meera Joshi";
  bill.customer_phone = "9876543210";
  const char* garments[] = {"Shirt", "Trousers", "Saree", "Kurta", "Bedsheet (double)"};
  const char* services[] = {"Wash & Iron", "Dry clean", "Steam press", "Wash & Fold"};
  // Five garments and four services have no common factor, so the 20 lines show every pairing
  // exactly once. Quantities cycle through 1 to 3 and prices through 3000 to 6000: i = 5 gives 3
  // pieces at 5500, a line of 16500.
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t quantity = 1 + i % 3;
    const std::int64_t price = 3000 + 500 * (i % 7);
    bill.items.push_back({garments[i % 5], services[i % 4], quantity, price, quantity * price});
    bill.subtotal_minor += quantity * price;
    bill.physical_piece_count += quantity;
  }
  // The rate and the amount are stored separately and must change together: 1000 basis points is
  // 10 %, hence the division by 10. The lines add up to 171000, so the discount is 17100 and,
  // after 10000 paid, the balance is 143900.
  bill.discount_percent_bp = 1000;
  bill.discount_minor = bill.subtotal_minor / 10;
  bill.paid_minor = 10000;
  bill.balance_minor = bill.subtotal_minor - bill.discount_minor - bill.paid_minor;
  return bill;
}

// Cairo calls this for each chunk of PDF it writes. The closure must point to a std::size_t that
// outlives the surface, and any status but success would put the surface into an error state.
cairo_status_t discard(void* closure, const unsigned char*, unsigned int length) {
  *static_cast<std::size_t*>(closure) += length;
  return CAIRO_STATUS_SUCCESS;
}

void BM_EmptyCairoPdfPage(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    // The size is A4 landscape in points, the same as in the layout benchmark below.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, &bytes, 841.89, 595.28);
    cairo_t* context = cairo_create(surface);
    cairo_show_page(context);
    cairo_destroy(context);
    // Finishing writes the rest of the PDF through discard, so it must happen while bytes is still
    // in scope.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EmptyCairoPdfPage)->Unit(benchmark::kMillisecond);

void BM_TwentyLineBillToPdf(benchmark::State& state) {
  const PrintDocument document{twenty_line_bill()};
  for (auto _ : state) {
    auto pdf = render_pdf(document);
    // A failed rendering ends the whole run, so no time is reported for a bill that was not drawn.
    if (!pdf) {
      std::fprintf(stderr, "%s\n", pdf.error().display().c_str());
      std::abort();
    }
    benchmark::DoNotOptimize(pdf->size());
  }
}
BENCHMARK(BM_TwentyLineBillToPdf)->Unit(benchmark::kMillisecond);

void BM_TwentyLineBillPreview(benchmark::State& state) {
  const BillDocument bill = twenty_line_bill();
  for (auto _ : state) {
    auto preview = preview_bill(bill);
    if (!preview) std::abort();
    // Turning the preview into JSON is inside the loop and counts towards the time.
    benchmark::DoNotOptimize(preview_json(*preview));
  }
}
BENCHMARK(BM_TwentyLineBillPreview)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wexlo::printing

namespace wexlo::printing {
namespace {
void BM_TwentyLineBillLayoutWithPango(benchmark::State& state) {
  const PrintDocument document{twenty_line_bill()};
  std::size_t bytes = 0;
  // One surface and context serve all iterations, so their creation is not timed. bytes is
  // declared before them because destroying the surface still writes through discard.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, &bytes, 841.89, 595.28);
  cairo_t* context = cairo_create(surface);
  for (auto _ : state) {
    CairoMeter meter(context);  // a fresh meter, as each submission has
    auto pages = layout_document(document, meter, 841.89f, 595.28f);
    benchmark::DoNotOptimize(pages->size());
  }
  cairo_destroy(context);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TwentyLineBillLayoutWithPango)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace wexlo::printing

// The draft preview command on a fresh shop database beside the quote command it prices with: the preview
// adds a settings read, the bill and its layout.
namespace wexlo::printing {
namespace {
// The two garment and service pairs alternate, but each line has its own price override, from 1000
// for i = 0 to 2900 for i = 19, so no two lines are identical.
json::Json twenty_line_draft() {
  json::Json items = json::Json::array();
  const char* lines[][2] = {{"g-shirt", "svc-iron"}, {"g-saree", "svc-dry-clean"}};
  for (int i = 0; i < 20; ++i) {
    items.push_back({{"garmentId", lines[i % 2][0]},
                     {"serviceId", lines[i % 2][1]},
                     {"quantity", 1 + i % 3},
                     {"unitPriceOverrideMinor", 1000 + 100 * i}});
  }
  return {{"customer", {{"name", "Meera Joshi"}, {"phone", "9876543210"}}}, {"items", items}};
}

void run_command(benchmark::State& state, const char* name) {
  // The first command benchmark to run creates the fixture, before its timed loop, and the other
  // reuses it. It is never deleted, so its destructor does not run at program exit.
  static testing::CounterFixture* counter = new testing::CounterFixture();
  const json::Json args = {{"input", twenty_line_draft()}};
  for (auto _ : state) {
    auto answer = counter->call(name, args);
    benchmark::DoNotOptimize(answer);
  }
}
void BM_QuoteCommand(benchmark::State& state) {
  run_command(state, "counter_quote_order");
}
void BM_DraftPreviewCommand(benchmark::State& state) {
  run_command(state, "counter_preview_draft_bill");
}
BENCHMARK(BM_QuoteCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DraftPreviewCommand)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace wexlo::printing
