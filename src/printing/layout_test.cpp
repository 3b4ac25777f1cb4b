// Bill and tag strip layout, measured with the preview's estimate so positions can be worked out by hand.
#include "printing/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "printing/preview.h"

namespace wexlo::printing {
namespace {

// Checks bill and tag strip layout by laying out small documents, looking lines up by their text
// and comparing position, size and weight with values worked out by hand. Builders give a valid
// document that the tests then vary; the layout wrappers supply the meter and a default page; the
// finders give the first match in drawing order. Where an edge depends on measured text, such as
// the item count that fills a page or the tag length that drops a line, the test searches for it
// instead of fixing a number.
constexpr float kW = kPreviewWidthPt;
constexpr float kH = kPreviewHeightPt;
constexpr float kRight = kW - 24;

// The amounts agree with each other: 10000 less 1000 discount is 9000, and 4000 paid leaves 5000.
// In print these are ₹100.00, ₹10.00, ₹90.00, ₹40.00 and ₹50.00. A test that changes one amount
// must set the others too, as the layout prints paid and balance as given.
BillDocument small_bill() {
  BillDocument bill;
  bill.header.shop_name = "Shubh";
  bill.header.address = "Road";
  bill.header.phone = "020";
  bill.order_number = "LA-1";
  bill.created_at_ist = "t1";
  bill.promised_at_ist = "t2";
  bill.customer_name = "Meera";
  bill.customer_phone = "9876543210";
  bill.items = {{"Shirt", "Wash", 2, 5000, 10000}};
  bill.subtotal_minor = 10000;
  bill.discount_percent_bp = 1000;
  bill.discount_minor = 1000;
  bill.paid_minor = 4000;
  bill.balance_minor = 5000;
  bill.physical_piece_count = 2;
  return bill;
}

// Equal one-line rows, so that only their number decides the page breaks unless a longer garment
// is passed. No discount and nothing paid leaves four totals rows: subtotal, total, paid so far
// and balance due.
BillDocument bill_with_items(std::size_t count, std::string garment = "Shirt") {
  BillDocument bill = small_bill();
  bill.items.assign(count, BillItem{garment, "Wash", 1, 100, 100});
  bill.subtotal_minor = static_cast<std::int64_t>(count) * 100;
  bill.discount_minor = 0;
  bill.paid_minor = 0;
  bill.balance_minor = bill.subtotal_minor;
  bill.physical_piece_count = static_cast<std::uint32_t>(count);
  return bill;
}

// A refused bill is recorded as a test failure and gives no pages, so a test that expects an error
// calls layout_bill itself.
std::vector<LaidOutPage> lay_out(const BillDocument& bill, float width = kW, float height = kH) {
  ApproxMeter meter;
  auto pages = layout_bill(bill, meter, width, height);
  EXPECT_TRUE(pages) << (pages ? "" : pages.error().text);
  return pages ? *pages : std::vector<LaidOutPage>{};
}

// Gives the first exact match, which matters for texts printed twice: the paid and balance sums
// stand in the summary line and again in the totals, and the summary is found because it is drawn
// first. The pointer leads into the page, so the page must outlive it.
const StyledLine* find_line(const LaidOutPage& page, std::string_view text) {
  for (const StyledLine& line : page.lines) {
    if (line.text == text) return &line;
  }
  return nullptr;
}

// For lines whose tail varies or does not matter. The same lifetime rule holds as for find_line.
const StyledLine* find_prefix(const LaidOutPage& page, std::string_view prefix) {
  for (const StyledLine& line : page.lines) {
    if (line.text.starts_with(prefix)) return &line;
  }
  return nullptr;
}

// Measures as lay_out does, so expected right-aligned and centred positions can be derived from
// the text.
float approx(std::string_view text, bool bold, float size) {
  ApproxMeter meter;
  return meter.width_pt(text, bold, size);
}

TEST(BillLayout, PageMustBeALandscapePageOfUsableSize) {
  struct Case {
    float width, height;
    bool accepted;
  };
  // The bounds are tested from both sides: 300 wide passes and 299.9 fails, 88 high passes and
  // 87.9 fails. The square page shows that equal sides are not enough.
  const Case cases[] = {{841.89f, 595.28f, true}, {595.2756f, 419.52756f, true}, {300, 88, true},
                        {400, 400, false},        {299.9f, 200, false},          {400, 87.9f, false},
                        {300, 400, false}};
  for (const Case& c : cases) {
    ApproxMeter meter;
    auto pages = layout_bill(small_bill(), meter, c.width, c.height);
    EXPECT_EQ(pages.has_value(), c.accepted) << c.width << " x " << c.height;
    // The error is read only when there is one; a wrongly accepted page has already failed the
    // check above.
    if (!c.accepted && !pages) {
      EXPECT_EQ(pages.error().display(),
                "Invalid print request: the bill printer must report a usable A5 landscape page");
    }
  }
}

// Follows y through the first page. The shop name at 24 takes 22, address and phone 13 each, which
// gives 72; the rule is at 78 and the title at 89. The title takes 28 and the customer 16, so the
// phone is at 133, the rule at 151 and the sums at 160. The heading comes 35 lower at 195, and the
// first row 18 below it at 213.
TEST(BillLayout, HeaderBlockPositions) {
  const std::vector<LaidOutPage> pages = lay_out(small_bill());
  ASSERT_EQ(pages.size(), 1u);
  const LaidOutPage& page = pages[0];
  const float content = kW - 48;
  struct Expect {
    std::string text;
    float size, y;
    bool bold;
    std::optional<float> x;  // nullopt: checked elsewhere
  };
  const Expect expected[] = {
      {"Shubh", 18, 24, true, 24 + (content - approx("Shubh", true, 18)) * 0.5f},
      {"Road", 10, 46, false, 24 + (content - approx("Road", false, 10)) * 0.5f},
      {"Tel: 020", 10, 59, false, std::nullopt},
      {"Bill: LA-1", 22, 89, true, 24},
      {"Received: t1", 10, 93, false, kRight - approx("Received: t1", false, 10)},
      {"Customer: Meera", 12, 117, true, 24},
      {"Ready by: t2", 11, 117, true, kRight - approx("Ready by: t2", true, 11)},
      {"Phone: 9876543210", 10, 133, false, 24},
      {"Due this order: ₹90.00", 10, 160, true,
       24 + content / 3 - approx("Due this order: ₹90.00", true, 10)},
      {"Paid so far: ₹40.00", 10, 160, true, std::nullopt},
      {"Balance due: ₹50.00", 10, 160, true, kRight - approx("Balance due: ₹50.00", true, 10)},
      {"Total pieces: 2", 10, 178, true, 24},
      {"Particulars", 9, 195, true, 24},
      {"Amount", 9, 195, true, kRight - approx("Amount", true, 9)},
      {"Shirt", 10, 213, true, 24},
      {"Wash", 10, 213, false, 24 + 0.27f * content},
      {"₹100.00", 10, 213, false, kRight - approx("₹100.00", false, 10)},
  };
  for (const Expect& e : expected) {
    // For the paid and balance sums this finds the summary line at size 10, not the totals row of
    // the same text further down.
    const StyledLine* line = find_line(page, e.text);
    ASSERT_NE(line, nullptr) << e.text;
    EXPECT_FLOAT_EQ(line->size_pt, e.size) << e.text;
    EXPECT_FLOAT_EQ(line->y_pt, e.y) << e.text;
    EXPECT_EQ(line->bold, e.bold) << e.text;
    if (e.x) {
      EXPECT_FLOAT_EQ(line->x_pt, *e.x) << e.text;
    }
  }
  // Rules: under the shop block, under the customer block, and around the table heading.
  ASSERT_GE(page.rules.size(), 4u);
  EXPECT_FLOAT_EQ(page.rules[0].y_pt, 78);
  EXPECT_FLOAT_EQ(page.rules[1].y_pt, 151);
  EXPECT_FLOAT_EQ(page.rules[2].y_pt, 189);
  EXPECT_FLOAT_EQ(page.rules[3].y_pt, 208);
  for (const StyledRule& rule : page.rules) {
    EXPECT_FLOAT_EQ(rule.x1_pt, 24);
    EXPECT_FLOAT_EQ(rule.x2_pt, kRight);
  }
}

TEST(BillLayout, SwitchesAndEmptyTexts) {
  BillDocument bill = small_bill();
  // A name of blanks cleans to nothing and gets the fallback, while the switch turned off below
  // removes the line altogether.
  bill.header.shop_name = "  ";
  EXPECT_NE(find_line(lay_out(bill)[0], "WEXLO"), nullptr);

  bill.header.show_shop_name = false;
  bill.header.phone = "";
  bill.created_at_ist = "";
  bill.header.show_customer_phone = false;
  // Kept in a variable because the pointers found below lead into it.
  const LaidOutPage page = lay_out(bill)[0];
  EXPECT_EQ(find_line(page, "WEXLO"), nullptr);
  // With no shop name the address moves up to the top margin, so no gap is left.
  EXPECT_FLOAT_EQ(find_line(page, "Road")->y_pt, 24);
  EXPECT_EQ(find_prefix(page, "Tel:"), nullptr);
  // An empty date still prints its label, unlike an empty shop phone, which drops the whole line.
  EXPECT_NE(find_line(page, "Received: "), nullptr);
  EXPECT_EQ(find_prefix(page, "Phone:"), nullptr);
}

TEST(BillLayout, LongNamesWrapAndTakeTheirHeight) {
  BillDocument bill = small_bill();
  bill.customer_name = "Meera Sharadchandra Joshi-Kulkarni Deshpande Vaidya Patwardhan Gokhale";
  const LaidOutPage page = lay_out(bill)[0];
  std::vector<const StyledLine*> customer;
  for (const StyledLine& line : page.lines) {
    // The total and the balance due in the bottom block are also bold at size 12; the height bound
    // keeps them out.
    if (line.size_pt == 12 && line.bold && line.y_pt < 200) customer.push_back(&line);
  }
  ASSERT_GE(customer.size(), 2u);
  EXPECT_EQ(customer[0]->text.rfind("Customer: Meera", 0), 0u);
  for (std::size_t i = 0; i < customer.size(); ++i) {
    EXPECT_FLOAT_EQ(customer[i]->y_pt, 117 + 15 * static_cast<float>(i));
    EXPECT_LE(approx(customer[i]->text, true, 12), 0.58f * (kW - 48));
  }
  // With two lines or more the 15 points a line exceed the floor of 16, so the phone follows
  // directly after the last name line.
  EXPECT_FLOAT_EQ(find_prefix(page, "Phone:")->y_pt, 117 + 15 * static_cast<float>(customer.size()));
}

TEST(BillLayout, TotalsRowsFollowTheAmounts) {
  struct Case {
    const char* what;
    std::int64_t percent_bp, discount, paid, balance;
    std::vector<std::string> rows;
    std::string summary_paid, summary_balance;
  };
  // The subtotal stays 10000 throughout, so hundredths of a percent and discount in minor units
  // are the same number: 1205 is both 12.05% and ₹12.05. The cases cover the three rate formats, a
  // discount without a rate, none at all, and a balance above, at and below zero.
  const Case cases[] = {
      {"automatic discount, part paid",
       1000,
       1000,
       4000,
       5000,
       {"Subtotal: ₹100.00", "Discount (10%): -₹10.00", "Total: ₹90.00", "Paid so far: ₹40.00",
        "Balance due: ₹50.00"},
       "Paid so far: ₹40.00",
       "Balance due: ₹50.00"},
      {"rate with one decimal",
       1250,
       1250,
       0,
       8750,
       {"Subtotal: ₹100.00", "Discount (12.5%): -₹12.50", "Total: ₹87.50", "Paid so far: ₹0.00",
        "Balance due: ₹87.50"},
       "Paid so far: ₹0.00",
       "Balance due: ₹87.50"},
      {"rate with two decimals",
       1205,
       1205,
       8795,
       0,
       {"Subtotal: ₹100.00", "Discount (12.05%): -₹12.05", "Total: ₹87.95", "Paid: ₹87.95"},
       "Paid: ₹87.95",
       "Balance due: ₹0.00"},
      {"tiny rate",
       5,
       5,
       9995,
       0,
       {"Subtotal: ₹100.00", "Discount (0.05%): -₹0.05", "Total: ₹99.95", "Paid: ₹99.95"},
       "Paid: ₹99.95",
       "Balance due: ₹0.00"},
      {"manual discount has no rate",
       0,
       1500,
       0,
       8500,
       {"Subtotal: ₹100.00", "Discount: -₹15.00", "Total: ₹85.00", "Paid so far: ₹0.00",
        "Balance due: ₹85.00"},
       "Paid so far: ₹0.00",
       "Balance due: ₹85.00"},
      {"no discount, paid in full",
       0,
       0,
       10000,
       0,
       {"Subtotal: ₹100.00", "Total: ₹100.00", "Paid: ₹100.00"},
       "Paid: ₹100.00",
       "Balance due: ₹0.00"},
      {"overpaid after an edit",
       0,
       0,
       12500,
       -2500,
       {"Subtotal: ₹100.00", "Total: ₹100.00", "Paid: ₹125.00"},
       "Paid: ₹125.00",
       "Balance due: -₹25.00"},
  };
  for (const Case& c : cases) {
    BillDocument bill = small_bill();
    bill.discount_percent_bp = c.percent_bp;
    bill.discount_minor = c.discount;
    bill.paid_minor = c.paid;
    bill.balance_minor = c.balance;
    const LaidOutPage page = lay_out(bill).at(0);
    // The totals are the right-aligned lines at the bottom block, after the item row.
    std::vector<std::string> rows;
    const float first_row_y = find_line(page, "Shirt")->y_pt;
    for (const StyledLine& line : page.lines) {
      // Terms are printed at 7 and the footer at 9, so a size of 10 or more below the item row
      // leaves only the totals. This relies on garment and service taking one line each.
      if (line.y_pt > first_row_y && line.size_pt >= 10) rows.push_back(line.text);
    }
    EXPECT_EQ(rows, c.rows) << c.what;
    EXPECT_NE(find_line(page, c.summary_paid), nullptr) << c.what;
    // The summary shows a zero or negative balance too, although the totals then have no such row.
    EXPECT_NE(find_line(page, c.summary_balance), nullptr) << c.what;
    // The summary balance stands above the item row and is size 10, hence the height condition.
    // The piece count does not match the prefix, which has its colon right after the word.
    for (const StyledLine& line : page.lines) {
      if (line.text.starts_with("Total:") ||
          (line.text.starts_with("Balance due:") && line.y_pt > first_row_y)) {
        EXPECT_TRUE(line.bold && line.size_pt == 12) << line.text;
      }
    }
  }
}

TEST(BillLayout, FooterLinesOrThankYou) {
  // Covers a carriage return before the break, an empty line, a line of blanks, doubled spaces
  // inside a line and a last line without a break.
  EXPECT_EQ(bill_footer_lines("one\r\n\n  \ntwo  words\n\nthree"),
            (std::vector<std::string>{"one", "two words", "three"}));
  EXPECT_TRUE(bill_footer_lines(" \n\r\n").empty());
  // A footer of nothing but blanks and breaks counts as empty. The footer is drawn last, so its
  // text is the page's last line.
  for (const std::string footer : {"", "\n \n"}) {
    BillDocument bill = small_bill();
    bill.header.footer = footer;
    const LaidOutPage page = lay_out(bill)[0];
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines.back().text, "Thank you");
    EXPECT_FLOAT_EQ(page.lines.back().size_pt, 9);
  }
}

TEST(BillLayout, TermsAreMarathiAndBesideTheTotals) {
  const LaidOutPage page = lay_out(small_bill())[0];
  const StyledLine* heading = find_line(page, "अटी व शर्ती :");
  ASSERT_NE(heading, nullptr);
  EXPECT_FLOAT_EQ(heading->size_pt, 7);
  EXPECT_FLOAT_EQ(heading->x_pt, 24);
  // Equal heights show that the first term and the first totals row start the bottom block
  // together.
  EXPECT_FLOAT_EQ(find_line(page, "Subtotal: ₹100.00")->y_pt, heading->y_pt);
}

// With no rows y stays at 213, and the block draws its rule 5 points higher, at 208, the same
// height as the heading's lower rule at 195 + 13.
TEST(BillLayout, NoItemsPutsTheBottomBlockOnTheHeadingRule) {
  BillDocument bill = small_bill();
  bill.items.clear();
  const LaidOutPage page = lay_out(bill)[0];
  // Heading rules at 189 and 208; the bottom block's first rule falls on the heading's lower rule.
  ASSERT_GE(page.rules.size(), 6u);
  EXPECT_FLOAT_EQ(page.rules[3].y_pt, 208);
  EXPECT_FLOAT_EQ(page.rules[4].y_pt, 208);
}

// Reads one row only, as the layout uses the same size for the whole bill. Without an item row it
// records a failure and gives 0.
float item_size(const std::vector<LaidOutPage>& pages) {
  for (const LaidOutPage& page : pages) {
    if (const StyledLine* line = find_line(page, "Shirt")) return line->size_pt;
  }
  ADD_FAILURE() << "no item row";
  return 0;
}

TEST(BillLayout, ItemSizeStepsDownThenRowsFlowOntoContinuationPages) {
  // The same ten items on ever lower pages take ever smaller type, then spill over.
  std::vector<float> sizes;
  // Starts one point under the width, since a page as high as it is wide is refused, and goes down
  // point by point so that no size is stepped over.
  for (float height = kW - 1; height >= 300; height -= 1) {
    const auto pages = lay_out(bill_with_items(10), kW, height);
    ASSERT_FALSE(pages.empty());
    // Only changes are noted, so a size that came back at a lower height would appear twice and
    // fail the comparison.
    if (sizes.empty() || sizes.back() != item_size(pages)) sizes.push_back(item_size(pages));
  }
  EXPECT_EQ(sizes, (std::vector<float>{10, 9, 8, 7.5f, 7}));

  const auto pages = lay_out(bill_with_items(40));
  ASSERT_GE(pages.size(), 2u);
  // The follow-on heading stands at 52, which puts its rules at 46 and 65; the title above it is
  // the page's first line.
  for (std::size_t i = 1; i < pages.size(); ++i) {
    const LaidOutPage& page = pages[i];
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines[0].text, "Bill: LA-1 (continued)");
    EXPECT_FLOAT_EQ(page.lines[0].y_pt, 24);
    EXPECT_FLOAT_EQ(page.rules[0].y_pt, 46);
    EXPECT_FLOAT_EQ(page.rules[1].y_pt, 65);
  }
  // Item rows never cross the bottom limit, and the totals sit on the last page only.
  std::size_t shirts = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const StyledLine& line : pages[i].lines) {
      if (line.text == "Shirt") {
        ++shirts;
        // Each garment takes one line, so its top plus 1.4 times the size is the row's lower edge
        // without the gap.
        EXPECT_LE(line.y_pt + 1.4f * line.size_pt, kH - 24);
      }
      if (line.text.starts_with("Subtotal:")) {
        EXPECT_EQ(i, pages.size() - 1);
      }
    }
  }
  // Rows summed over the pages: none was lost or printed twice at a break.
  EXPECT_EQ(shirts, 40u);
  EXPECT_NE(find_prefix(pages.back(), "Total: "), nullptr);
  EXPECT_NE(find_line(pages.back(), "Thank you"), nullptr);
}

// This happens when the last row passes its own test but the gap below it does not fit. At size 7
// a row takes 9.8 points and the gap 3.5, so the row must end within the last 3.5 points above the
// reserve. Counts are tried in turn because the match depends on the page height and the measured
// bottom block.
TEST(BillLayout, BottomBlockThatDoesNotFitGetsAPageOfItsOwn) {
  // Find a bill whose rows all fit on the first page but whose bottom block does not.
  for (std::size_t count = 1; count < 60; ++count) {
    const auto pages = lay_out(bill_with_items(count));
    if (pages.size() != 2) continue;
    if (find_line(pages[1], "Shirt") != nullptr) continue;
    const StyledLine* pieces = find_prefix(pages[1], "Total pieces:");
    ASSERT_NE(pieces, nullptr);
    EXPECT_FLOAT_EQ(pieces->y_pt, 68);
    EXPECT_EQ(pages[1].lines[0].text, "Bill: LA-1 (continued)");
    // The first two rules belong to the repeated heading, so the third is the block's own, 5
    // points above its start at 85.
    EXPECT_FLOAT_EQ(pages[1].rules[2].y_pt, 85 - 5);
    return;
  }
  FAIL() << "no item count put the bottom block alone on a page";
}

TEST(BillLayout, FiftyPagesAreLaidOutAFiftyFirstIsRefused) {
  ApproxMeter meter;
  // Gives the number of pages, or nothing when the bill is refused, and checks that the refusal is
  // the one for length.
  auto page_count = [&](std::size_t count) -> std::optional<std::size_t> {
    auto pages = layout_bill(bill_with_items(count), meter, kW, kH);
    if (!pages) {
      EXPECT_EQ(pages.error().display(),
                "Invalid print request: the bill is too long to print on one document");
      return std::nullopt;
    }
    return pages->size();
  };
  // The largest item count that still lays out, by bisection.
  std::size_t good = 1, bad = 4000;
  ASSERT_FALSE(page_count(bad));
  // Throughout, good is a count that lays out and bad one that is refused. The halving relies on
  // longer bills never taking fewer pages, and ends with the two side by side.
  while (bad - good > 1) {
    const std::size_t mid = (good + bad) / 2;
    (page_count(mid) ? good : bad) = mid;
  }
  // The last accepted count fills exactly 50 pages, so the refusal begins at the next page and not
  // earlier.
  EXPECT_EQ(page_count(good), std::optional<std::size_t>(50));
}

// Tag strips

TagDocument tags_of(std::vector<TagPiece> pieces, std::uint16_t length = 500) {
  // The length is in tenths of a millimetre, so the default 500 is a 50 mm tag. Shop name and tag
  // line are both set, which gives the fullest set of lines.
  TagDocument tags;
  tags.order_number = "LA-1";
  tags.customer_name = "Meera";
  tags.customer_phone = "9876543210";
  tags.shop_name = "Shubh";
  tags.show_shop_name = true;
  tags.tag_line = "Fresh";
  tags.tag_length_tenths_mm = length;
  tags.pieces = std::move(pieces);
  return tags;
}

// The strip is one length per tag plus a leader of 100 tenths of a millimetre, turned into points
// at 72 / 254 each: one tag of 500 gives 600 tenths, about 170.08 points.
float strip_height(const TagDocument& tags) {
  return static_cast<float>(tags.pieces.size() * tags.tag_length_tenths_mm + 100) * 72.0f / 254.0f;
}

PrintResult<std::vector<LaidOutPage>> lay_out_tags(const TagDocument& tags, float width = 141.73228f,
                                                   std::optional<float> height = std::nullopt) {
  // Goes through layout_document, so the choice of the tag layout is tested along with it. The
  // default width is 50 mm in points, and the default height fits one unsplit strip.
  ApproxMeter meter;
  return layout_document(PrintDocument{tags}, meter, width, height.value_or(strip_height(tags)));
}

// Keeps the drawing order, which the tests use to tell where one tag ends and the next begins.
std::vector<std::string> texts(const LaidOutPage& page) {
  std::vector<std::string> out;
  for (const StyledLine& line : page.lines) out.push_back(line.text);
  return out;
}

TEST(TagLayout, OneTagPerPieceInPositionOrder) {
  const TagDocument tags =
      tags_of({{"C", "Coat", "Dry", 3, 3}, {"A", "Shirt", "Wash", 1, 3}, {"B", "Tie", "Iron", 2, 3}});
  auto pages = lay_out_tags(tags);
  ASSERT_TRUE(pages) << pages.error().text;
  ASSERT_EQ(pages->size(), 1u);
  const LaidOutPage& page = (*pages)[0];
  EXPECT_TRUE(page.rules.empty());
  const std::vector<std::string> one_tag = {"Shubh", "Fresh", "Bill LA-1", "Meera · 9876543210",
                                            "Shirt", "Wash",  "Piece 1/3", "ID A"};
  const std::vector<std::string> all = texts(page);
  // Three tags of eight lines each: index 12 is the garment of the second tag and 23 the last line
  // of the third.
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 8), one_tag);
  EXPECT_EQ(all[12], "Tie");
  EXPECT_EQ(all[23], "ID C");
  // First tag starts after the leader and the top inset, lines 1.3 x size apart; the second one pitch later.
  const float pitch = 500 * 72.0f / 254.0f;
  EXPECT_FLOAT_EQ(page.lines[0].y_pt, 28.346457f + 14.1732f);
  EXPECT_FLOAT_EQ(page.lines[1].y_pt, 28.346457f + 14.1732f + 1.3f * 8);
  EXPECT_FLOAT_EQ(page.lines[8].y_pt, pitch + 28.346457f + 14.1732f);
  EXPECT_FLOAT_EQ(page.lines[0].x_pt, 28.3465f);
  EXPECT_FLOAT_EQ(page.lines[4].size_pt, 9);
  EXPECT_FLOAT_EQ(page.lines[7].size_pt, 8);
}

// Two pieces share position 2, so the sort must be stable: X stays before Z as given, while Y at
// position 1 moves to the front.
TEST(TagLayout, EqualPositionsKeepTheDocumentOrder) {
  TagDocument tags =
      tags_of({{"X", "Second", "s", 2, 2}, {"Y", "First", "s", 1, 2}, {"Z", "Third", "s", 2, 2}});
  auto pages = lay_out_tags(tags);
  ASSERT_TRUE(pages);
  std::vector<std::string> ids;
  for (const std::string& text : texts((*pages)[0])) {
    if (text.starts_with("ID ")) ids.push_back(text);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ID Y", "ID X", "ID Z"}));
}

TEST(TagLayout, ATagRunLongerThanTheLongestStripIsSplitIntoEqualStripPages) {
  // 150 tags of 30 mm are 4500 mm, more than the printer's 3276.7 mm: two strips of 75 tags, each page a
  // leader and 75 tags long (2260 mm), tags in position order across them.
  std::vector<TagPiece> pieces;
  // Added from last to first, so the expected order can only come from sorting the whole run
  // before it is split.
  for (std::uint32_t i = 150; i >= 1; --i)
    pieces.push_back({"T" + std::to_string(i), "Shirt", "Wash", i, 150});
  const TagDocument tags = tags_of(std::move(pieces), 300);
  // 75 tags of 300 tenths and a leader of 100 make 22600 tenths of a millimetre.
  const float strip_page = 22600 * 72.0f / 254.0f;
  auto pages = lay_out_tags(tags, 141.73228f, strip_page);
  ASSERT_TRUE(pages) << pages.error().text;
  ASSERT_EQ(pages->size(), 2u);
  const float pitch = 300 * 72.0f / 254.0f;
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> first_tag_of_page;
  for (const LaidOutPage& page : *pages) {
    // Each strip starts with its own leader: the k-th tag of a page lies within its own pitch.
    std::size_t slot = 0;
    first_tag_of_page.emplace_back();
    for (const StyledLine& line : page.lines) {
      EXPECT_GE(line.y_pt, static_cast<float>(slot) * pitch + 28.346457f) << line.text;
      EXPECT_LT(line.y_pt, static_cast<float>(slot + 1) * pitch + 28.346457f) << line.text;
      if (slot == 0) first_tag_of_page.back().push_back(line.text);
      // The ID line is the last of its tag, so the slot moves on only after the tag's other lines
      // have been checked against their own pitch.
      if (line.text.starts_with("ID ")) {
        ids.push_back(line.text);
        ++slot;
      }
    }
    EXPECT_EQ(slot, 75u);
    EXPECT_FLOAT_EQ(page.lines.front().y_pt, 28.346457f + 14.1732f);
  }
  ASSERT_EQ(ids.size(), 150u);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "ID T" + std::to_string(i + 1));
  // One variant and size set for the whole run: the second strip's first tag reads as the first strip's.
  std::vector<std::string> expected = first_tag_of_page[0];
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[expected.size() - 2], "Piece 1/150");
  // Only the piece number and the ID, the last two lines, may differ between the first tags of the
  // two strips.
  expected[expected.size() - 2] = "Piece 76/150";
  expected.back() = "ID T76";
  EXPECT_EQ(first_tag_of_page[1], expected);

  // The page is one strip long, not the whole run.
  auto whole = lay_out_tags(tags, 141.73228f, (150 * 300 + 100) * 72.0f / 254.0f);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().text, "the TSC page size does not match the selected tag batch length");

  // 109 tags: strips of 55 and 54 tags, both pages 55 tags long.
  std::vector<TagPiece> odd;
  // 109 tags of 30 mm take 3270 mm, and the 10 mm leader brings them over the longest strip. The
  // larger half has 55 tags, so each page is 55 x 300 + 100 = 16600 tenths long.
  for (std::uint32_t i = 1; i <= 109; ++i) odd.push_back({"T" + std::to_string(i), "Shirt", "Wash", i, 109});
  auto split = lay_out_tags(tags_of(std::move(odd), 300), 141.73228f, 16600 * 72.0f / 254.0f);
  ASSERT_TRUE(split) << split.error().text;
  ASSERT_EQ(split->size(), 2u);
  auto count_ids = [](const LaidOutPage& page) {
    return std::ranges::count_if(page.lines,
                                 [](const StyledLine& line) { return line.text.starts_with("ID "); });
  };
  EXPECT_EQ(count_ids((*split)[0]), 55);
  EXPECT_EQ(count_ids((*split)[1]), 54);
}

TEST(TagLayout, PageChecks) {
  const TagDocument tags = tags_of({{"A", "Shirt", "Wash", 1, 1}});
  // One tag of 50 mm and the leader, about 170.08 points. The mismatch cases move away from this
  // height by 0.2 points, which is refused, and by 0.05, which is tolerated.
  const float h = strip_height(tags);
  struct Case {
    float width, height;
    std::string error;
  };
  const std::string small = "the selected tag printer label size is too small for a garment tag";
  const std::string wide =
      "the tag printer is not set to a label size (the page is far wider than a 50 mm label); check its "
      "driver "
      "paper size";
  const std::string mismatch = "the TSC page size does not match the selected tag batch length";
  // An empty error text stands for an accepted page. The page 34 points high also has the wrong
  // length, yet it is reported as too small, so the size check comes before the length check.
  const Case cases[] = {{141.73228f, h, ""},
                        {59.9f, h, small},
                        {141.7f, 34, small},
                        {330, h, ""},
                        {330.1f, h, wide},
                        {141.7f, h + 0.2f, mismatch},
                        {141.7f, h - 0.2f, mismatch},
                        {141.7f, h + 0.05f, ""}};
  for (const Case& c : cases) {
    auto pages = lay_out_tags(tags, c.width, c.height);
    EXPECT_EQ(pages ? "" : pages.error().text, c.error) << c.width << " x " << c.height;
  }
  // Without pieces the strip is only the leader, lower than any usable label.
  auto empty = lay_out_tags(tags_of({}), 141.7f, 100 * 72.0f / 254.0f);
  // The height given is the right one for no tags, about 28.35 points, so the size check refuses
  // it and not the length check.
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, small);
}

TEST(TagLayout, CustomerNameAndPhoneShortening) {
  struct Case {
    std::string name, phone;
    std::vector<std::string> entries;  // the customer lines of the tag
  };
  // A name may have 24 characters: 25 letters become 23 and the ellipsis. In the third case the
  // 23rd character is a space, which is dropped before the ellipsis. A phone is cut to 15 without
  // one. Name and phone share a line when short, and stand on two lines for the 24-character name.
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwx", "", {"abcdefghijklmnopqrstuvwx"}},
      {"abcdefghijklmnopqrstuvwxy", "", {"abcdefghijklmnopqrstuvw…"}},
      {"abcdefghijklmnopqrstuv xyz", "", {"abcdefghijklmnopqrstuv…"}},
      {"", "12345678901234567890", {"123456789012345"}},
      {"Meera", "", {"Meera"}},
      {"", "", {}},
      {"Meera Joshi Kulkarni Vai", "9876543210", {"Meera Joshi Kulkarni Vai", "9876543210"}},
      {"Meera", "9876543210", {"Meera · 9876543210"}},
  };
  for (const Case& c : cases) {
    // Tags of 100 mm, laid out 200 points wide below, leave room enough that only the character
    // limits shorten the text.
    TagDocument tags = tags_of({{"A", "Shirt", "Wash", 1, 1}}, 1000);
    tags.customer_name = c.name;
    tags.customer_phone = c.phone;
    auto pages = lay_out_tags(tags, 200, strip_height(tags));
    ASSERT_TRUE(pages) << c.name;
    std::vector<std::string> all = texts((*pages)[0]);
    // Lines between "Bill LA-1" and the garment.
    auto bill = std::find(all.begin(), all.end(), "Bill LA-1");
    auto garment = std::find(all.begin(), all.end(), "Shirt");
    // Nothing lies between the two lines when name and phone are both empty, which matches the
    // empty list.
    EXPECT_EQ(std::vector<std::string>(bill + 1, garment), c.entries) << c.name;
  }
}

TEST(TagLayout, NameTooWideForTheLabelIsCutUntilItFits) {
  TagDocument tags = tags_of({{"A", "Shirt", "Wash", 1, 1}}, 1000);
  tags.customer_name = "WWWWWWWWWWWWWWWWWWWWWWWW";  // 24 characters, 107.5 points bold at size 8
  tags.customer_phone = "";
  auto pages = lay_out_tags(tags, 100);
  // Thirteen characters and the ellipsis take 14 x 4.48 = 62.72 points, while one character more
  // would need 67.2. Index 3 is the customer line, after shop name, tag line and bill number.
  ASSERT_TRUE(pages);
  // Width limit 100 - 36.8504 = 63.1496; bold at 8 is 4.48 a character: 13 characters and the ellipsis.
  EXPECT_EQ(texts((*pages)[0])[3], "WWWWWWWWWWWWW…");
}

TEST(TagLayout, DropsTheTagLineThenTheShopNameBeforeGivingUp) {
  // Tag lengths at which each variant is the first to fit, found from the strip's needs.
  auto lines_of = [](std::uint16_t length) -> std::optional<std::vector<std::string>> {
    // The strip height follows the tag length, so the page check passes and the room for the text
    // is what decides.
    auto pages = lay_out_tags(tags_of({{"A", "Shirt", "Wash", 1, 1}}, length));
    if (!pages) return std::nullopt;
    return texts((*pages)[0]);
  };
  std::optional<std::vector<std::string>> with_all, without_tag_line, bare;
  bool refused = false;
  // Goes from 50 mm down to 10 mm in steps of half a millimetre and stops at the first refusal.
  // Each variant must turn up on the way, and the refusal must come before the loop runs out.
  for (std::uint16_t length = 500; length >= 100; length -= 5) {
    auto lines = lines_of(length);
    if (!lines) {
      refused = true;
      break;
    }
    const bool has_shop = (*lines)[0] == "Shubh";
    const bool has_tag_line = std::find(lines->begin(), lines->end(), "Fresh") != lines->end();
    if (has_shop && has_tag_line) with_all = lines;
    if (has_shop && !has_tag_line) without_tag_line = lines;
    if (!has_shop && !has_tag_line) bare = lines;
    // The tag line has to go first, so a tag that shows it without the shop name is a failure.
    if (has_tag_line && !has_shop) ADD_FAILURE() << "the tag line outlived the shop name";
  }
  EXPECT_TRUE(with_all && without_tag_line && bare && refused);
  // At 10 mm even the barest variant does not fit, and the error names the pitch rather than the
  // label size.
  auto failed = lay_out_tags(tags_of({{"A", "Shirt", "Wash", 1, 1}}, 100));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text,
            "the text for one or more tags does not fit within the configured tag pitch");
}

}  // namespace
}  // namespace wexlo::printing
