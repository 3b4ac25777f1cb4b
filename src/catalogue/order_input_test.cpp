// The draft order records: what the strict reader accepts and refuses, and the compact form they write.
#include "catalogue/order_input.h"

#include <gtest/gtest.h>

namespace wexlo::catalogue {
namespace {

// Turns JSON text into an OrderInput and back into text, with no pricing or database involved.
// `read` goes through json::decode_text and `compact` through json::encode and json::write, so the
// records declared for the three draft types are exercised in both directions. Accepted drafts are
// compared as whole strings or whole structs, refused ones by the start of their error message.
Result<OrderInput> read(std::string_view text) {
  return json::decode_text<OrderInput>(text);
}
std::string compact(const OrderInput& input) {
  return json::write(json::encode(input));
}

// The phone keeps its inner space, since nothing is normalised on this path.
TEST(OrderInput, ReadsAPlainDraftAndWritesItsCompactForm) {
  auto input = read(R"({"customer":{"name":"Customer A","phone":"99999 00000"},
                        "items":[{"garmentId":"G1","serviceId":"S1","quantity":2}]})");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(compact(*input), R"({"customer":{"name":"Customer A","phone":"99999 00000","customerId":null},)"
                             R"("items":[{"garmentId":"G1","serviceId":"S1","quantity":2}]})");
}

// `Name` differs from `name` only in case, which makes it an undeclared key. Equal structs and
// equal compact text both matter: saving hashes the text, so two spellings of one draft must give
// the same bytes.
TEST(OrderInput, KeyOrderWhitespaceUndeclaredKeysAndNullsDoNotChangeTheRecord) {
  const auto plain = read(R"({"customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S",)"
                          R"("quantity":1}]})");
  const auto noisy = read(R"({ "note":{"x":[1,2]}, "items":[{"quantity":1,"serviceId":"S","garmentId":"G",)"
                          R"("note":"x","unitPriceOverrideMinor":null}], "manualDiscountMinor":null,)"
                          R"("customer":{"phone":"1","customerId":null,"Name":"ignored","name":"A"}})");
  ASSERT_TRUE(plain && noisy) << noisy.error();
  EXPECT_EQ(*plain, *noisy);
  EXPECT_EQ(compact(*plain), compact(*noisy));
}

// An empty string is a present value: `address` "" is written back, where a missing one would be
// left out. The empty item list, the discount of -5, the quantity 0 and the override -1 all pass
// here because only shape is checked; quote_at refuses each of them.
TEST(OrderInput, OptionalValuesAreKeptAndWrittenWhenPresent) {
  auto input = read(R"({"customer":{"name":"","phone":"","customerId":"c1","address":""},"items":[],)"
                    R"("manualDiscountMinor":-5})");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->customer.address, std::optional<std::string>(""));
  EXPECT_EQ(compact(*input),
            R"({"customer":{"name":"","phone":"","customerId":"c1","address":""},"items":[],)"
            R"("manualDiscountMinor":-5})");
  auto line = read(R"({"customer":{"name":"a","phone":"b"},"items":[{"garmentId":"G","serviceId":"S",)"
                   R"("quantity":0,"unitPriceOverrideMinor":-1}]})");
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(json::write(json::encode(line->items[0])),
            R"({"garmentId":"G","serviceId":"S","quantity":0,"unitPriceOverrideMinor":-1})");
}

TEST(OrderInput, ShapeFaultsRefuseTheWholeDraft) {
  // Kept without outer braces so that each case can join it to its own `items`.
  const std::string customer = R"("customer":{"name":"a","phone":"b"})";
  // With `customer` as {} both name and phone are missing, and the first in declared order is
  // reported. 4294967296 is one above the u32 maximum and 9223372036854775808 one above the i64
  // maximum. A repeated declared key is refused instead of the last one winning, and an array is
  // not accepted as a positional form of the struct.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"items":[]})", "missing field `customer`"},
      {"{" + customer + "}", "missing field `items`"},
      {R"({"customer":{},"items":[]})", "missing field `name`"},
      {R"({"customer":{"name":"a"},"items":[]})", "missing field `phone`"},
      {R"({"customer":{"name":null,"phone":"b"},"items":[]})", "invalid type: null, expected a string"},
      {"{" + customer + R"(,"items":[{"serviceId":"S","quantity":1}]})", "missing field `garmentId`"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","quantity":1}]})", "missing field `serviceId`"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","serviceId":"S"}]})", "missing field `quantity`"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","serviceId":"S","quantity":2.0}]})",
       "invalid type: floating point `2.0`, expected u32"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","serviceId":"S","quantity":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","serviceId":"S","quantity":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + customer + R"(,"items":[{"garmentId":"G","serviceId":"S","quantity":"1"}]})",
       "invalid type: string \"1\", expected u32"},
      {"{" + customer + R"(,"items":[],"manualDiscountMinor":1e2})", "invalid type: floating point"},
      {"{" + customer + R"(,"items":[],"manualDiscountMinor":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{" + customer + R"(,"items":{}})", "invalid type: map, expected a sequence"},
      {"{" + customer + R"(,"items":[],"items":[]})", "duplicate field `items`"},
      {R"([{"name":"a","phone":"b"},[]])", "invalid type: sequence, expected struct OrderInput"},
  };
  for (const auto& [text, message] : cases) {
    auto result = read(text);
    ASSERT_FALSE(result) << text;
    // Only the start is compared, so one expected text also covers messages that go on to quote
    // the value.
    EXPECT_TRUE(result.error().starts_with(message)) << text << " gave " << result.error();
  }
}

}  // namespace
}  // namespace wexlo::catalogue
