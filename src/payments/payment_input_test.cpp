// Payment inputs: the JSON records, the checks of a keyed payment in their order, and the fingerprint's exact
// bytes.
#include "payments/payment_input.h"

#include <gtest/gtest.h>

#include <set>

#include "core/json.h"

namespace wexlo::payments {
namespace {

// Runs the payment input code without a database. One test asks validate_payment_input for its
// message, two pin what payment_fingerprint hashes and what it leaves out, and the last reads and
// writes the JSON records. `keyed` builds the inputs, taking the key before the reference so that
// a case without a reference can stop at the key; the record itself holds them the other way
// round.
RecordPaymentInput keyed(std::int64_t amount, std::string method, std::string key = "key-1",
                         std::optional<std::string> reference = std::nullopt) {
  return RecordPaymentInput{amount, std::move(method), std::move(reference), std::move(key)};
}

TEST(PaymentInputTest, KeyAmountAndMethodChecksInTheirOrder) {
  const std::string key_required(kPaymentKeyRequired);
  const std::string bad_amount = "Enter a positive whole-paise payment and a valid method.";
  std::string two_byte_80;
  // Each é is two bytes in UTF-8, so the key is 80 bytes long, inside the limit of 100.
  for (int i = 0; i < 40; ++i) two_byte_80 += "é";
  struct Case {
    const char* name;
    RecordPaymentInput input;
    std::string expected;  // empty: accepted
  };
  // The limit counts the bytes as sent: a space, 99 letters and a space make 101 and are refused,
  // although trimming would leave 99. No-break, em and ideographic spaces alone count as a blank
  // key too. Methods must match exactly, without trimming or folding of case.
  const Case cases[] = {
      {"plain", keyed(1, "cash"), ""},
      {"every method", keyed(1, "upi"), ""},
      {"card", keyed(1, "card"), ""},
      {"bank transfer", keyed(1, "bank_transfer"), ""},
      {"other", keyed(1, "other"), ""},
      {"empty key", keyed(100, "cash", ""), key_required},
      {"blank key", keyed(100, "cash", "  \t "), key_required},
      {"no-break spaces only", keyed(100, "cash", "\u00a0\u2003\u3000"), key_required},
      {"100 bytes", keyed(100, "cash", std::string(100, 'k')), ""},
      {"101 bytes", keyed(100, "cash", std::string(101, 'k')), key_required},
      {"101 bytes that trim shorter", keyed(100, "cash", " " + std::string(99, 'k') + " "), key_required},
      {"40 two-byte characters", keyed(100, "cash", two_byte_80), ""},
      {"key with blanks around", keyed(100, "cash", " k "), ""},
      {"zero", keyed(0, "cash"), bad_amount},
      {"minus one", keyed(-1, "cash"), bad_amount},
      {"lowest", keyed(INT64_MIN, "cash"), bad_amount},
      {"capitals", keyed(100, "Cash"), bad_amount},
      {"leading space", keyed(100, " cash"), bad_amount},
      {"credit", keyed(100, "credit"), bad_amount},
      {"empty method", keyed(100, ""), bad_amount},
      {"key checked first", keyed(0, "credit", " "), key_required},
      {"any reference", keyed(1, "cash", "k", std::string(5000, 'r')), ""},
      {"empty reference", keyed(1, "cash", "k", ""), ""},
  };
  for (const Case& c : cases) {
    Result<void> checked = validate_payment_input(c.input);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.expected) << c.name;
  }
}

// A stored digest is later compared with a freshly computed one, so if the hashed bytes changed,
// even by one space, the resend of a payment recorded earlier would be refused as a different
// payment.
TEST(PaymentInputTest, FingerprintGoldenBytes) {
  struct Case {
    RecordPaymentInput input;
    const char* hashed;  // the text that is hashed, for the reader
    const char* digest;
  };
  // A missing reference hashes as null and an empty one as "", and -5 gets a digest because the
  // fingerprint does not validate. The last literal is split after \x01, as the e that follows
  // would otherwise be read as one more hex digit.
  const Case cases[] = {
      {keyed(15000, "cash"), R"([15000,"cash",null])",
       "a366564a4547a22031d44e8ff985c1505854d0059929e523dff1a8c5739c3456"},
      {keyed(15000, "cash", "k", ""), R"([15000,"cash",""])",
       "d6d04e5bc8b7de2ad2870a0400e6e6c70be8e00eb9b5ce9ad2a73360bc01ca16"},
      {keyed(250, "upi", "k", "UTR 42"), R"([250,"upi","UTR 42"])",
       "0a0604422649fc31a7fd19959588967b1dab6f7fa1ae94d9853b72f8ca999b06"},
      {keyed(-5, "card", "k", " UTR "), R"([-5,"card"," UTR "])",
       "e1f6afa27f7ff7bc89def2691da1dd7f936a1479c61559d174188f92ba6f6dbb"},
      {keyed(1, "other", "k",
             "a\"b\\c\nd\x01"
             "e\x7f\xc3\xa9\t"),
       "[1,\"other\",\"a\\\"b\\\\c\\nd\\u0001e<DEL>\xc3\xa9\\t\"]",
       "5c7abbd04e22e97567058cdc262809f9d532f5b858cee7a279dc523cc3f0c701"},
  };
  for (const Case& c : cases) EXPECT_EQ(payment_fingerprint(c.input).value(), c.digest) << c.hashed;
}

TEST(PaymentInputTest, FingerprintIgnoresTheKeyButNotTheReferenceBytes) {
  EXPECT_EQ(payment_fingerprint(keyed(500, "cash", "a")), payment_fingerprint(keyed(500, "cash", "b")));
  // The last two look alike on screen, U+00E9 against e with U+0301, and must still differ:
  // nothing normalises the text before hashing.
  const std::string references[] = {"x\"y", "x\\y", "x\ny", "x y", "xy", "x\u00e9y", "x\u0065\u0301y"};
  std::set<std::string> digests;
  for (const std::string& reference : references) {
    digests.insert(payment_fingerprint(keyed(500, "cash", "k", reference)).value());
  }
  // The set drops equal digests, so the sizes agree only if no two references collide.
  EXPECT_EQ(digests.size(), std::size(references));
}

TEST(PaymentInputTest, ReadsRecordsStrictlyAndWritesTheAdvanceInKeyOrder) {
  auto read = [](std::string_view text) { return json::decode_text<RecordPaymentInput>(text); };
  EXPECT_EQ(read(R"({"amountMinor":100,"method":"cash","idempotencyKey":" k ","extra":1})").value(),
            keyed(100, "cash", " k "));
  EXPECT_EQ(read(R"({"amountMinor":100,"method":"cash","reference":null,"idempotencyKey":"k"})").value(),
            keyed(100, "cash", "k"));
  // An empty reference stays distinct from a missing one, and " cash " is read as it stands:
  // refusing it is left to validate_payment_input.
  EXPECT_EQ(read(R"({"amountMinor":100,"method":" cash ","reference":"","idempotencyKey":"k"})").value(),
            keyed(100, " cash ", "k", ""));
  // Amounts must be written as plain integers, so 100.0 and 1e2 fail although they are whole;
  // 9223372036854775808 is one more than a signed 64-bit integer holds.
  const char* refused[] = {
      R"({"amountMinor":100.0,"method":"cash","idempotencyKey":"k"})",
      R"({"amountMinor":1e2,"method":"cash","idempotencyKey":"k"})",
      R"({"amountMinor":9223372036854775808,"method":"cash","idempotencyKey":"k"})",
      R"({"amountMinor":"100","method":"cash","idempotencyKey":"k"})",
      R"({"amountMinor":100,"method":"cash"})",
      R"({"method":"cash","idempotencyKey":"k"})",
      R"({"amountMinor":100,"method":"cash","reference":5,"idempotencyKey":"k"})",
      R"({"amountMinor":100,"method":"cash","idempotencyKey":null})",
  };
  for (const char* text : refused) EXPECT_FALSE(read(text).has_value()) << text;

  // A missing reference is written as null, not left out.
  EXPECT_EQ(json::write(json::encode(PaymentInput{2500, "upi", std::nullopt})),
            R"({"amountMinor":2500,"method":"upi","reference":null})");
  EXPECT_EQ(json::write(json::encode(PaymentInput{1, "cash", " r "})),
            R"({"amountMinor":1,"method":"cash","reference":" r "})");
  EXPECT_EQ(json::decode_text<PaymentInput>(R"({"method":"cash","amountMinor":7})").value(),
            (PaymentInput{7, "cash", std::nullopt}));
}

}  // namespace
}  // namespace wexlo::payments
