// The stored print document JSON: exact written form, round trips, and the strict reader's refusals.
#include "printing/print_document.h"

#include <gtest/gtest.h>

#include <string>

namespace wexlo::printing {
namespace {

// Pins the stored JSON from both sides: the writer must produce two fixed texts byte for byte, and
// the reader must accept their variants and refuse a table of faulty ones. The sample bill and
// sample tags match kBillJson and kTagsJson value for value, so a change to one side needs the
// same change to the other. Later tests cut bodies out of those texts or splice fragments into
// small documents, which lets them try JSON that the writer would never produce. The last tests
// cover tag lengths in both directions and the position given in syntax errors.
BillDocument sample_bill() {
  BillDocument bill;
  // Quotes, a backslash, a line break and non-ASCII text exercise the escaping. The flags
  // alternate between true and false, so two neighbouring fields swapped by mistake would change
  // the text.
  bill.header = {.shop_name = "Shubh \"Clean\" \\ Co",
                 .address = "12 MG Road\nPune",
                 .phone = "020 1234",
                 .message = "धन्यवाद",
                 .footer = "₹ refunds in 7 days",
                 .show_shop_name = true,
                 .show_shop_address = false,
                 .show_shop_phone = true,
                 .show_customer_phone = false,
                 .show_received_at = true,
                 .show_ready_by = false};
  bill.order_number = "LA-0042";
  bill.created_at_ist = "05 Jan 2026 03:30 PM";
  bill.promised_at_ist = "07 Jan 2026 06:00 PM";
  bill.customer_name = "Meera Joshi";
  bill.customer_phone = "9876543210";
  bill.items = {{"Shirt", "Wash & Iron", 2, 5000, 10000}, {"साडी", "Dry clean", 1, 25000, 25000}};
  // 10000 + 25000 = 35000; a discount of 1000 basis points is a tenth, 3500; less the 10000 paid,
  // 21500 remains.
  bill.subtotal_minor = 35000;
  bill.discount_percent_bp = 1000;
  bill.discount_minor = 3500;
  bill.paid_minor = 10000;
  bill.balance_minor = 21500;
  bill.physical_piece_count = 3;
  return bill;
}

TagDocument sample_tags() {
  TagDocument tags;
  tags.order_number = "LA-0042";
  tags.customer_name = "Meera Joshi";
  tags.customer_phone = "9876543210";
  // Positions 1 and 3 of 3 leave a gap on purpose: a position is stored data, not the index in
  // this list.
  tags.pieces = {{"AB12", "Shirt", "Wash", 1, 3}, {"CD34", "Saree", "Dry clean", 3, 3}};
  tags.shop_name = "Shubh";
  tags.show_shop_name = true;
  tags.tag_line = "Fresh & clean";
  tags.tag_length_tenths_mm = 325;
  return tags;
}

// Devanagari and the rupee sign stand as plain UTF-8, while quotes, the backslash and the line
// break are escaped. The raw string pieces join into one line without spaces between keys.
constexpr std::string_view kBillJson =
    R"({"kind":"bill","document":{"header":{"shopName":"Shubh \"Clean\" \\ Co","address":"12 MG Road\nPune",)"
    R"("phone":"020 1234","message":"धन्यवाद","footer":"₹ refunds in 7 days","showShopName":true,)"
    R"("showShopAddress":false,"showShopPhone":true,"showCustomerPhone":false,"showReceivedAt":true,)"
    R"("showReadyBy":false},"orderNumber":"LA-0042","createdAtIst":"05 Jan 2026 03:30 PM",)"
    R"("promisedAtIst":"07 Jan 2026 06:00 PM","customerName":"Meera Joshi","customerPhone":"9876543210",)"
    R"("items":[{"garment":"Shirt","service":"Wash & Iron","quantity":2,"unitPriceMinor":5000,)"
    R"("lineTotalMinor":10000},{"garment":"साडी","service":"Dry clean","quantity":1,"unitPriceMinor":25000,)"
    R"("lineTotalMinor":25000}],"subtotalMinor":35000,"discountPercentBp":1000,"discountMinor":3500,)"
    R"("paidMinor":10000,"balanceMinor":21500,"physicalPieceCount":3}})";

// The length 325 in the struct appears here as the number 32.5.
constexpr std::string_view kTagsJson =
    R"({"kind":"tags","document":{"orderNumber":"LA-0042","customerName":"Meera Joshi",)"
    R"("customerPhone":"9876543210","pieces":[{"pieceId":"AB12","garment":"Shirt","service":"Wash",)"
    R"("position":1,"total":3},{"pieceId":"CD34","garment":"Saree","service":"Dry clean","position":3,)"
    R"("total":3}],"shopName":"Shubh","showShopName":true,"tagLine":"Fresh & clean","tagLengthMm":32.5}})";

TEST(PrintDocumentJson, WritesTheExactStoredForm) {
  EXPECT_EQ(PrintDocument{sample_bill()}.to_json(), kBillJson);
  EXPECT_EQ(PrintDocument{sample_tags()}.to_json(), kTagsJson);
}

TEST(PrintDocumentJson, EmptyValuesAreStillWrittenInFull) {
  // Empty strings, zeros and the empty item list are written rather than left out, and all six
  // header flags start as true.
  EXPECT_EQ(PrintDocument{BillDocument{}}.to_json(),
            R"({"kind":"bill","document":{"header":{"shopName":"","address":"","phone":"","message":"",)"
            R"("footer":"","showShopName":true,"showShopAddress":true,"showShopPhone":true,)"
            R"("showCustomerPhone":true,"showReceivedAt":true,"showReadyBy":true},"orderNumber":"",)"
            R"("createdAtIst":"","promisedAtIst":"","customerName":"","customerPhone":"","items":[],)"
            R"("subtotalMinor":0,"discountPercentBp":0,"discountMinor":0,"paidMinor":0,"balanceMinor":0,)"
            R"("physicalPieceCount":0}})");
  // Here the shop name flag starts as false, unlike in a bill, and the default length of 1016
  // tenths is written as 101.6.
  EXPECT_EQ(PrintDocument{TagDocument{}}.to_json(),
            R"({"kind":"tags","document":{"orderNumber":"","customerName":"","customerPhone":"","pieces":[],)"
            R"("shopName":"","showShopName":false,"tagLine":"","tagLengthMm":101.6}})");
}

TEST(PrintDocumentJson, ReadsBackWhatItWrote) {
  for (const PrintDocument& document : {PrintDocument{sample_bill()}, PrintDocument{sample_tags()}}) {
    auto read = PrintDocument::from_json(document.to_json());
    ASSERT_TRUE(read) << read.error();
    // Compares every field through the defaulted equality, including which of the two bodies is
    // held.
    EXPECT_EQ(*read, document);
  }
}

// Forms that must read to the same value as the writer's text.
TEST(PrintDocumentJson, AcceptsReorderedExtraAndArrayForms) {
  // The text before the body, {"kind":"bill","document":, is 26 characters long, and one more is
  // the closing brace, hence 26 and size minus 27. The same numbers serve the tags text because
  // "tags" is as long as "bill".
  const std::string bill_body = std::string(kBillJson.substr(26, kBillJson.size() - 27));
  const std::string tags_body = std::string(kTagsJson.substr(26, kTagsJson.size() - 27));
  struct Case {
    std::string text;
    PrintDocument expected;
  };
  // In turn: the body before its kind, unknown keys around the known ones, the array form, and
  // white space around the whole text. The unknown values include a nested null, which must be
  // skipped without being checked.
  const Case cases[] = {
      {R"({"document":)" + bill_body + R"(,"kind":"bill"})", PrintDocument{sample_bill()}},
      {R"({"x":[1,{"y":null}],"kind":"bill","mid":true,"document":)" + bill_body + R"(,"z":"after"})",
       PrintDocument{sample_bill()}},
      {R"( ["tags",)" + tags_body + "]\n\t ", PrintDocument{sample_tags()}},
      {"\n  " + std::string(kTagsJson) + "  \r\n", PrintDocument{sample_tags()}},
  };
  for (const Case& c : cases) {
    auto read = PrintDocument::from_json(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// Wraps a body in a bill envelope and reads it. On failure it records the error and returns an
// empty bill, so the caller's later checks run on defaults instead of an invalid result.
BillDocument read_bill(const std::string& body) {
  auto read = PrintDocument::from_json(R"({"kind":"bill","document":)" + body + "}");
  // A plain expectation is used because GoogleTest's ASSERT macros need a function returning void.
  // The error is read only when there is one.
  EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error());
  if (!read || !read->bill()) return {};
  return *read->bill();
}

// The counterpart for tag strips, with the same empty document on failure.
TagDocument read_tags(const std::string& body) {
  auto read = PrintDocument::from_json(R"({"kind":"tags","document":)" + body + "}");
  EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error());
  if (!read || !read->tags()) return {};
  return *read->tags();
}

// Holds every required key of a bill and none of the optional ones. It has no braces, so callers
// can put keys before or after it.
constexpr std::string_view kMinimalBill =
    R"("orderNumber":"A1","createdAtIst":"t1","promisedAtIst":"t2","customerName":"C","customerPhone":"",)"
    R"("items":[],"subtotalMinor":0,"paidMinor":0,"balanceMinor":0,"physicalPieceCount":0)";

TEST(PrintDocumentJson, AbsentOptionalKeysTakeTheirDefaults) {
  const BillDocument bare = read_bill("{" + std::string(kMinimalBill) + "}");
  // An absent header must equal a freshly built one, flags included.
  EXPECT_EQ(bare.header, BillHeader{});
  EXPECT_TRUE(bare.header.show_ready_by && bare.header.show_shop_name);
  EXPECT_EQ(bare.discount_percent_bp, 0);
  EXPECT_EQ(bare.discount_minor, 0);

  const BillDocument named =
      read_bill(R"({"header":{"shopName":"Shubh"},)" + std::string(kMinimalBill) + "}");
  // A header that is present but partial fills only the missing keys, so just the name differs
  // from the defaults.
  BillHeader expected;
  expected.shop_name = "Shubh";
  EXPECT_EQ(named.header, expected);

  // A short array is accepted when the fields left over have defaults: two values fill the name
  // and the address, and the flags stay true.
  const BillDocument short_array =
      read_bill(R"({"header":["Shubh","Road"],)" + std::string(kMinimalBill) + "}");
  EXPECT_EQ(short_array.header.address, "Road");
  EXPECT_TRUE(short_array.header.show_customer_phone);

  // The two required keys alone, in the reverse of the written order.
  const TagDocument tags = read_tags(R"({"pieces":[],"orderNumber":"A1"})");
  EXPECT_EQ(tags.order_number, "A1");
  EXPECT_EQ(tags.customer_name, "");
  EXPECT_FALSE(tags.show_shop_name);
  EXPECT_EQ(tags.tag_length_tenths_mm, 1016);
  EXPECT_TRUE(tags.pieces.empty());

  // Four of eight positions are given: order number, customer name, phone and pieces. The piece
  // inside is an array too, and the length falls back to 1016.
  const TagDocument tags_array = read_tags(R"(["A2","N","P",[["id","g","s",1,1]]])");
  EXPECT_EQ(tags_array.pieces, (std::vector<TagPiece>{{"id", "g", "s", 1, 1}}));
  EXPECT_EQ(tags_array.tag_length_tenths_mm, 1016);
}

TEST(PrintDocumentJson, IntegerRangesAtTheirEdges) {
  // The quantity is spliced in as raw JSON text, so a case can pass a string, null or a fraction
  // and not just a number. The amounts around it sit at both ends of the 64-bit range.
  auto item_doc = [](std::string quantity) {
    return R"({"kind":"bill","document":{"orderNumber":"A1","createdAtIst":"t1","promisedAtIst":"t2",)"
           R"("customerName":"C","customerPhone":"","items":[{"garment":"g","service":"s","quantity":)" +
           quantity +
           R"(,"unitPriceMinor":1,"lineTotalMinor":1}],"subtotalMinor":-5,"paidMinor":-9223372036854775808,)"
           R"("balanceMinor":9223372036854775807,"physicalPieceCount":1}})";
  };
  // 4294967295 is the largest unsigned 32-bit value; one more is the first refused case below.
  auto max = PrintDocument::from_json(item_doc("4294967295"));
  ASSERT_TRUE(max) << max.error();
  EXPECT_EQ(max->bill()->items[0].quantity, 4294967295u);
  EXPECT_EQ(max->bill()->subtotal_minor, -5);
  // The lowest 64-bit value has no positive counterpart, so it shows that the sign is not handled
  // by negating afterwards.
  EXPECT_EQ(max->bill()->paid_minor, INT64_MIN);
  // 2.0 and 2e0 are refused although their value is whole: an integer field needs a number written
  // as an integer.
  for (const char* refused : {"4294967296", "-1", "2.0", "2e0", "\"2\"", "null", "true"}) {
    EXPECT_FALSE(PrintDocument::from_json(item_doc(refused))) << refused;
  }
}

// Every refusal, with the reason where the reason is part of the contract.
TEST(PrintDocumentJson, RefusesWhatIsNotAStrictDocument) {
  const std::string tags_body = std::string(kTagsJson.substr(26, kTagsJson.size() - 27));
  // The extra text has to begin with a comma, since it follows the last required key.
  auto bill_with = [](std::string extra) {
    return R"({"kind":"bill","document":{)" + std::string(kMinimalBill) + extra + "}}";
  };
  struct Case {
    std::string text;
    std::string reason;  // empty: any reason
  };
  // Some reasons depend on the order of checks. A tags body read as a bill names `createdAtIst`,
  // because `orderNumber` exists in both and the next bill field is the first one missing. An
  // empty body without a kind still reports the kind, since the body is not decoded until the kind
  // is known. A repeated kind is refused even when both values are equal.
  const Case cases[] = {
      {"", ""},
      {"{}", "missing field `kind`"},
      {R"({"kind":"bill"})", "missing field `document`"},
      {R"({"document":{}})", "missing field `kind`"},
      {R"({"kind":"Bill","document":{}})", ""},
      {R"({"kind":"bills","document":{}})", ""},
      {R"({"kind":"tag","document":{}})", ""},
      {R"({"kind":"receipt","document":{}})", ""},
      {R"({"kind":1,"document":{}})", ""},
      {R"({"kind":null,"document":{}})", ""},
      {R"({"kind":["bill"],"document":{}})", ""},
      {R"({"kind":"bill","kind":"bill","document":{}})", "duplicate field `kind`"},
      {bill_with("").substr(0, bill_with("").size() - 1) + R"(,"document":{}})",
       "duplicate field `document`"},
      {R"({"kind":"bill","document":"x"})", ""},
      {R"({"kind":"bill","document":5})", ""},
      {R"({"kind":"bill","document":null})", ""},
      {R"({"kind":"bill","document":)" + tags_body + "}", "missing field `createdAtIst`"},
      {R"({"kind":"tags","document":{"orderNumber":"A","orderNumber":"A","pieces":[]}})",
       "duplicate field `orderNumber`"},
      {R"({"kind":"tags","document":{"orderNumber":"A","pieces":[{"pieceId":"p","garment":"g","service":"s",)"
       R"("position":1}]}})",
       "missing field `total`"},
      {R"({"kind":"tags","document":"A"})", "invalid type: string \"A\", expected struct TagDocument"},
      {R"({"kind":"tags","document":{"orderNumber":"A","pieces":[7]}})",
       "invalid type: integer `7`, expected struct TagPiece"},
      {bill_with(R"(,"discountMinor":null)"), ""},
      {bill_with(R"(,"header":null)"), ""},
      {bill_with(R"(,"header":{"showShopName":1})"), ""},
      {bill_with(R"(,"header":{"shopName":null})"), ""},
      {R"({"kind":"bill","document":{"orderNumber":"A1","createdAtIst":"t1","promisedAtIst":"t2",)"
       R"("customerName":"C","customerPhone":"","subtotalMinor":0,"paidMinor":0,"balanceMinor":0,)"
       R"("physicalPieceCount":0}})",
       "missing field `items`"},
      {bill_with(R"(,"subtotalMinor":1.5)"), ""},
      {std::string(kTagsJson) + " {}", ""},
      {std::string(kTagsJson) + "x", ""},
      {R"(["bill"])", ""},
      {R"(["tags",{"orderNumber":"A","pieces":[]},1])", ""},
      {R"(["tags",["A","N","P"]])", ""},
      {R"("bill")", ""},
  };
  for (const Case& c : cases) {
    auto read = PrintDocument::from_json(c.text);
    ASSERT_FALSE(read) << c.text;
    // Cases without a reason only have to fail; their wording is left open.
    if (!c.reason.empty()) {
      EXPECT_EQ(read.error(), c.reason) << c.text;
    }
    // Holds for every case, so an error can always be shown or logged as one line.
    EXPECT_EQ(read.error().find('\n'), std::string::npos) << read.error();
  }
}

TEST(PrintDocumentJson, RepeatedKnownItemKeyRefusedUnknownOneSkipped) {
  const std::string repeated =
      R"({"kind":"bill","document":{"orderNumber":"A1","createdAtIst":"t1","promisedAtIst":"t2",)"
      R"("customerName":"C","customerPhone":"","items":[{"garment":"g","service":"s","quantity":1,)"
      R"("quantity":1,"unitPriceMinor":1,"lineTotalMinor":1}],"subtotalMinor":1,"paidMinor":0,)"
      R"("balanceMinor":1,"physicalPieceCount":1}})";
  // Both quantities are 1, so the refusal comes from the repeated key and not from a conflict
  // between values.
  auto refused = PrintDocument::from_json(repeated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate field `quantity`");

  std::string skipped = repeated;
  // The text replaced is 25 characters: two keys with their values at 12 each and a comma. It
  // leaves one quantity and two notes, the second of another type, and the rest of the document
  // stays the same.
  skipped.replace(skipped.find(R"("quantity":1,"quantity":1)"), 25, R"("quantity":1,"note":1,"note":[2])");
  auto read = PrintDocument::from_json(skipped);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->bill()->items.at(0).quantity, 1u);
}

TEST(TagLength, MillimetresAndTenthsBothWays) {
  struct Case {
    std::string json;
    std::optional<std::uint16_t> tenths;
    // Holds the expected error when tenths is empty, and otherwise the text that writing those
    // tenths must give.
    std::string error_or_written;
  };
  // The tolerance is 0.001 of a tenth: 32.00001 is 320.0001 tenths and passes as 320, but 32.0004
  // is 320.004 and fails. 6553.5 is the top of the range, and negative zero reads as plain zero.
  const Case cases[] = {
      {"32.5", 325, "32.5"},
      {"30", 300, "30.0"},
      {"101.6", 1016, "101.6"},
      {"32.00001", 320, "32.0"},
      {"-0.0", 0, "0.0"},
      {"0", 0, "0.0"},
      {"6553.5", 65535, "6553.5"},
      {"32.55", std::nullopt, "tag length must use at most one decimal place"},
      {"32.0004", std::nullopt, "tag length must use at most one decimal place"},
      {"-1", std::nullopt, "tag length must be a finite millimetre value"},
      {"6553.6", std::nullopt, "tag length must be a finite millimetre value"},
      {"\"32.5\"", std::nullopt, "invalid type: string \"32.5\", expected f64"},
  };
  for (const Case& c : cases) {
    auto read = PrintDocument::from_json(R"({"kind":"tags","document":{"orderNumber":"A","pieces":[],)"
                                         R"("tagLengthMm":)" +
                                         c.json + "}}");
    if (c.tenths) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(read->tags()->tag_length_tenths_mm, *c.tenths) << c.json;
      // Writes the tenths, not the input, so 30 comes back as 30.0 and 32.00001 as 32.0.
      EXPECT_EQ(json::write(tenths_mm::write(*c.tenths)), c.error_or_written);
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error_or_written) << c.json;
    }
  }
}

TEST(PrintDocumentJson, SyntaxErrorsNameWhereReadingStopped) {
  // The stray comma comes after the line break, so the error has to count lines and name the
  // second one.
  auto read = PrintDocument::from_json("{\"kind\":\"bill\",\n\"document\":{,}}");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("line 2"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace wexlo::printing
