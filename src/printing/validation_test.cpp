// Validation of bills and tag strips: each rule in its order with its exact text, and the strip length.
#include "printing/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace wexlo::printing {
namespace {

// Two pieces, 100.00 off 10% of 100.00, 40.00 paid, 50.00 due.
BillDocument good_bill() {
  // The amounts depend on each other: 2 * 5000 = 10000, less 1000 is 9000, and 4000 + 5000 = 9000.
  // A case that changes one of them has to adjust the rest or it trips another rule.
  BillDocument bill;
  bill.order_number = "LA-1";
  bill.created_at_ist = "05 Jan 2026 03:30 PM";
  bill.promised_at_ist = "07 Jan 2026 06:00 PM";
  bill.customer_name = "Meera";
  // The numbers are quantity, unit price and line total.
  bill.items = {{"Shirt", "Wash", 2, 5000, 10000}};
  bill.subtotal_minor = 10000;
  bill.discount_percent_bp = 1000;
  bill.discount_minor = 1000;
  bill.paid_minor = 4000;
  bill.balance_minor = 5000;
  bill.physical_piece_count = 2;
  return bill;
}

// Applies one change to a fresh good bill and returns the displayed error, prefix included, or an
// empty string when the bill passes. Going through validate_document covers the choice between
// bill and tags too.
std::string bill_error(const std::function<void(BillDocument&)>& change) {
  BillDocument bill = good_bill();
  change(bill);
  auto result = validate_document(PrintDocument{bill});
  return result ? "" : result.error().display();
}

// Most cases break a single rule. Those that break two pin down which rule is checked first, so
// reordering the checks in validate_bill fails here even if every rule is still present.
TEST(BillValidation, EachRuleInOrderWithItsText) {
  struct Case {
    const char* what;
    std::function<void(BillDocument&)> change;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"the example bill", [](BillDocument&) {}, ""},
      {"blank order number before blank name",
       [](BillDocument& b) {
         // Both texts are blank, and the order number must be the one reported. The tab shows that
         // blank covers more than spaces.
         b.order_number = " \t";
         b.customer_name = "";
       },
       "order number cannot be empty"},
      {"name of spaces", [](BillDocument& b) { b.customer_name = "   "; }, "customer name cannot be empty"},
      {"name of a no-break space", [](BillDocument& b) { b.customer_name = "\u00a0"; },
       "customer name cannot be empty"},
      {"created time", [](BillDocument& b) { b.created_at_ist = ""; }, "created time cannot be empty"},
      {"promised time", [](BillDocument& b) { b.promised_at_ist = "\n"; }, "promised time cannot be empty"},
      {"footer of 600", [](BillDocument& b) { b.header.footer = std::string(600, 'f'); }, ""},
      {"footer of 601", [](BillDocument& b) { b.header.footer = std::string(601, 'f'); },
       "bill header text is too long"},
      {"200 Devanagari characters",
       [](BillDocument& b) {
         // 200 characters but 600 bytes in UTF-8, so this fails if the limit is ever counted in
         // bytes.
         for (int i = 0; i < 200; ++i) b.header.shop_name += "क";
       },
       ""},
      {"message of 201", [](BillDocument& b) { b.header.message = std::string(201, 'm'); },
       "bill header text is too long"},
      {"address of 201 is checked untrimmed",
       [](BillDocument& b) { b.header.address = std::string(200, 'a') + " "; },
       "bill header text is too long"},
      {"phone of 201", [](BillDocument& b) { b.header.phone = std::string(201, '1'); },
       "bill header text is too long"},
      {"no pieces before negative amounts",
       [](BillDocument& b) {
         // Breaks the quantity rule and the sign rule together; the quantity message must win.
         b.physical_piece_count = 0;
         b.paid_minor = -1;
       },
       "bill quantities must be positive"},
      {"zero quantity item",
       [](BillDocument& b) {
         // An item of zero quantity and zero amounts leaves every sum as it was, so only the check
         // on each item can catch it.
         b.items.push_back({"Tie", "Wash", 0, 0, 0});
       },
       "bill quantities must be positive"},
      {"negative unit price", [](BillDocument& b) { b.items[0].unit_price_minor = -1; },
       "bill amounts cannot be negative"},
      {"negative paid", [](BillDocument& b) { b.paid_minor = -1; }, "bill amounts cannot be negative"},
      {"negative discount", [](BillDocument& b) { b.discount_minor = -1; },
       "bill amounts cannot be negative"},
      {"overpaid: negative balance with paid + balance = total",
       [](BillDocument& b) {
         // 12000 - 3000 = 9000, which is still the total after discount, so the negative balance
         // is accepted.
         b.paid_minor = 12000;
         b.balance_minor = -3000;
       },
       ""},
      {"overpaid with balance 0",
       [](BillDocument& b) {
         // The same overpayment without the negative balance gives 12000 against a total of 9000.
         b.paid_minor = 12000;
         b.balance_minor = 0;
       },
       "bill paid amount and balance do not match the total"},
      {"no items, one piece",
       [](BillDocument& b) {
         // The count is 1 rather than 0 so that the positive quantity rule passes and the
         // comparison with the items is reached.
         b.items.clear();
         b.physical_piece_count = 1;
       },
       "bill item quantities do not match physical piece count"},
      {"pieces differ from quantities", [](BillDocument& b) { b.physical_piece_count = 3; },
       "bill item quantities do not match physical piece count"},
      {"line total off by one although subtotal matches",
       [](BillDocument& b) {
         // Subtotal and balance move along with the line total, since 9999 - 1000 = 4000 + 4999.
         // That leaves 2 * 5000 against 9999 as the only mismatch.
         b.items[0].line_total_minor = 9999;
         b.subtotal_minor = 9999;
         b.balance_minor = 4999;
       },
       "bill line amounts do not add up to the subtotal"},
      {"subtotal off", [](BillDocument& b) { b.subtotal_minor = 10001; },
       "bill line amounts do not add up to the subtotal"},
      {"line product overflows",
       [](BillDocument& b) {
         // Four times half of INT64_MAX does not fit 64 bits. The piece count is raised to 4 as
         // well, or the quantity rule would answer first.
         b.items[0].quantity = 4;
         b.items[0].unit_price_minor = INT64_MAX / 2;
         b.items[0].line_total_minor = INT64_MAX;
         b.physical_piece_count = 4;
       },
       "bill line amounts do not add up to the subtotal"},
      {"line sum overflows",
       [](BillDocument& b) {
         // Each line is right by itself and the two quantities still add up to 2; only the running
         // sum overflows, on the second line.
         b.items = {{"a", "s", 1, INT64_MAX, INT64_MAX}, {"b", "s", 1, 1, 1}};
         b.subtotal_minor = INT64_MAX;
       },
       "bill line amounts do not add up to the subtotal"},
      {"rate of 10000", [](BillDocument& b) { b.discount_percent_bp = 10000; }, ""},
      {"rate of 10001", [](BillDocument& b) { b.discount_percent_bp = 10001; },
       "bill discount is out of range"},
      {"rate of -1", [](BillDocument& b) { b.discount_percent_bp = -1; }, "bill discount is out of range"},
      {"discount above subtotal", [](BillDocument& b) { b.discount_minor = 10001; },
       "bill discount is out of range"},
      {"discount equal to subtotal",
       [](BillDocument& b) {
         // A discount of the whole subtotal is allowed, and the total of 0 then needs paid and
         // balance to be 0 too.
         b.discount_minor = 10000;
         b.paid_minor = 0;
         b.balance_minor = 0;
       },
       ""},
      {"balance 6000", [](BillDocument& b) { b.balance_minor = 6000; },
       "bill paid amount and balance do not match the total"},
      {"paid + balance overflows",
       [](BillDocument& b) {
         // INT64_MAX + 1 overflows, which must be reported as a mismatch and not wrap round.
         b.paid_minor = INT64_MAX;
         b.balance_minor = 1;
       },
       "bill paid amount and balance do not match the total"},
  };
  for (const Case& c : cases) {
    // The prefix is added only to expected errors, because a passing bill gives an empty string.
    // The label names the failing case in the output.
    EXPECT_EQ(bill_error(c.change), c.error.empty() ? "" : "Invalid print request: " + c.error) << c.what;
  }
}

// Builds a complete order: positions run from 1 to count, IDs from P1 upwards, and each piece
// carries count as its total. Branding and customer texts are left unset, which the rules allow.
TagDocument good_tags(std::size_t count = 2, std::uint16_t length = 500) {
  TagDocument tags;
  tags.order_number = "LA-1";
  tags.tag_length_tenths_mm = length;
  for (std::size_t i = 0; i < count; ++i) {
    const auto position = static_cast<std::uint32_t>(i + 1);
    tags.pieces.push_back(
        {"P" + std::to_string(position), "Shirt", "Wash", position, static_cast<std::uint32_t>(count)});
  }
  return tags;
}

// Returns the bare text without the kind's prefix, unlike bill_error, so the tag cases compare
// with the rule's message alone.
std::string tags_error(TagDocument tags) {
  auto result = validate_document(PrintDocument{tags});
  return result ? "" : result.error().text;
}

// Works like the bill test, starting from two good tags of 500 tenths. The limits are tried on
// both sides, such as 299 and 300 or 2000 and 2001, and long runs that need several strips must
// still pass.
TEST(TagValidation, EachRuleInOrderWithItsText) {
  struct Case {
    const char* what;
    std::function<void(TagDocument&)> change;
    std::string error;
  };
  // One message covers a wrong total, a position out of range, a repeated position and a repeated
  // ID, so several cases share it.
  const std::string subset = "tag pieces must be a unique subset of positions within one whole-order total";
  const Case cases[] = {
      {"two good tags", [](TagDocument&) {}, ""},
      {"blank order number", [](TagDocument& t) { t.order_number = " "; }, "order number cannot be empty"},
      {"length 300", [](TagDocument& t) { t.tag_length_tenths_mm = 300; }, ""},
      {"length 2000", [](TagDocument& t) { t.tag_length_tenths_mm = 2000; }, ""},
      {"length 299", [](TagDocument& t) { t.tag_length_tenths_mm = 299; },
       "tag cut length must be between 30 and 200 mm"},
      {"length 2001", [](TagDocument& t) { t.tag_length_tenths_mm = 2001; },
       "tag cut length must be between 30 and 200 mm"},
      {"hidden shop name of 61",
       [](TagDocument& t) {
         // The name would not be printed, yet its length still counts.
         t.show_shop_name = false;
         t.shop_name = std::string(61, 's');
       },
       "tag branding is longer than the configured limit"},
      {"tag line of 41", [](TagDocument& t) { t.tag_line = std::string(41, 't'); },
       "tag branding is longer than the configured limit"},
      {"customer name of 201", [](TagDocument& t) { t.customer_name = std::string(201, 'c'); },
       "tag customer details are longer than the allowed limit"},
      {"customer phone of 41", [](TagDocument& t) { t.customer_phone = std::string(41, '9'); },
       "tag customer details are longer than the allowed limit"},
      {"no pieces", [](TagDocument& t) { t.pieces.clear(); },
       "a tag document must contain between 1 and 500 pieces"},
      {"501 pieces", [](TagDocument& t) { t = good_tags(501, 300); },
       "a tag document must contain between 1 and 500 pieces"},
      {"108 tags of 30 mm", [](TagDocument& t) { t = good_tags(108, 300); }, ""},
      {"109 tags of 30 mm, printed as two strips", [](TagDocument& t) { t = good_tags(109, 300); }, ""},
      {"16 tags of 200 mm", [](TagDocument& t) { t = good_tags(16, 2000); }, ""},
      {"17 tags of 200 mm, printed as two strips", [](TagDocument& t) { t = good_tags(17, 2000); }, ""},
      {"500 tags of 200 mm", [](TagDocument& t) { t = good_tags(500, 2000); }, ""},
      {"first total 0 before blank texts",
       [](TagDocument& t) {
         // The total of the first piece is read before the walk over the pieces, so it is reported
         // ahead of the blank garment in that same piece.
         t.pieces[0].total = 0;
         t.pieces[0].garment = "";
       },
       "tag total must be a positive whole-order count"},
      {"blank piece id", [](TagDocument& t) { t.pieces[1].piece_id = " "; }, "piece ID cannot be empty"},
      {"blank garment", [](TagDocument& t) { t.pieces[0].garment = ""; }, "garment cannot be empty"},
      {"blank service", [](TagDocument& t) { t.pieces[0].service = "\t"; }, "service cannot be empty"},
      {"positions 2 and 5 of 5",
       [](TagDocument& t) {
         // Part of an order is valid: the positions need to be unique and within the total, not
         // complete.
         t.pieces = {{"a", "g", "s", 2, 5}, {"b", "g", "s", 5, 5}};
       },
       ""},
      {"position 0", [](TagDocument& t) { t.pieces[0].position = 0; }, subset},
      {"position beyond total", [](TagDocument& t) { t.pieces[1].position = 3; }, subset},
      {"same position twice", [](TagDocument& t) { t.pieces[1].position = 1; }, subset},
      {"same piece id twice", [](TagDocument& t) { t.pieces[1].piece_id = "P1"; }, subset},
      {"ids differing by a trailing space", [](TagDocument& t) { t.pieces[1].piece_id = "P1 "; }, ""},
      {"two totals", [](TagDocument& t) { t.pieces[1].total = 3; }, subset},
      {"duplicate position before a later blank garment",
       [](TagDocument& t) {
         // The pieces are checked one after the other, so the repeated position of the second is
         // reported before the blank garment of the third.
         t.pieces = {{"a", "g", "s", 1, 3}, {"b", "g", "s", 1, 3}, {"c", "", "s", 3, 3}};
       },
       subset},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so no change carries over to the next.
    TagDocument tags = good_tags();
    c.change(tags);
    EXPECT_EQ(tags_error(tags), c.error) << c.what;
  }
}

// Calls tag_strips directly, without validate_tags before it, so it can use counts and lengths
// that validation would refuse, such as 0 pieces or a tag of 32668.
TEST(TagStrips, OneStripUpToTheMaximumThenEqualStripsInOrder) {
  struct Case {
    std::size_t pieces;
    std::uint16_t length;
    // Holds either the strips or the error text; the type stored decides which branch of the loop
    // below runs.
    std::variant<TagStrips, std::string> expected;  // strips, tags per strip, length of each
  };
  const std::string one_too_long = "one tag is longer than the printer's maximum continuous strip length";
  // 217 tags of 300 need 3 strips at 108 per strip, and 217 over 3 rounds up to 73, so each strip
  // is 73 * 300 + 100 = 22000 long. A tag of 32667 plus the leader fills the maximum of 32767
  // exactly, and 32668 is one too many. The last case multiplies to 4587450000, beyond 32 bits.
  const Case cases[] = {
      {0, 1016, TagStrips{1, 0, 100}},
      {12, 100, TagStrips{1, 12, 1300}},
      {108, 300, TagStrips{1, 108, 32500}},
      {109, 300, TagStrips{2, 55, 16600}},
      {150, 300, TagStrips{2, 75, 22600}},
      {217, 300, TagStrips{3, 73, 22000}},
      {500, 300, TagStrips{5, 100, 30100}},
      {16, 2000, TagStrips{1, 16, 32100}},
      {17, 2000, TagStrips{2, 9, 18100}},
      {500, 2000, TagStrips{32, 16, 32100}},
      {34, 1000, TagStrips{2, 17, 17100}},
      {1, 32667, TagStrips{1, 1, 32767}},
      {2, 32667, TagStrips{2, 1, 32767}},
      {1, 32668, one_too_long},
      {70000, 65535, std::string("tag strip length overflowed")},
  };
  for (const Case& c : cases) {
    TagDocument tags;
    tags.tag_length_tenths_mm = c.length;
    // Default pieces are enough, as tag_strips looks only at their number and the tag length.
    tags.pieces.resize(c.pieces);
    auto strips = tag_strips(tags);
    if (const auto* expected = std::get_if<TagStrips>(&c.expected)) {
      // Stops the test here on failure, because the lines below read the strips out of the result.
      ASSERT_TRUE(strips) << c.pieces << " x " << c.length << ": " << strips.error().text;
      EXPECT_EQ(*strips, *expected) << c.pieces << " x " << c.length;
      // Every strip fits the printer and together they hold every tag, the last one at least one.
      EXPECT_LE(strips->length_tenths_mm, kMaxStripTenthsMm);
      EXPECT_GE(strips->count * strips->tags_per_strip, c.pieces);
      // With no pieces the single strip is empty, and the strict comparison would be 0 < 0.
      if (c.pieces > 0) {
        EXPECT_LT((strips->count - 1) * strips->tags_per_strip, c.pieces);
      }
    } else {
      ASSERT_FALSE(strips) << c.pieces << " x " << c.length;
      // Compares the whole error, so the kind is checked along with the text.
      EXPECT_EQ(strips.error(),
                (PrintError{PrintErrorKind::kInvalidRequest, std::get<std::string>(c.expected)}));
    }
  }
}

// The prefix depends on the kind alone and the text follows it unchanged.
TEST(PrintErrorDisplay, EachKindHasItsPrefix) {
  EXPECT_EQ((PrintError{PrintErrorKind::kInvalidRequest, "x"}).display(), "Invalid print request: x");
  EXPECT_EQ((PrintError{PrintErrorKind::kPrinterUnavailable, "Front"}).display(),
            "Printer unavailable: Front");
  // An empty text still leaves the colon and the trailing space.
  EXPECT_EQ((PrintError{PrintErrorKind::kAdapterFailed, ""}).display(), "Print adapter failed: ");
  EXPECT_EQ((PrintError{PrintErrorKind::kSubmissionUncertain, "y"}).display(),
            "Print submission is uncertain: y");
}

}  // namespace
}  // namespace wexlo::printing
