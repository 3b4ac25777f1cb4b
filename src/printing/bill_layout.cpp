// The bill page layout: absolute points on a landscape page, one item font size for the whole bill, page
// breaks that keep the bottom block (terms beside totals, then the footer) together on the last page.
#include <fmt/format.h>

#include <algorithm>

#include "printing/layout.h"

namespace wexlo::printing {

namespace {

// Turns a bill into pages of text lines and rules by moving one cursor, y, down from the shop
// block through the customer block to the item table. Before an item is placed, the totals, terms
// and footer are measured, since their height decides both the item type size and how far down the
// rows may run. Rows then flow page by page, and the bottom block follows the last row or takes a
// new page. The helpers append to the page they are given; right-aligned and centred text is
// measured first, in the weight and size it is drawn with.
constexpr float kMargin = 24;

// The five terms and conditions printed on every bill.
constexpr std::string_view kTerms[] = {
    "अटी व शर्ती :",
    "1. रंग जाणे, अकुंचन होणे किंवा नाजूक कपड्यांचे नुकसान यासाठी आम्ही जबाबदार नाही.",
    "2. कोणतीही तक्रार कपडे घेतल्यानंतर लगेचच करावी.",
    "3. 30 दिवसानंतर न घेतलेल्या कपड्यांची जबाबदारी आमची राहणार नाही.",
    "4. नियम व अटी लागू.",
};

struct TotalsRow {
  std::string text;  // label, ": " and value
  bool bold = false;
};

// Text wider than the room left of the anchor starts at the left margin and runs past the anchor:
// anchor 100 and width 90 give 24, not 10.
float right_x(float anchor, float width) {
  return std::max(anchor - width, kMargin);
}

void add_line(LaidOutPage& page, std::string text, float size, float x, float y, bool bold) {
  page.lines.push_back(StyledLine{std::move(text), size, x, y, bold});
}

void add_rule(LaidOutPage& page, float x2, float y) {
  page.rules.push_back(StyledRule{kMargin, x2, y});
}

void add_right(LaidOutPage& page, TextMeter& meter, std::string text, float size, float anchor, float y,
               bool bold) {
  // Measured before the text is moved into the line, and in the same weight and size, or the right
  // edge would miss the anchor.
  const float x = right_x(anchor, meter.width_pt(text, bold, size));
  add_line(page, std::move(text), size, x, y, bold);
}

// Adds each wrapped line centred, growing y by `advance` a line.
void add_centred(LaidOutPage& page, TextMeter& meter, std::string_view text, bool bold, float size,
                 float content, float advance, float& y) {
  for (std::string& line : wrap_text(text, bold, meter, content, size)) {
    const float width = meter.width_pt(line, bold, size);
    // A line still wider than the content after wrapping would get a negative offset; the clamp
    // holds it at the margin.
    const float x = std::max(kMargin + (content - width) * 0.5f, kMargin);
    add_line(page, std::move(line), size, x, y, bold);
    y += advance;
  }
}

// Hundredths of a percent as text without trailing zeros: 1000 gives 10, 1250 gives 12.5 and 1205
// gives 12.05. The two-digit padding keeps 5 as 0.05 rather than 0.5.
std::string discount_rate(std::int64_t bp) {
  const std::int64_t whole = bp / 100;
  const std::int64_t fraction = bp % 100;
  if (fraction == 0) return fmt::format("{}", whole);
  if (fraction % 10 == 0) return fmt::format("{}.{}", whole, fraction / 10);
  return fmt::format("{}.{:02}", whole, fraction);
}

// Zero or less counts as settled, so an overpaid bill also reads as paid. The summary line and the
// totals both ask here and so use the same words.
std::string_view paid_label(const BillDocument& bill) {
  return bill.balance_minor <= 0 ? "Paid" : "Paid so far";
}

// Gives three to five rows. The discount row needs a positive discount and shows a rate only when
// one is set; the balance row needs a positive balance. The total is worked out here as subtotal
// less discount, while paid and balance are taken from the bill as given.
std::vector<TotalsRow> totals_rows(const BillDocument& bill) {
  std::vector<TotalsRow> rows;
  rows.push_back({"Subtotal: " + format_money(bill.subtotal_minor), false});
  if (bill.discount_minor > 0) {
    const std::string label = bill.discount_percent_bp <= 0
                                  ? std::string("Discount")
                                  : fmt::format("Discount ({}%)", discount_rate(bill.discount_percent_bp));
    rows.push_back({label + ": -" + format_money(bill.discount_minor), false});
  }
  rows.push_back({"Total: " + format_money(bill.subtotal_minor - bill.discount_minor), true});
  rows.push_back({std::string(paid_label(bill)) + ": " + format_money(bill.paid_minor), false});
  if (bill.balance_minor > 0) rows.push_back({"Balance due: " + format_money(bill.balance_minor), true});
  return rows;
}

// Used both to measure the totals and to draw them; if the two differed, the terms would be
// wrapped for the wrong room.
float totals_size(const TotalsRow& row) {
  return row.bold ? 12.0f : 10.0f;
}

// One item's two wrapped cells. The row is as high as the longer cell; the shorter one leaves
// blank lines below it.
struct ItemRow {
  std::vector<std::string> particulars;
  std::vector<std::string> service;
  std::size_t line_count() const { return std::max(particulars.size(), service.size()); }
};

std::vector<ItemRow> wrap_items(const BillDocument& bill, TextMeter& meter, float size, float content) {
  const float particulars_width = 0.27f * content - 10;
  const float service_width = 0.37f * content - 10;
  std::vector<ItemRow> rows;
  rows.reserve(bill.items.size());
  for (const BillItem& item : bill.items) {
    rows.push_back({wrap_text(safe_text(item.garment), true, meter, particulars_width, size),
                    wrap_text(safe_text(item.service), false, meter, service_width, size)});
  }
  return rows;
}

// One line at size 10 takes 14 points plus a gap of 5 below it, 19 in all.
float row_height(const ItemRow& row, float size) {
  return static_cast<float>(row.line_count()) * 1.4f * size + 0.5f * size;
}

}  // namespace

// The column fractions are repeated where layout_bill draws the item cells; change them together.
float add_table_heading(LaidOutPage& page, TextMeter& meter, float y, float right) {
  const float content = right - kMargin;
  add_rule(page, right, y - 6);
  add_line(page, "Particulars", 9, kMargin, y, true);
  add_line(page, "Service", 9, kMargin + 0.27f * content, y, true);
  add_right(page, meter, "Qty", 9, kMargin + 0.64f * content, y, true);
  add_right(page, meter, "Rate", 9, kMargin + 0.82f * content, y, true);
  add_right(page, meter, "Amount", 9, right, y, true);
  add_rule(page, right, y + 13);
  return y + 13;
}

// The heading at 52 puts its lower rule at 65, just above the 68 where layout_bill goes on with
// the rows.
void add_continuation_header(LaidOutPage& page, std::string_view order_number, TextMeter& meter,
                             float right) {
  add_line(page, fmt::format("Bill: {} (continued)", safe_text(order_number)), 11, kMargin, 24, true);
  add_table_heading(page, meter, 52, right);
}

std::vector<std::string> bill_footer_lines(std::string_view footer) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The end position is included, so an empty footer or one that ends in a line break makes a pass
  // with an empty piece, which is dropped. Without a further break, end is the size and start
  // moves past it, which ends the loop.
  while (start <= footer.size()) {
    std::size_t end = footer.find('\n', start);
    if (end == std::string_view::npos) end = footer.size();
    std::string_view line = footer.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string clean = safe_text(line);
    if (!clean.empty()) lines.push_back(std::move(clean));
    start = end + 1;
  }
  return lines;
}

PrintResult<std::vector<LaidOutPage>> layout_bill(const BillDocument& bill, TextMeter& meter, float width,
                                                  float height) {
  // A square page is refused as well, while 300 by 88 is just accepted.
  if (height >= width || width < 300 || height < 88) {
    return invalid_request("the bill printer must report a usable A5 landscape page");
  }
  const float right = width - kMargin;
  const float content = width - 48;
  const float bottom_limit = height - kMargin;
  const BillHeader& header = bill.header;

  std::vector<LaidOutPage> pages(1);
  float y = 24;
  {
    LaidOutPage& page = pages.back();
    if (header.show_shop_name) {
      std::string name = safe_text(header.shop_name);
      if (name.empty()) name = "WEXLO";
      add_centred(page, meter, name, true, 18, content, 22, y);
    }
    const std::string address = safe_text(header.address);
    if (header.show_shop_address && !address.empty())
      add_centred(page, meter, address, false, 10, content, 13, y);
    const std::string phone = safe_text(header.phone);
    if (header.show_shop_phone && !phone.empty()) {
      add_centred(page, meter, "Tel: " + phone, false, 10, content, 13, y);
    }
    const std::string message = safe_text(header.message);
    if (!message.empty()) add_centred(page, meter, message, false, 10, content, 13, y);
    add_rule(page, right, y + 6);
    y += 17;

    // The title wraps at 58 percent of the content, which leaves the right side of the line to the
    // date. The date does not move y.
    const auto title = wrap_text("Bill: " + safe_text(bill.order_number), true, meter, 0.58f * content, 22);
    for (std::size_t i = 0; i < title.size(); ++i) {
      add_line(page, title[i], 22, kMargin, y + 25 * static_cast<float>(i), true);
    }
    if (header.show_received_at) {
      add_right(page, meter, "Received: " + safe_text(bill.created_at_ist), 10, right, y + 4, false);
    }
    // The floor matters for a single line only: one line takes 28 points, two take 50.
    y += std::max(25 * static_cast<float>(title.size()), 28.0f);

    const auto customer =
        wrap_text("Customer: " + safe_text(bill.customer_name), true, meter, 0.58f * content, 12);
    for (std::size_t i = 0; i < customer.size(); ++i) {
      add_line(page, customer[i], 12, kMargin, y + 15 * static_cast<float>(i), true);
    }
    if (header.show_ready_by) {
      add_right(page, meter, "Ready by: " + safe_text(bill.promised_at_ist), 11, right, y, true);
    }
    y += std::max(15 * static_cast<float>(customer.size()), 16.0f);

    const std::string customer_phone = safe_text(bill.customer_phone);
    if (header.show_customer_phone && !customer_phone.empty()) {
      add_line(page, "Phone: " + customer_phone, 10, kMargin, y, false);
      y += 13;
    }
    add_rule(page, right, y + 5);
    y += 14;

    // Three sums share one line, their right edges at one third, two thirds and the end of the
    // content. The balance is printed here whatever its sign, unlike in the totals.
    add_right(page, meter, "Due this order: " + format_money(bill.subtotal_minor - bill.discount_minor), 10,
              kMargin + content / 3, y, true);
    add_right(page, meter, std::string(paid_label(bill)) + ": " + format_money(bill.paid_minor), 10,
              kMargin + 2 * content / 3, y, true);
    add_right(page, meter, "Balance due: " + format_money(bill.balance_minor), 10, right, y, true);
    add_line(page, fmt::format("Total pieces: {}", bill.physical_piece_count), 10, kMargin, y + 18, true);
    y += 35;
    add_table_heading(page, meter, y, right);
    y += 18;
  }

  // The bottom block is measured first: its height decides where the item pages break.
  const std::vector<TotalsRow> totals = totals_rows(bill);
  float totals_left = right;
  for (const TotalsRow& row : totals) {
    totals_left = std::min(totals_left, right_x(right, meter.width_pt(row.text, row.bold, totals_size(row))));
  }
  // Terms start at 24, so this width ends them 14 points before the widest totals row, unless the
  // floor of 120 applies.
  const float terms_width = std::max(totals_left - 38, 120.0f);
  std::vector<std::string> terms;
  for (std::string_view term : kTerms) {
    for (std::string& line : wrap_text(term, false, meter, terms_width, 7)) terms.push_back(std::move(line));
  }
  std::vector<std::string> footer_texts = bill_footer_lines(header.footer);
  if (footer_texts.empty()) footer_texts.emplace_back("Thank you");
  std::vector<std::string> footer;
  for (const std::string& text : footer_texts) {
    for (std::string& line : wrap_text(text, false, meter, content, 9)) footer.push_back(std::move(line));
  }
  // Terms and totals start at the same height, so the taller one counts: five totals take 75
  // points, eight lines of terms 76.
  const float block =
      std::max(15 * static_cast<float>(totals.size()), 9.5f * static_cast<float>(terms.size()));
  const float bottom_height = 12 * static_cast<float>(footer.size()) + block;
  const float reserve = bottom_height + 32;

  // One item size for the whole bill: the largest at which everything fits on the first page.
  float size = 7;
  // Each size is wrapped and summed anew, and the first that fits wins. If none does, 7 stands and
  // the rows run on to further pages.
  for (float candidate : {10.0f, 9.0f, 8.0f, 7.5f}) {
    float total = y;
    for (const ItemRow& row : wrap_items(bill, meter, candidate, content))
      total += row_height(row, candidate);
    if (total + reserve <= bottom_limit) {
      size = candidate;
      break;
    }
  }
  const std::vector<ItemRow> rows = wrap_items(bill, meter, size, content);
  const float line_height = 1.4f * size;

  // The limit is tested before a page is added, so 50 pages pass and one more gives the error.
  // Adding a page can move the earlier ones in memory, so pages.back() must be taken again after
  // each call.
  auto new_page = [&]() -> PrintResult<void> {
    if (pages.size() >= kMaxBillPages)
      return invalid_request("the bill is too long to print on one document");
    pages.emplace_back();
    add_continuation_header(pages.back(), bill.order_number, meter, right);
    y = 68;
    return {};
  };

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ItemRow& row = rows[r];
    const BillItem& item = bill.items[r];
    const float lines = static_cast<float>(row.line_count());
    // A row is not split between pages. The reserve is kept free on each page so that the bottom
    // block can follow whichever row comes last; the gap below the row is left out of this test.
    if (y + lines * line_height > bottom_limit - reserve) PRINT_TRY(new_page());
    LaidOutPage& page = pages.back();
    for (std::size_t i = 0; i < row.particulars.size(); ++i) {
      add_line(page, row.particulars[i], size, kMargin, y + line_height * static_cast<float>(i), true);
    }
    for (std::size_t i = 0; i < row.service.size(); ++i) {
      add_line(page, row.service[i], size, kMargin + 0.27f * content, y + line_height * static_cast<float>(i),
               false);
    }
    add_right(page, meter, fmt::format("{}", item.quantity), size, kMargin + 0.64f * content, y, false);
    add_right(page, meter, format_money(item.unit_price_minor), size, kMargin + 0.82f * content, y, false);
    add_right(page, meter, format_money(item.line_total_minor), size, right, y, false);
    y += lines * line_height + 0.5f * size;
  }

  // The gap below the last row can carry y past the limit by up to half a size. The block then
  // opens a page without items, where the piece count stands in place of the rows.
  if (y + reserve > bottom_limit) {
    PRINT_TRY(new_page());
    add_line(pages.back(), fmt::format("Total pieces: {}", bill.physical_piece_count), 10, kMargin, 68, true);
    y = 85;
  }
  LaidOutPage& page = pages.back();
  add_rule(page, right, y - 5);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    add_line(page, terms[i], 7, kMargin, y + 9.5f * static_cast<float>(i), false);
  }
  for (std::size_t j = 0; j < totals.size(); ++j) {
    add_right(page, meter, totals[j].text, totals_size(totals[j]), right, y + 15 * static_cast<float>(j),
              totals[j].bold);
  }
  // Agrees with the measured height: n footer lines end at y + block + 12 + 12n, which is 20
  // points inside the reserve.
  const float y2 = y + block + 12;
  add_rule(page, right, y2 - 5);
  for (std::size_t i = 0; i < footer.size(); ++i) {
    add_line(page, footer[i], 9, kMargin, y2 + 12 * static_cast<float>(i), false);
  }
  return pages;
}

}  // namespace wexlo::printing
