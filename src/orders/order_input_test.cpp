/*
 * Pins how save and edit requests are read from JSON and how a save request becomes its
 * fingerprint. Text is decoded into a record, written back in compact form and hashed, and the
 * results are compared with literal bytes and digests. Reordering, adding or omitting a written
 * field therefore fails here even if the request still reads well. The reader tests fix which
 * fault is reported first and which values the reader lets through for later checks.
 */
#include "orders/order_input.h"

#include <gtest/gtest.h>

#include <string>

namespace wexlo::orders {
namespace {

// Already compact and in the writer's key order, so the same text can stand in a request and in
// the expected output. Its sums agree: 2 * 1400 = 2800, less 300 is 2500.
constexpr std::string_view kQuote =
    R"({"lines":[{"garmentId":"g-shirt","serviceId":"svc-wash","garment":"Shirt","service":"Wash",)"
    R"("serviceKey":"wash","quantity":2,"unitPriceMinor":1400,"listPriceMinor":1500,"lineTotalMinor":2800,)"
    R"("rateVersion":1}],"subtotalMinor":2800,"discountPercentBp":0,"discountMinor":300,"manualDiscountMinor":300,)"
    R"("totalMinor":2500,"pieceCount":2,"promisedAt":"2026-12-21T11:30:00.000Z","catalogueVersion":"2"})";

Result<SaveInput> read_save(std::string_view text) {
  return json::decode_text<SaveInput>(text);
}

// Whatever the client's layout, the bytes depend on the declared fields and their values alone.
// The blanks around " key-1 " are part of the value and stay.
TEST(SaveInputFingerprint, GoldenBytesWhateverTheKeyOrderWhitespaceAndExtraKeys) {
  // Keys out of order, blanks between tokens, escapes written differently, undeclared keys at every depth.
  const std::string request =
      std::string(R"({ "printPreferences" : {"tags":[{"tagged":true,"serviceId":"svc-wash",)") +
      R"("garmentId":"g-shirt","note":1}],"printBill":false,"x":[]},)" + R"( "reviewedQuote": )" +
      std::string(kQuote) + R"(, "idempotencyKey":" key-1 ",)" +
      R"( "payment":{"reference":null,"method":"upi","amountMinor":500,"extra":"y"},)" +
      R"( "items":[{"unitPriceOverrideMinor":1400,"quantity":2,"serviceId":"svc-wash",)" +
      R"("garmentId":"g-shirt","note":"fold"}], "manualDiscountMinor":300, "reason":"ignored",)" +
      R"( "customer":{"address":"","customerId":"c-1","phone":"+91 98765 43210",)" +
      R"("name":"A \"Q\" \\ \u0001\b\t\n\f\r\/\u007f\u00e9अ","pin":"x"}})";
  auto input = read_save(request);
  ASSERT_TRUE(input) << input.error();
  const std::string expected =
      std::string(R"({"customer":{"name":"A \"Q\" \\ \u0001\b\t\n\f\r/)") + "\x7f" +
      R"(éअ","phone":"+91 98765 43210","customerId":"c-1","address":""},"items":[{"garmentId":"g-shirt",)" +
      R"("serviceId":"svc-wash","quantity":2,"unitPriceOverrideMinor":1400}],"manualDiscountMinor":300,)" +
      R"("idempotencyKey":" key-1 ","payment":{"amountMinor":500,"method":"upi","reference":null},)" +
      R"("reviewedQuote":)" + std::string(kQuote) +
      R"(,"printPreferences":{"printBill":false,"tags":[{"garmentId":"g-shirt","serviceId":"svc-wash",)" +
      R"("tagged":true}]}})";
  EXPECT_EQ(compact_json(*input), expected);
  // A literal digest, so a change in the compact form cannot pass by altering both sides of the
  // comparison.
  EXPECT_EQ(submission_hash(*input).value(),
            "274bf9da0793931cce84c9b6050aa22d1c719a66cf174d8d448e9b39b6d2245e");
}

TEST(SaveInputFingerprint, AbsentAndNullOptionalsWriteTheSame) {
  const std::string missing =
      R"({"customer":{"name":"Customer A","phone":"99999 00000"},"items":[{"garmentId":"G1",)"
      R"("serviceId":"S1","quantity":2}],"idempotencyKey":"k","reviewedQuote":)" +
      std::string(kQuote) + "}";
  const std::string nulls =
      R"({"customer":{"name":"Customer A","phone":"99999 00000","customerId":null,"address":null},"items":[{)"
      R"("garmentId":"G1","serviceId":"S1","quantity":2,"unitPriceOverrideMinor":null}],"manualDiscountMinor":null,)"
      R"("idempotencyKey":"k","payment":null,"printPreferences":null,"reviewedQuote":)" +
      std::string(kQuote) + "}";
  // Absent optionals do not share one rule: `customerId` and `payment` are written as null, while
  // the address, price override, manual discount and print preferences are left out. Both requests
  // must still give these bytes, or a client that sends nulls would get another fingerprint.
  const std::string expected =
      R"({"customer":{"name":"Customer A","phone":"99999 00000","customerId":null},"items":[{"garmentId":"G1",)"
      R"("serviceId":"S1","quantity":2}],"idempotencyKey":"k","payment":null,"reviewedQuote":)" +
      std::string(kQuote) + "}";
  for (const std::string& request : {missing, nulls}) {
    auto input = read_save(request);
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(compact_json(*input), expected);
    EXPECT_EQ(submission_hash(*input).value(),
              "5384b7d784d317d4d2d3c50f03e0071bb7a89d26655ce75d38b180cc612bf4c6");
  }
}

TEST(SaveInputFingerprint, AnyDifferenceInValuesChangesIt) {
  // The object is left open so that a variant can add keys before closing it.
  const std::string base = R"({"customer":{"name":"Customer A","phone":"99999 00000"},"items":[],)"
                           R"("idempotencyKey":"k","reviewedQuote":)" +
                           std::string(kQuote);
  // Preferences equal to the record's defaults still differ from no preferences, since only absent
  // ones are left out. A doubled space in the name and a trailing blank in the key count as well,
  // because nothing is trimmed before hashing.
  const std::string variants[] = {
      base + "}",
      base + R"(,"printPreferences":{"printBill":true,"tags":[]}})",
      R"({"customer":{"name":"Customer  A","phone":"99999 00000"},"items":[],"idempotencyKey":"k","reviewedQuote":)" +
          std::string(kQuote) + "}",
      R"({"customer":{"name":"Customer A","phone":"99999 00000"},"items":[],"idempotencyKey":"k ","reviewedQuote":)" +
          std::string(kQuote) + "}",
  };
  std::vector<std::string> hashes;
  for (const std::string& request : variants) {
    auto input = read_save(request);
    ASSERT_TRUE(input) << input.error();
    hashes.push_back(submission_hash(*input).value());
  }
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    // Compares each pair once; four variants make six comparisons.
    for (std::size_t j = i + 1; j < hashes.size(); ++j) EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
  }
}

// Many requests hold more than one fault, and the message shows which is met first. A `customer`
// of 1 is reported as a missing submission key, and bad print preferences are reported although
// the customer and items are absent too, because the draft is read last. A null key is a wrong
// type, not a missing field.
TEST(SaveInputReader, RefusesWrongShapesInOrder) {
  const std::string quote(kQuote);
  const struct {
    std::string request;
    std::string error;
  } cases[] = {
      {"[]", "invalid type: sequence, expected struct SaveInput"},
      {R"({"customer":1,"items":[]})", "missing field `idempotencyKey`"},
      {R"({"items":[],"customer":{},"reviewedQuote":)" + quote + "}", "missing field `idempotencyKey`"},
      {R"({"customer":{},"items":[],"idempotencyKey":"k"})", "missing field `reviewedQuote`"},
      {R"({"idempotencyKey":"k","reviewedQuote":)" + quote + "}", "missing field `customer`"},
      {R"({"customer":{"name":"","phone":"1"},"idempotencyKey":"k","reviewedQuote":)" + quote + "}",
       "missing field `items`"},
      {R"({"customer":{"phone":"1"},"items":[],"idempotencyKey":"k","reviewedQuote":)" + quote + "}",
       "missing field `name`"},
      {R"({"idempotencyKey":"k","printPreferences":{"tags":[]},"reviewedQuote":)" + quote + "}",
       "missing field `printBill`"},
      {R"({"idempotencyKey":"k","printPreferences":{"printBill":1,"tags":[]},"reviewedQuote":)" + quote + "}",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"idempotencyKey":"k","printPreferences":{"printBill":true,"tags":[{"garmentId":"g","serviceId":"s",)"
       R"("tagged":"yes"}]},"reviewedQuote":)" +
           quote + "}",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"idempotencyKey":"k","printPreferences":{"printBill":true,"tags":[{"tagged":true}]},"reviewedQuote":)" +
           quote + "}",
       "missing field `garmentId`"},
      {R"({"idempotencyKey":null,"reviewedQuote":)" + quote + "}", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto input = read_save(c.request);
    ASSERT_FALSE(input) << c.request;
    EXPECT_EQ(input.error(), c.error) << c.request;
  }
}

TEST(SaveInputReader, QuantityMustBeAWrittenWholeNumberOf32Bits) {
  const std::string prefix =
      R"({"idempotencyKey":"k","reviewedQuote":)" + std::string(kQuote) +
      R"(,"customer":{"name":"","phone":""},"items":[{"garmentId":"g","serviceId":"s","quantity":)";
  // The reader sets only the type's range, so 0 passes here, as does 4294967295, the largest
  // 32-bit value, while one more is refused. `2.0` and `1e2` are whole in value but not written as
  // integers, so they fail.
  const struct {
    const char* quantity;
    bool ok;
  } cases[] = {{"0", true},      {"4294967295", true}, {"2.0", false},       {"1e2", false},
               {"\"2\"", false}, {"-1", false},        {"4294967296", false}};
  for (const auto& c : cases) {
    auto input = read_save(prefix + c.quantity + "}]}");
    // The error text is asked for only when the read failed, since a successful result holds none.
    EXPECT_EQ(input.has_value(), c.ok) << c.quantity << (input ? "" : ": " + input.error());
  }
}

// An edit ignores the save's keys entirely: `printBill` as 1 would fail in a save but passes here.
// The reason keeps its blanks and the total may be negative, so reading alone does not validate
// either.
TEST(EditOrderInputReader, ReadsItsOwnKeysFirstAndIgnoresSaveKeys) {
  auto input = json::decode_text<EditOrderInput>(
      R"({"customer":{"name":"Asha","phone":"98765 43210"},"items":[],"reason":" fix ","reviewedTotalMinor":-5,)"
      R"("idempotencyKey":"k","printPreferences":{"printBill":1}})");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->reason, " fix ");
  EXPECT_EQ(input->reviewed_total_minor, -5);
  // `items` has the wrong type here, yet the missing reason is reported, because the edit's own
  // keys are read before the draft.
  EXPECT_EQ(json::decode_text<EditOrderInput>(R"({"items":"x"})").error(), "missing field `reason`");
  EXPECT_EQ(json::decode_text<EditOrderInput>(R"({"reason":"x"})").error(),
            "missing field `reviewedTotalMinor`");
  EXPECT_EQ(json::decode_text<EditOrderInput>("[]").error(),
            "invalid type: sequence, expected struct EditOrderInput");
}

}  // namespace
}  // namespace wexlo::orders
