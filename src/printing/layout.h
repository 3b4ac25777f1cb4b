// Page layout of print documents: a bill as landscape pages (header block, item table over as many pages as
// it needs, terms beside the totals, footer), tags as one page per continuous strip (a single strip unless
// the order's tags are longer than the printer's longest strip), every strip page the same size. A layout is
// pure: document, page size and meter in, pages out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/page.h"
#include "printing/print_document.h"
#include "printing/print_error.h"

namespace wexlo::printing {

inline constexpr std::size_t kMaxBillPages = 50;

// The one entry point: a bill goes to layout_bill, a tag strip to layout_tag_strip.
PrintResult<std::vector<LaidOutPage>> layout_document(const PrintDocument& document, TextMeter& meter,
                                                      float page_width_pt, float page_height_pt);

PrintResult<std::vector<LaidOutPage>> layout_bill(const BillDocument& bill, TextMeter& meter,
                                                  float page_width_pt, float page_height_pt);

PrintResult<std::vector<LaidOutPage>> layout_tag_strip(const TagDocument& tags, TextMeter& meter,
                                                       float page_width_pt, float page_height_pt);

// The item table heading at y, between rules at y - 6 and y + 13; gives y + 13.
float add_table_heading(LaidOutPage& page, TextMeter& meter, float y, float right);

// The top of a follow-on bill page: "Bill: {} (continued)" and the table heading.
void add_continuation_header(LaidOutPage& page, std::string_view order_number, TextMeter& meter, float right);

// The footer's non-empty lines, each cleaned.
std::vector<std::string> bill_footer_lines(std::string_view footer);

}  // namespace wexlo::printing
