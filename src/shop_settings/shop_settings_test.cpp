// The shop settings record: reading stored rows, the rows' text form, the strict JSON reader, the tag length
// conversion and validation with its messages in order.
#include "shop_settings/shop_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace wexlo::shop_settings {
namespace {

// Repeats a whole piece of text, because std::string's own count constructor repeats a single byte
// and could not build a run of Devanagari letters, which take three bytes each.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A record that passes validate, so that whatever a test changes in it is the sole cause of a
// refusal. The name differs from the default "Wexlo" to show that it was carried through.
ShopSettings valid() {
  ShopSettings s;
  s.shop_name = "Clean Corner";
  return s;
}

TEST(ShopSettingsRows, NoRowsReadAsTheDefaults) {
  const ShopSettings s = ShopSettings::from_pairs({});
  EXPECT_EQ(s.shop_name, "Wexlo");
  EXPECT_EQ(s.order_prefix, "LA");
  EXPECT_EQ(s.shop_address, "");
  // Empty here, although a new shop shows a thank-you line: that sentence is in a seeded row, and
  // this test passes no rows.
  EXPECT_EQ(s.receipt_footer, "");
  EXPECT_TRUE(s.print_shop_name_on_bill && s.print_shop_address && s.print_shop_phone &&
              s.print_customer_phone && s.print_received_at && s.print_ready_by);
  EXPECT_FALSE(s.print_shop_name_on_tags);
  EXPECT_EQ(s.tag_length_tenths, 300);
  // The tag length is the last of the entries, so back() also confirms where it stands in the
  // field order.
  EXPECT_EQ(s.entries().back(), (Pair{"tag_length_mm", "30.0"}));
}

TEST(ShopSettingsRows, TextsAreTrimmedAndBlankNameOrPrefixFallBack) {
  // The blank shop_name comes first and wins over the later row that has text, so the name falls
  // back to the default. Trimming removes the footer's outer line feeds but not the one between
  // its lines.
  const ShopSettings s = ShopSettings::from_pairs({{"shop_name", "   "},
                                                   {"receipt_footer", "\n\nLine one\nLine two\n"},
                                                   {"order_prefix", " ab "},
                                                   {"shop_name", "second row ignored"},
                                                   {"gst_number", "ignored"}});
  EXPECT_EQ(s.shop_name, "Wexlo");
  EXPECT_EQ(s.receipt_footer, "Line one\nLine two");
  EXPECT_EQ(s.order_prefix, "ab");  // neither upper-cased nor validated on reading
}

TEST(ShopSettingsRows, FlagsReadOnlyOneAndTrueAsOn) {
  // Each stored text is read into one switch that defaults to on and one that defaults to off. If
  // both come out equal, the text decided; if they differ, as for "" and "  ", the defaults did.
  struct Case {
    std::string stored;
    bool bill_flag;  // default true
    bool tag_flag;   // default false
  };
  const Case cases[] = {
      {" true ", true, true}, {"1", true, true},       {"True", false, false}, {"yes", false, false},
      {"0", false, false},    {"false", false, false}, {"", true, false},      {"  ", true, false},
  };
  for (const Case& c : cases) {
    const ShopSettings s =
        ShopSettings::from_pairs({{"print_ready_by", c.stored}, {"print_shop_name_on_tags", c.stored}});
    EXPECT_EQ(s.print_ready_by, c.bill_flag) << c.stored;
    EXPECT_EQ(s.print_shop_name_on_tags, c.tag_flag) << c.stored;
  }
}

TEST(ShopSettingsRows, StoredTagLengthsReadInRangeOrAsTheDefault) {
  // 300 has two meanings in this table: for "30" it is the parsed value, for "29.9", "35mm" and
  // the like it is the default. "32.45" comes to 324.5 tenths, which std::round takes away from
  // zero to 325.
  const std::pair<std::string, int> cases[] = {
      {"32.5", 325},  {" 35 ", 350},  {"3.5e1", 350}, {"+40", 400},  {"29.9", 300}, {"200.04", 300},
      {"NaN", 300},   {"inf", 300},   {"abc", 300},   {"200", 2000}, {"30", 300},   {"250", 300},
      {"32.46", 325}, {"32.45", 325}, {"", 300},      {"35mm", 300}, {"-35", 300},
  };
  for (const auto& [stored, tenths] : cases) {
    EXPECT_EQ(ShopSettings::from_pairs({{"tag_length_mm", stored}}).tag_length_tenths, tenths) << stored;
  }
}

TEST(ShopSettingsRows, AValidatedRecordSurvivesItsRowForm) {
  ShopSettings s = valid();
  // The inner blank line must survive validation, the row form and reading back.
  s.receipt_footer = "Thank you\n\nVisit again";
  s.print_customer_phone = false;
  s.print_shop_name_on_tags = true;
  s.tag_line = "टॅग";
  s.tag_length_tenths = 325;
  const ShopSettings cleaned = *validate(s);
  const std::vector<Pair> rows = cleaned.entries();
  ASSERT_EQ(rows.size(), row_keys().size());
  // Keeps entries() and row_keys() in step, position by position; the size check above makes the
  // indexing valid.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, row_keys()[i]);
  // Positions 9, 12 and 14 are print_customer_phone, print_shop_name_on_tags and tag_length_mm.
  // The two flags are set against their defaults, so an ignored field would show.
  EXPECT_EQ(rows[9].second, "false");
  EXPECT_EQ(rows[12].second, "true");
  EXPECT_EQ(rows[14].second, "32.5");
  // Equality holds because the record was cleaned first: from_pairs trims, so a record with padded
  // texts would not come back the same.
  EXPECT_EQ(ShopSettings::from_pairs(rows), cleaned);
}

TEST(ShopSettingsJson, WritesFifteenKeysInFieldOrder) {
  // The text is compared whole, so reordering the field calls in json_record would fail this test.
  EXPECT_EQ(json::write(json::encode(ShopSettings::from_pairs({}))),
            R"({"shopName":"Wexlo","shopAddress":"","shopPhone":"","receiptFooter":"","receiptMessage":"",)"
            R"("orderPrefix":"LA","printShopNameOnBill":true,"printShopAddress":true,"printShopPhone":true,)"
            R"("printCustomerPhone":true,"printReceivedAt":true,"printReadyBy":true,)"
            R"("printShopNameOnTags":false,"tagLine":"","tagLengthMm":30.0})");
}

TEST(ShopSettingsJson, ReaderRequiresFiveKeysAndRefusesUnknownOrRepeatedOnes) {
  // Holds just the five required keys and leaves off the braces, so a case below can append one
  // more key before closing the object.
  const std::string minimal =
      R"("shopName":" x ","shopAddress":"","shopPhone":"","receiptFooter":"","orderPrefix":"la")";
  auto read = json::decode_text<ShopSettings>("{" + minimal + "}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->shop_name, " x ");  // taken as sent
  EXPECT_EQ(read->order_prefix, "la");
  EXPECT_TRUE(read->print_ready_by);
  EXPECT_FALSE(read->print_shop_name_on_tags);
  EXPECT_EQ(read->tag_length_tenths, 300);

  // Apart from the first, each case adds one faulty key to an otherwise acceptable object. Null is
  // refused even for keys that have a default: such a key may be absent, but not null.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"shopName":"x","shopAddress":"","shopPhone":"","receiptFooter":""})",
       "missing field `orderPrefix`"},
      {"{" + minimal + R"(,"gstNumber":""})", "unknown field `gstNumber`, expected one of"},
      {"{" + minimal + R"(,"shopName":"y"})", "duplicate field `shopName`"},
      {"{" + minimal + R"(,"tagLine":null})", "invalid type: null, expected a string"},
      {"{" + minimal + R"(,"printReadyBy":1})", "invalid type: integer `1`, expected a boolean"},
      {"{" + minimal + R"(,"tagLengthMm":45.25})", "tag length must use at most one decimal place"},
      {"{" + minimal + R"(,"tagLengthMm":7000})", "tag length must be a finite millimetre value"},
      {"{" + minimal + R"(,"tagLengthMm":null})", "invalid type: null, expected f64"},
  };
  for (const auto& [text, message] : refused) {
    auto result = json::decode_text<ShopSettings>(text);
    ASSERT_FALSE(result) << text;
    // Compares only the beginning, since the unknown-field message goes on with the list of
    // expected names.
    EXPECT_TRUE(result.error().starts_with(message)) << text << " gave " << result.error();
  }
  // A whole number without a decimal point is accepted too: 45 mm is 450 tenths.
  EXPECT_EQ(json::decode_text<ShopSettings>("{" + minimal + R"(,"tagLengthMm":45})")->tag_length_tenths, 450);
}

TEST(ShopSettingsValidate, ChecksRunInOrderWithTheirMessages) {
  // `change` spoils one fresh record, and `what` names the case when an expectation fails.
  struct Case {
    std::string what;
    std::function<void(ShopSettings&)> change;
    std::string message;
  };
  // The length cases go one step past each limit: 61, 121, 21, 601 and 41 characters, and 2001
  // tenths. Together with the test of the exact limits, they pin each boundary from both sides.
  const std::vector<Case> cases = {
      {"tag length before the name",
       [](ShopSettings& s) {
         // Two faults at once: the name would give its own message, so the expected text shows
         // that the tag length is checked first.
         s.shop_name = "";
         s.tag_length_tenths = 100;
       },
       "Tag cut length must be between 30 and 200 mm."},
      {"tag length zero", [](ShopSettings& s) { s.tag_length_tenths = 0; },
       "Tag cut length must be between 30 and 200 mm."},
      {"tag length above 200", [](ShopSettings& s) { s.tag_length_tenths = 2001; },
       "Tag cut length must be between 30 and 200 mm."},
      {"empty name", [](ShopSettings& s) { s.shop_name = "  "; }, "Enter the shop name."},
      {"tab in name", [](ShopSettings& s) { s.shop_name = "Clean\tCorner"; },
       "Shop name cannot contain line breaks or control characters."},
      {"name 61", [](ShopSettings& s) { s.shop_name = repeat("a", 61); },
       "Shop name must be 60 characters or fewer."},
      {"address 121", [](ShopSettings& s) { s.shop_address = repeat("b", 121); },
       "Address must be 120 characters or fewer."},
      {"C1 control in phone", [](ShopSettings& s) { s.shop_phone = "9\u00858"; },
       "Phone cannot contain line breaks or control characters."},
      {"phone 21", [](ShopSettings& s) { s.shop_phone = repeat("9", 21); },
       "Phone must be 20 characters or fewer."},
      {"tab at the end of the footer", [](ShopSettings& s) { s.receipt_footer = "Thanks\t"; },
       "Bill footer / terms cannot contain control characters."},
      {"footer 601", [](ShopSettings& s) { s.receipt_footer = repeat("f", 601); },
       "Bill footer / terms must be 600 characters or fewer."},
      {"message line break", [](ShopSettings& s) { s.receipt_message = "a\nb"; },
       "Message line cannot contain line breaks or control characters."},
      {"prefix too long", [](ShopSettings& s) { s.order_prefix = "ABCDEFG"; },
       "The bill number prefix must be 1 to 6 letters or digits."},
      {"prefix hyphen", [](ShopSettings& s) { s.order_prefix = "A-1"; },
       "The bill number prefix must be 1 to 6 letters or digits."},
      {"prefix empty", [](ShopSettings& s) { s.order_prefix = " "; },
       "The bill number prefix must be 1 to 6 letters or digits."},
      {"prefix accented", [](ShopSettings& s) { s.order_prefix = "é"; },
       "The bill number prefix must be 1 to 6 letters or digits."},
      {"tag line 41", [](ShopSettings& s) { s.tag_line = repeat("t", 41); },
       "Tag line must be 40 characters or fewer."},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps one case's fault from hiding the next one's message.
    ShopSettings s = valid();
    c.change(s);
    auto result = validate(s);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
}

TEST(ShopSettingsValidate, LimitsCountCharactersNotBytes) {
  ShopSettings s = valid();
  // These texts sit exactly on their character limits but take three times as many bytes, so a
  // check on size() would refuse them: the footer alone is 1800 bytes.
  s.shop_name = repeat("स", 60);  // 180 bytes
  s.shop_address = repeat("ग", 120);
  s.receipt_footer = repeat("फ", 600);
  s.tag_line = repeat("ट", 40);
  s.tag_length_tenths = 2000;
  EXPECT_TRUE(validate(s));
  // One letter more is refused, so the limit of 60 is inclusive.
  s.shop_name = repeat("स", 61);
  EXPECT_EQ(validate(s).error(), "Shop name must be 60 characters or fewer.");
}

TEST(ShopSettingsValidate, CleansTextsFooterAndPrefix) {
  ShopSettings s = valid();
  // The line feed at the end is trimmed before the control check; the same character inside the
  // name would be refused.
  s.shop_name = "  Clean Corner\n";
  // Unifying gives "Thank you\n\n  Visit again  \n". Trimming each line then removes the spaces
  // around "Visit again", and the break at the end goes while the inner blank line stays.
  s.receipt_footer = "Thank you\r\n\r\n  Visit again  \r\n";
  s.order_prefix = " sl2 ";
  s.tag_length_tenths = 300;
  const ShopSettings cleaned = *validate(s);
  EXPECT_EQ(cleaned.shop_name, "Clean Corner");
  EXPECT_EQ(cleaned.receipt_footer, "Thank you\n\nVisit again");
  EXPECT_EQ(cleaned.order_prefix, "SL2");
  // Upper-casing happens before the letters are checked, so this single non-ASCII character
  // becomes an acceptable two-letter prefix.
  s.order_prefix = "ß";
  EXPECT_EQ(validate(s)->order_prefix, "SS");
  // Lone carriage returns count as breaks: the text unifies to "\n\nOne\nTwo\n\n\n", and its outer
  // blank lines are dropped.
  s.receipt_footer = "\r\rOne\rTwo\n\n\n";
  EXPECT_EQ(validate(s)->receipt_footer, "One\nTwo");
  // Unlike the shop name, the footer may be empty.
  s.receipt_footer = "";
  EXPECT_EQ(validate(s)->receipt_footer, "");
}

TEST(BillHeader, TextsAreCutAtTwoHundredCharactersAndSwitchesMapped) {
  ShopSettings s = valid();
  // 250 characters in all, so the cut falls right after the line feed, the 200th character. By
  // bytes it would fall inside the run of three-byte letters.
  s.receipt_footer = repeat("ठ", 199) + "\n" + repeat("x", 50);
  // Exactly 200 characters, which must come through whole.
  s.shop_address = repeat("a", 200);
  s.receipt_message = "Open 9 to 9";
  s.shop_phone = "020 1234";
  // All six bill switches go off while the tag switch stays on, so a header flag filled from
  // print_shop_name_on_tags by mistake would show as true.
  s.print_shop_name_on_bill = s.print_shop_address = s.print_shop_phone = false;
  s.print_customer_phone = s.print_received_at = s.print_ready_by = false;
  s.print_shop_name_on_tags = true;
  const printing::BillHeader header = s.bill_header();
  EXPECT_EQ(header.footer, repeat("ठ", 199) + "\n");  // the line feed counts as one character
  EXPECT_EQ(header.address, repeat("a", 200));
  EXPECT_EQ(header.shop_name, "Clean Corner");
  EXPECT_EQ(header.phone, "020 1234");
  EXPECT_EQ(header.message, "Open 9 to 9");
  EXPECT_FALSE(header.show_shop_name || header.show_shop_address || header.show_shop_phone ||
               header.show_customer_phone || header.show_received_at || header.show_ready_by);
  // Turning two switches back on, with the shop name still off, shows that the header flags follow
  // their own fields and do not move together.
  s.print_ready_by = true;
  s.print_shop_address = true;
  EXPECT_TRUE(s.bill_header().show_ready_by);
  EXPECT_TRUE(s.bill_header().show_shop_address);
  EXPECT_FALSE(s.bill_header().show_shop_name);
  // Rows that were never validated are cut the same way.
  EXPECT_EQ(ShopSettings::from_pairs({{"shop_name", repeat("n", 250)}}).bill_header().shop_name,
            repeat("n", 200));
}

}  // namespace
}  // namespace wexlo::shop_settings
