// Tests of the typed record decoder and encoder, on records shaped like the system's inputs and results.
#include "core/json_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wexlo::json {
namespace {

// --- Records under test
// -------------------------------------------------------------------------------------

struct AccountInput {
  // Both members are required: neither is a std::optional nor declared with kDefaulted. Required
  // means present and of the right type, so an empty string passes, while an absent key or a null
  // is refused.
  std::string full_name;
  std::string pin;
  // Member-by-member equality lets expect_cases compare whole records, so a member that the
  // decoder left unset shows up as a mismatch. A member added later joins the comparison by
  // itself.
  bool operator==(const AccountInput&) const = default;
};
// The call in record_of finds this function through Tag's template argument, which brings the
// record's own namespace into the lookup. It must be declared before code that decodes or encodes
// the type, because the DeclaredRecord check looks for it there.
Record<AccountInput> json_record(Tag<AccountInput>) {
  using R = AccountInput;
  // The field order is also the meaning of the array form: item 0 goes to full_name and item 1 to
  // pin. Swapping the two fields would change what `["Asha","1234"]` decodes to, and which key is
  // named first for `{}`.
  return Record<R>("AccountInput", {.array_form = true})
      .field("fullName", &R::full_name)
      .field("pin", &R::pin);
}

struct TagPiece {
  std::string piece_id;
  // The zero initializers keep the counters defined, but a successful read overwrites them: both
  // fields are required, so no default can reach a caller.
  std::uint32_t position = 0;
  std::uint32_t total = 0;
  bool operator==(const TagPiece&) const = default;
};
Record<TagPiece> json_record(Tag<TagPiece>) {
  using R = TagPiece;
  // With three required fields the array form must have exactly three items. `["a",1]` fails
  // because `total` is left without a value, and a fourth item fails as one too many.
  return Record<R>("TagPiece", {.array_form = true})
      .field("pieceId", &R::piece_id)
      .field("position", &R::position)
      .field("total", &R::total);
}

// A length in tenths of a millimetre, read from a number of millimetres with at most one decimal.
Result<std::uint16_t> read_tenths(const Json& value) {
  // Decoding as double first gives null and strings the usual "expected f64" sentence before any
  // length rule applies. Integers pass too, so 30 arrives here as 30.0.
  const double mm = TRY(decode<double>(value));
  // The upper bound is the largest value the result can hold, since 6553.5 mm is 65535 tenths. It
  // has to be checked before the cast below, as converting an out-of-range double to an integer is
  // undefined. NaN would pass both comparisons, hence the separate finiteness test.
  if (!std::isfinite(mm) || mm < 0 || mm > 6553.5)
    return fail("tag length must be a finite millimetre value");
  // Rounding rather than truncating matters because a decimal such as 101.6 has no exact binary
  // form: a product a hair under 1016 would otherwise become 1015.
  const double tenths = std::round(mm * 10);
  // The tolerance absorbs binary rounding error and still catches a second decimal: 32.5 gives 325
  // with no difference, while 32.55 gives about 325.5, which lies 0.5 from the nearest whole tenth
  // and is refused.
  if (std::fabs(mm * 10 - tenths) > 0.001) return fail("tag length must use at most one decimal place");
  return static_cast<std::uint16_t>(tenths);
}
// Takes the stored type by const reference, as the record's writer is called. For a std::optional
// member the record calls it with the contained value, and handles the missing value itself.
Json write_tenths(const std::uint16_t& tenths) {
  // Dividing by 10.0 keeps the fraction and makes the JSON value a floating point number: 1016 is
  // written as 101.6 and 300 as 30.0, not 30. Integer division would drop the tenths.
  return tenths / 10.0;
}

// Mixes required fields, defaulted fields and a custom reader in one record, so that the object
// form and a shortened array can be tested against the same declaration.
struct TagDocument {
  std::string order_number;
  std::string customer_name;
  std::vector<TagPiece> pieces;
  bool show_shop_name = false;
  // This initializer is the default itself: reading starts from `R{}`, and an absent `tagLengthMm`
  // leaves the member at 1016 tenths, which is 101.6 mm. The number is in tenths here but in
  // millimetres in the JSON.
  std::uint16_t tag_length_tenths = 1016;
  bool operator==(const TagDocument&) const = default;
};
Record<TagDocument> json_record(Tag<TagDocument>) {
  using R = TagDocument;
  // `pieces` is the last required field, at index 2, so an array needs at least three items.
  // `customerName` has a default but stands before it, so the array form cannot leave it out, and
  // null in its place is refused.
  return Record<R>("TagDocument", {.array_form = true})
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name, kDefaulted)
      .field("pieces", &R::pieces)
      .field("showShopName", &R::show_shop_name, kDefaulted)
      .custom("tagLengthMm", &R::tag_length_tenths, read_tenths, write_tenths, kDefaulted);
}

struct Settings {
  std::string shop_name;
  // Starts as true, unlike a plain value-initialized bool, so a test that omits `printPhone` can
  // tell the declared default from a false that was merely zeroed.
  bool print_phone = true;
  std::string message;
  bool operator==(const Settings&) const = default;
};
Record<Settings> json_record(Tag<Settings>) {
  using R = Settings;
  // Only the refusal of unknown keys is switched on. The array form stays off, so a list is
  // refused by its type before its items are looked at.
  return Record<R>("Settings", {.refuse_unknown_keys = true})
      .field("shopName", &R::shop_name)
      .field("printPhone", &R::print_phone, kDefaulted)
      .field("message", &R::message, kDefaulted);
}

struct CustomerInput {
  std::string name;
  std::string phone;
  // Both optional members read alike, with null and absence each giving no value. They differ in
  // writing, which the declaration below decides.
  std::optional<std::string> customer_id;
  std::optional<std::string> address;
  bool operator==(const CustomerInput&) const = default;
};
Record<CustomerInput> json_record(Tag<CustomerInput>) {
  using R = CustomerInput;
  // Without a value, `customerId` is written as null, whereas `address` leaves no key at all. An
  // empty string counts as a value and is written in both cases.
  return Record<R>("CustomerInput")
      .field("name", &R::name)
      .field("phone", &R::phone)
      .field("customerId", &R::customer_id)
      .field("address", &R::address, kOmitWhenAbsent);
}

struct LineInput {
  std::string garment_id;
  std::string service_id;
  std::uint32_t quantity = 0;
  // Signed, so a negative override such as -5 decodes and is written back unchanged. The record
  // checks types and integer ranges only, not whether an amount makes sense.
  std::optional<std::int64_t> unit_price_override_minor;
  bool operator==(const LineInput&) const = default;
};
Record<LineInput> json_record(Tag<LineInput>) {
  using R = LineInput;
  return Record<R>("LineInput")
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("quantity", &R::quantity)
      .field("unitPriceOverrideMinor", &R::unit_price_override_minor, kOmitWhenAbsent);
}

// Used in two ways: decoded directly from its own object, and flattened into SaveInput, where the
// same declaration reads the keys that the outer record held aside.
struct OrderInput {
  CustomerInput customer;
  std::vector<LineInput> items;
  std::optional<std::int64_t> manual_discount_minor;
  bool operator==(const OrderInput&) const = default;
};
Record<OrderInput> json_record(Tag<OrderInput>) {
  using R = OrderInput;
  // `customer` and `items` are records and lists with their own codecs, so a problem inside them
  // is reported by the inner reader as soon as the key is met, before this record looks for its
  // missing keys.
  return Record<R>("OrderInput")
      .field("customer", &R::customer)
      .field("items", &R::items)
      .field("manualDiscountMinor", &R::manual_discount_minor, kOmitWhenAbsent);
}

struct PaymentInput {
  // An integer field takes integers written as such. `100` is accepted, while `100.0` is refused
  // as floating point even though its value is whole.
  std::int64_t amount_minor = 0;
  std::string method;
  std::optional<std::string> reference;
  bool operator==(const PaymentInput&) const = default;
};
Record<PaymentInput> json_record(Tag<PaymentInput>) {
  using R = PaymentInput;
  return Record<R>("PaymentInput")
      .field("amountMinor", &R::amount_minor)
      .field("method", &R::method)
      .field("reference", &R::reference);
}

struct SaveInput {
  // This member has no key of its own in the JSON. Its keys stand beside `idempotencyKey` and the
  // others, both when read and when written.
  OrderInput order;
  std::string idempotency_key;
  std::optional<PaymentInput> payment;
  std::int64_t reviewed_total_minor = 0;
  bool operator==(const SaveInput&) const = default;
};
Record<SaveInput> json_record(Tag<SaveInput>) {
  using R = SaveInput;
  // Placing the flattened part first puts the order's members first in the written object. It does
  // not make them read first: the order is decoded after this record's own keys are read and
  // checked. Flattening also rules out the array form.
  return Record<R>("SaveInput")
      .flatten(&R::order)
      .field("idempotencyKey", &R::idempotency_key)
      .field("payment", &R::payment)
      .field("reviewedTotalMinor", &R::reviewed_total_minor);
}

struct RateCardPrice {
  std::string garment_id;
  // An absent `priceMinor` and a null one both decode to no value, so the decoded record cannot
  // tell which was sent. Writing gives null for both.
  std::optional<std::int64_t> price_minor;
  bool operator==(const RateCardPrice&) const = default;
};
Record<RateCardPrice> json_record(Tag<RateCardPrice>) {
  using R = RateCardPrice;
  return Record<R>("RateCardPrice").field("garmentId", &R::garment_id).field("priceMinor", &R::price_minor);
}

struct RateCardChanges {
  std::vector<std::string> garments;
  std::vector<RateCardPrice> prices;
  bool operator==(const RateCardChanges&) const = default;
};
Record<RateCardChanges> json_record(Tag<RateCardChanges>) {
  using R = RateCardChanges;
  // With both lists defaulted, `{}` is a complete record holding two empty vectors. The default
  // covers absence alone: a null reaches the list codec and is refused.
  return Record<R>("RateCardChanges")
      .field("garments", &R::garments, kDefaulted)
      .field("prices", &R::prices, kDefaulted);
}

struct Envelope {
  std::string kind;
  // A raw tree is stored as a value in its own right, so null is an accepted document. The key
  // must still be present, because the member is not a std::optional.
  Json document;
  // Keeps its keys sorted instead of in written order, so `{"b":1,"a":2}` is written from here as
  // `{"a":2,"b":1}`.
  SortedJson details;
  bool operator==(const Envelope&) const = default;
};
Record<Envelope> json_record(Tag<Envelope>) {
  using R = Envelope;
  return Record<R>("Envelope")
      .field("kind", &R::kind)
      .field("document", &R::document)
      .field("details", &R::details, kDefaulted);
}

struct BillHeader {
  std::string shop_name;
  bool show_shop_name = true;
  bool operator==(const BillHeader&) const = default;
};
Record<BillHeader> json_record(Tag<BillHeader>) {
  using R = BillHeader;
  // Since every field has a default, `{}` and `[]` both decode to an empty shop name with the flag
  // set to true. Arrays of one or two items fill the fields from the front.
  return Record<R>("BillHeader", {.array_form = true})
      .field("shopName", &R::shop_name, kDefaulted)
      .field("showShopName", &R::show_shop_name, kDefaulted);
}

struct Bill {
  BillHeader header;
  std::string order_number;
  // Both sizes are optional and share the tenths reader and writer, so the tests can compare the
  // two ways of writing a custom field that has no value.
  std::optional<std::uint16_t> width_tenths;
  std::optional<std::uint16_t> height_tenths;
  bool operator==(const Bill&) const = default;
};
Record<Bill> json_record(Tag<Bill>) {
  using R = Bill;
  // `header` may be absent from an object, but in an array its place must be filled, because
  // `orderNumber` after it is required. `[[],"1",45]` is thus the order number with a width of 450
  // tenths and no height.
  return Record<R>("Bill", {.array_form = true})
      .field("header", &R::header, kDefaulted)
      .field("orderNumber", &R::order_number)
      .custom("widthMm", &R::width_tenths, read_tenths, write_tenths)
      .custom("heightMm", &R::height_tenths, read_tenths, write_tenths, kOmitWhenAbsent);
}

// --- Helpers
// ------------------------------------------------------------------------------------------------

// Reads the text as the command table does (repeats kept) and decodes it as T.
template <class T>
Result<T> decode_of(const std::string& text) {
  // A text that does not parse and a tree that does not fit T come back through the same error, so
  // a table row tells them apart by the sentence alone.
  return decode_text<T>(text);
}

// One row of a decoding table. A Result can be made from a value or from `fail(...)`, so accepted
// and refused texts stand side by side in one list.
template <class T>
struct Case {
  std::string text;
  Result<T> expected;
};

// Decodes each text and compares either the whole record or the whole error sentence. A change to
// the wording in the messages therefore breaks these tests just as a change in behaviour does.
template <class T>
void expect_cases(const std::vector<Case<T>>& cases) {
  for (const Case<T>& c : cases) {
    const Result<T> got = decode_of<T>(c.text);
    if (c.expected) {
      // ASSERT leaves this helper at once, so the value below is not read from a failed result.
      // The remaining rows of the table are then not run, though the calling test goes on after
      // the helper returns.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      // Needs no more than `operator==` from the record type, and a mismatch is reported by the
      // input text.
      EXPECT_TRUE(*got == *c.expected) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << "accepted: " << c.text;
      EXPECT_EQ(got.error(), c.expected.error()) << c.text;
    }
  }
}

// --- Records: object form, array form, repeats, missing and unknown keys -----------------------------------

TEST(JsonDecodeTest, AccountInputFromObjectOrTwoStringArray) {
  // The shared expected value for spellings that must decode alike: object keys in either order,
  // extra unknown keys, and the two-item array.
  const AccountInput asha{"Asha", "1234"};
  // Unknown keys are looked up before repeats are tracked, which is why `x` given twice is skipped
  // while `pin` given twice is refused. For arrays, the items are read first and the length judged
  // afterwards: `["Asha"]` leaves required `pin` unfilled, and three items exceed the two fields.
  expect_cases<AccountInput>({
      {R"({"fullName":"Asha","pin":"1234"})", asha},
      {R"({"pin":"1234","fullName":"Asha"})", asha},
      {R"({"fullName":"Asha","pin":"1234","extra":{"deep":[1,2]}})", asha},
      {R"({"fullName":"Asha","x":1,"pin":"1234","x":2})",
       asha},  // an unknown key twice is skipped both times
      {R"(["Asha","1234"])", asha},
      {R"({"fullName":"  ","pin":""})", AccountInput{"  ", ""}},  // taken as sent, not trimmed
      {R"({"fullName":"Asha","pin":1234})", fail("invalid type: integer `1234`, expected a string")},
      {R"({"fullName":"Asha","pin":null})", fail("invalid type: null, expected a string")},
      {R"({"fullName":"Asha","pin":["1234"]})", fail("invalid type: sequence, expected a string")},
      {R"({})", fail("missing field `fullName`")},
      {R"({"pin":"1234"})", fail("missing field `fullName`")},
      {R"({"fullName":"Asha"})", fail("missing field `pin`")},
      {R"({"FullName":"Asha","pin":"1234"})", fail("missing field `fullName`")},
      {R"({"fullName":"Asha","pin":"1","pin":"1"})", fail("duplicate field `pin`")},
      {R"(["Asha"])", fail("invalid length 1, expected struct AccountInput with 2 elements")},
      {R"([])", fail("invalid length 0, expected struct AccountInput with 2 elements")},
      {R"(["Asha","1234","x"])", fail("invalid length 3, expected fewer elements in array")},
      {R"(["Asha",1234])", fail("invalid type: integer `1234`, expected a string")},
      {R"("Asha")", fail(R"(invalid type: string "Asha", expected struct AccountInput)")},
      {R"(null)", fail("invalid type: null, expected struct AccountInput")},
      {R"(true)", fail("invalid type: boolean `true`, expected struct AccountInput")},
      {R"(12)", fail("invalid type: integer `12`, expected struct AccountInput")},
  });
}

// Callers see one error per decode, so these rows fix which one it is. The reader goes through the
// keys in the order sent and returns at the first failure. Missing keys are checked after that
// loop, so they come last.
TEST(JsonDecodeTest, StopsAtTheFirstProblemInWrittenOrder) {
  expect_cases<AccountInput>({
      // Both values are wrong: the first one met is named.
      {R"({"pin":5,"fullName":6})", fail("invalid type: integer `5`, expected a string")},
      {R"({"fullName":6,"pin":5})", fail("invalid type: integer `6`, expected a string")},
      // A repeat is refused when it is met, before its value is looked at ...
      {R"({"pin":"1","pin":2})", fail("duplicate field `pin`")},
      // ... but a bad first value is met before the repeat.
      {R"({"pin":2,"pin":"1"})", fail("invalid type: integer `2`, expected a string")},
      // A bad value comes before a missing key.
      {R"({"pin":5})", fail("invalid type: integer `5`, expected a string")},
  });
}

TEST(JsonDecodeTest, RepeatedKeysAreRefusedAtEveryLevel) {
  // Each record read keeps its own list of keys seen, so `name` is refused inside `customer` and
  // `quantity` inside one item. The last row repeats `note` and `n`, which no record declares;
  // they are skipped and the order decodes normally.
  expect_cases<OrderInput>({
      {R"({"customer":{"name":"A","phone":"1"},"customer":{"name":"A","phone":"1"},"items":[]})",
       fail("duplicate field `customer`")},
      {R"({"customer":{"name":"A","phone":"1","name":"B"},"items":[]})", fail("duplicate field `name`")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S","quantity":1,"quantity":1}]})",
       fail("duplicate field `quantity`")},
      {R"({"customer":{"name":"A","phone":"1","note":1,"note":2},"items":[{"garmentId":"G","serviceId":"S","quantity":1,"n":1,"n":1}]})",
       OrderInput{{"A", "1", std::nullopt, std::nullopt}, {{"G", "S", 1, std::nullopt}}, std::nullopt}},
  });
}

// Order here follows the declaration, not the text. An inner record finishes reading, its own
// missing-key check included, before the outer one checks for missing keys, so a gap inside
// `customer` is reported while the outer keys are still being read.
TEST(JsonDecodeTest, MissingKeysAreReportedInFieldOrderAtEveryLevel) {
  expect_cases<OrderInput>({
      {R"({})", fail("missing field `customer`")},
      {R"({"items":[]})", fail("missing field `customer`")},
      {R"({"customer":{"name":"A","phone":"1"}})", fail("missing field `items`")},
      {R"({"customer":{"phone":"1"},"items":[]})", fail("missing field `name`")},
      {R"({"customer":{},"items":[]})", fail("missing field `name`")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[{"quantity":1,"serviceId":"S"}]})",
       fail("missing field `garmentId`")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[{"quantity":1,"garmentId":"G"}]})",
       fail("missing field `serviceId`")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S"}]})",
       fail("missing field `quantity`")},
  });
}

TEST(JsonDecodeTest, NestedRecordsAndListsRefuseWrongShapesByName) {
  // The refusal names the type expected at the depth where the value stands: an order's customer,
  // its list, or one item of that list. CustomerInput has no array form, so `["A","1"]` is refused
  // by type and its items are not tried.
  expect_cases<OrderInput>({
      {R"({"customer":"A","items":[]})", fail(R"(invalid type: string "A", expected struct CustomerInput)")},
      {R"({"customer":null,"items":[]})", fail("invalid type: null, expected struct CustomerInput")},
      {R"({"customer":["A","1"],"items":[]})", fail("invalid type: sequence, expected struct CustomerInput")},
      {R"({"customer":{"name":"A","phone":"1"},"items":{}})", fail("invalid type: map, expected a sequence")},
      {R"({"customer":{"name":"A","phone":"1"},"items":null})",
       fail("invalid type: null, expected a sequence")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[5]})",
       fail("invalid type: integer `5`, expected struct LineInput")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S","quantity":1},null]})",
       fail("invalid type: null, expected struct LineInput")},
  });
  // TagPiece accepts an object or an array, and a string is neither, so the record is named. A
  // piece object lacking `total` has the right shape and fails later, as a missing field.
  expect_cases<TagDocument>({
      {R"({"orderNumber":"1","pieces":["x"]})",
       fail(R"(invalid type: string "x", expected struct TagPiece)")},
      {R"({"orderNumber":"1","pieces":[{"pieceId":"a","position":1}]})", fail("missing field `total`")},
  });
}

TEST(JsonDecodeTest, ListsOfRecordsKeepTheirOrder) {
  // The list mixes both forms of TagPiece, with shuffled keys and an extra key in the last object.
  // The codec decides the form for each item on its own.
  const Result<TagDocument> doc = decode_of<TagDocument>(
      R"({"orderNumber":"202406010001","pieces":[{"pieceId":"0601-2","position":2,"total":3},["0601-1",1,3],{"total":3,"position":3,"pieceId":"0601-3","note":"x"}]})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  // The pieces stay in the order sent, with positions 2, 1 and 3: nothing sorts them.
  EXPECT_EQ(doc->pieces, (std::vector<TagPiece>{{"0601-2", 2, 3}, {"0601-1", 1, 3}, {"0601-3", 3, 3}}));
  // An empty array counts as present, so the required `pieces` is satisfied with no elements.
  EXPECT_TRUE(decode_of<TagDocument>(R"({"orderNumber":"1","pieces":[]})")->pieces.empty());
}

// --- Defaults, optional values, null and absence
// ------------------------------------------------------------

TEST(JsonDecodeTest, DefaultedFieldsTakeTheirDefaultWhenAbsentAndRefuseNull) {
  // What an object with just the required keys must decode to. The 1016 repeats the struct's
  // initializer, so changing that default means changing this value too.
  const TagDocument defaults{"1", "", {}, false, 1016};
  // A default applies when the key is absent. Once the key is there, its value goes to the reader,
  // so null, `"true"` and 1 are refused rather than replaced by the default. Lengths arrive in
  // tenths: 32.5 becomes 325 and 30 becomes 300.
  expect_cases<TagDocument>({
      {R"({"orderNumber":"1","pieces":[]})", defaults},
      {R"({"orderNumber":"1","pieces":[],"customerName":"Ravi","showShopName":true,"tagLengthMm":32.5})",
       TagDocument{"1", "Ravi", {}, true, 325}},
      {R"({"orderNumber":"1","pieces":[],"tagLengthMm":30})", TagDocument{"1", "", {}, false, 300}},
      {R"({"orderNumber":"1","pieces":[],"customerName":null})",
       fail("invalid type: null, expected a string")},
      {R"({"orderNumber":"1","pieces":[],"showShopName":null})",
       fail("invalid type: null, expected a boolean")},
      {R"({"orderNumber":"1","pieces":[],"showShopName":"true"})",
       fail(R"(invalid type: string "true", expected a boolean)")},
      {R"({"orderNumber":"1","pieces":[],"showShopName":1})",
       fail("invalid type: integer `1`, expected a boolean")},
      {R"({"orderNumber":"1","pieces":[],"tagLengthMm":null})", fail("invalid type: null, expected f64")},
      {R"({"orderNumber":"1","pieces":[],"tagLengthMm":"30"})",
       fail(R"(invalid type: string "30", expected f64)")},
      {R"({"orderNumber":"1","pieces":[],"tagLengthMm":32.55})",
       fail("tag length must use at most one decimal place")},
      {R"({"orderNumber":"1","pieces":[],"tagLengthMm":-1})",
       fail("tag length must be a finite millimetre value")},
      {R"({"pieces":[]})", fail("missing field `orderNumber`")},
      {R"({"orderNumber":"1"})", fail("missing field `pieces`")},
  });
}

TEST(JsonDecodeTest, ArrayFormMayEndEarlyOnlyWhereDefaultsExist) {
  // With five fields, three items are enough because the two after `pieces` have defaults. Two
  // items stop at index 2, which is required, and the sentence gives the full field count of 5.
  // Six items are refused even though the first five are valid.
  expect_cases<TagDocument>({
      {R"(["1","Ravi",[]])", TagDocument{"1", "Ravi", {}, false, 1016}},
      {R"(["1","Ravi",[],true])", TagDocument{"1", "Ravi", {}, true, 1016}},
      {R"(["1","Ravi",[],true,45])", TagDocument{"1", "Ravi", {}, true, 450}},
      {R"(["1","Ravi",[["a",1,1]],true,45])", TagDocument{"1", "Ravi", {{"a", 1, 1}}, true, 450}},
      {R"(["1","Ravi"])", fail("invalid length 2, expected struct TagDocument with 5 elements")},
      {R"(["1"])", fail("invalid length 1, expected struct TagDocument with 5 elements")},
      {R"(["1","Ravi",[],true,45,"more"])", fail("invalid length 6, expected fewer elements in array")},
      {R"(["1",null,[]])", fail("invalid type: null, expected a string")},  // null is no default
      {R"(["1","Ravi",[],true,45.25])", fail("tag length must use at most one decimal place")},
  });
  // A record without the array form refuses it by name.
  expect_cases<CustomerInput>({
      {R"(["A","1"])", fail("invalid type: sequence, expected struct CustomerInput")},
  });
}

TEST(JsonDecodeTest, OptionalFieldsTreatNullAndAbsenceAlike) {
  // Expected for both spellings of "no value": keys left out, and keys set to null.
  const CustomerInput plain{"A", "1", std::nullopt, std::nullopt};
  expect_cases<CustomerInput>({
      {R"({"name":"A","phone":"1"})", plain},
      {R"({"name":"A","phone":"1","customerId":null,"address":null})", plain},
      {R"({"name":"A","phone":"1","customerId":"c-1","address":""})", CustomerInput{"A", "1", "c-1", ""}},
      {R"({"name":"A","phone":"1","customerId":7})", fail("invalid type: integer `7`, expected a string")},
  });
  // An optional record accepts null, but any other value is handed to the record itself. A string
  // is therefore refused as "struct PaymentInput", with no mention of null being allowed, and
  // errors inside the payment pass through unchanged.
  expect_cases<SaveInput>({
      {R"({"customer":{"name":"A","phone":"1"},"items":[],"idempotencyKey":"k","reviewedTotalMinor":0,"payment":null})",
       SaveInput{{plain, {}, std::nullopt}, "k", std::nullopt, 0}},
      {R"({"customer":{"name":"A","phone":"1"},"items":[],"idempotencyKey":"k","reviewedTotalMinor":0,"payment":{"amountMinor":100,"method":"cash"}})",
       SaveInput{{plain, {}, std::nullopt}, "k", PaymentInput{100, "cash", std::nullopt}, 0}},
      {R"({"customer":{"name":"A","phone":"1"},"items":[],"idempotencyKey":"k","reviewedTotalMinor":0,"payment":"cash"})",
       fail(R"(invalid type: string "cash", expected struct PaymentInput)")},
      {R"({"customer":{"name":"A","phone":"1"},"items":[],"idempotencyKey":"k","reviewedTotalMinor":0,"payment":{"amountMinor":100.0,"method":"cash"}})",
       fail("invalid type: floating point `100.0`, expected i64")},
  });
}

TEST(JsonDecodeTest, AbsentListsAreEmptyButNullListsAreRefused) {
  // The last number, 9223372036854775808, is one more than the largest i64. It is still an
  // integer, so it is refused as an invalid value, while 1.5 is refused as an invalid type.
  expect_cases<RateCardChanges>({
      {R"({})", RateCardChanges{}},
      {R"({"unknown":1})", RateCardChanges{}},
      {R"({"garments":["a"],"prices":[{"garmentId":"g"},{"garmentId":"h","priceMinor":null},{"garmentId":"i","priceMinor":2500}]})",
       RateCardChanges{{"a"}, {{"g", std::nullopt}, {"h", std::nullopt}, {"i", 2500}}}},
      {R"({"garments":null})", fail("invalid type: null, expected a sequence")},
      {R"({"prices":null})", fail("invalid type: null, expected a sequence")},
      {R"({"garments":[1]})", fail("invalid type: integer `1`, expected a string")},
      {R"({"prices":[{"garmentId":"g","priceMinor":1.5}]})",
       fail("invalid type: floating point `1.5`, expected i64")},
      {R"({"prices":[{"garmentId":"g","priceMinor":9223372036854775808}]})",
       fail("invalid value: integer `9223372036854775808`, expected i64")},
  });
}

TEST(JsonDecodeTest, DefaultedRecordsAndOptionalCustomFields) {
  // Matches the initializers of BillHeader. Bill reaches this value in three ways: without the
  // key, with `{}` and with `[]`.
  const BillHeader default_header{"", true};
  // An absent header keeps the one made by `Bill{}`, while `{}` and `[]` run BillHeader's own
  // reader, which starts from the same defaults. Null is refused because `header` is defaulted,
  // not optional. `[[]]` fails as length 1, since the order number at index 1 is required.
  expect_cases<Bill>({
      {R"({"orderNumber":"1"})", Bill{default_header, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","header":{}})", Bill{default_header, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","header":[]})", Bill{default_header, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","header":{"shopName":"Wexlo"}})",
       Bill{{"Wexlo", true}, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","header":["Wexlo",false]})",
       Bill{{"Wexlo", false}, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","header":["Wexlo",false,1]})",
       fail("invalid length 3, expected fewer elements in array")},
      {R"({"orderNumber":"1","header":null})", fail("invalid type: null, expected struct BillHeader")},
      {R"({"orderNumber":"1","header":"x"})",
       fail(R"(invalid type: string "x", expected struct BillHeader)")},
      // A custom reader of an optional member sees only values that are not null.
      {R"({"orderNumber":"1","widthMm":null,"heightMm":null})",
       Bill{default_header, "1", std::nullopt, std::nullopt}},
      {R"({"orderNumber":"1","widthMm":32.5,"heightMm":30})", Bill{default_header, "1", 325, 300}},
      {R"({"orderNumber":"1","widthMm":32.55})", fail("tag length must use at most one decimal place")},
      {R"({"orderNumber":"1","heightMm":"30"})", fail(R"(invalid type: string "30", expected f64)")},
      {R"([[],"1",45])", Bill{default_header, "1", 450, std::nullopt}},
      {R"([[]])", fail("invalid length 1, expected struct Bill with 4 elements")},
  });
  // A default is written out in full like any other value, so the header appears even though it
  // could be left out when read. Of the two empty sizes, width gives null and height gives no key.
  EXPECT_EQ(write(encode(Bill{default_header, "1", std::nullopt, std::nullopt})),
            R"({"header":{"shopName":"","showShopName":true},"orderNumber":"1","widthMm":null})");
  // 65535 tenths is the top of the stored range and is written as 6553.5, the same number the
  // reader accepts as its upper bound.
  EXPECT_EQ(
      write(encode(Bill{default_header, "1", 1016, 65535})),
      R"({"header":{"shopName":"","showShopName":true},"orderNumber":"1","widthMm":101.6,"heightMm":6553.5})");
}

// --- Unknown keys refused
// ------------------------------------------------------------------------------------

TEST(JsonDecodeTest, RecordsThatRefuseUnknownKeysListTheExpectedOnes) {
  // An unknown key is refused when it is met, ahead of the missing-key check.
  // `{"ShopName":"Wexlo"}` is therefore reported as an unknown field and not as a missing
  // `shopName`. Keys are compared exactly, case included.
  expect_cases<Settings>({
      {R"({"shopName":"Wexlo"})", Settings{"Wexlo", true, ""}},
      {R"({"shopName":"Wexlo","printPhone":false,"message":"Hi"})", Settings{"Wexlo", false, "Hi"}},
      {R"({"shopName":"Wexlo","tagline":"x"})",
       fail("unknown field `tagline`, expected one of `shopName`, `printPhone`, `message`")},
      {R"({"ShopName":"Wexlo"})",
       fail("unknown field `ShopName`, expected one of `shopName`, `printPhone`, `message`")},
      {R"({"shopName":"Wexlo","shopName":"Wexlo"})", fail("duplicate field `shopName`")},
      {R"({"printPhone":null,"shopName":"Wexlo"})", fail("invalid type: null, expected a boolean")},
      {R"({"message":"x"})", fail("missing field `shopName`")},
      {R"(["Wexlo"])", fail("invalid type: sequence, expected struct Settings")},
  });
}

// --- Keys of an inner record standing at the outer level
// ----------------------------------------------------

TEST(JsonDecodeTest, FlattenedRecordIsReadAfterTheOwnKeys) {
  // A fragment without braces, so the rows below can splice the order's keys before or after the
  // outer record's own keys.
  const std::string order =
      R"("customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S","quantity":2}])";
  const SaveInput expected{
      {{"A", "1", std::nullopt, std::nullopt}, {{"G", "S", 2, std::nullopt}}, std::nullopt},
      "k-1",
      std::nullopt,
      500};
  // A key the outer record does not declare is put aside unread, so `"customer":5` goes unnoticed
  // until the own keys have been read and found complete. Repeats are kept among the held keys,
  // which is how the order's reader still sees `customer` twice and refuses it. `reason` is held
  // as well, then skipped by that reader.
  expect_cases<SaveInput>({
      {"{" + order + R"(,"idempotencyKey":"k-1","reviewedTotalMinor":500})", expected},
      {R"({"reviewedTotalMinor":500,"idempotencyKey":"k-1",)" + order + R"(,"reason":"ignored"})", expected},
      // The own keys' problems come first, the missing ones in field order ...
      {R"({"items":[]})", fail("missing field `idempotencyKey`")},
      {R"({"customer":5,"idempotencyKey":"k"})", fail("missing field `reviewedTotalMinor`")},
      {R"({"customer":5,"idempotencyKey":7,"reviewedTotalMinor":1})",
       fail("invalid type: integer `7`, expected a string")},
      {"{" + order + R"(,"idempotencyKey":"k","idempotencyKey":"k","reviewedTotalMinor":1})",
       fail("duplicate field `idempotencyKey`")},
      // ... and only then the order part.
      {R"({"idempotencyKey":"k","reviewedTotalMinor":1})", fail("missing field `customer`")},
      {R"({"customer":5,"idempotencyKey":"k","reviewedTotalMinor":1})",
       fail("invalid type: integer `5`, expected struct CustomerInput")},
      {"{" + order + R"(,"customer":{"name":"B","phone":"2"},"idempotencyKey":"k","reviewedTotalMinor":1})",
       fail("duplicate field `customer`")},
      {"{" + order + R"(,"manualDiscountMinor":2.0,"idempotencyKey":"k","reviewedTotalMinor":1})",
       fail("invalid type: floating point `2.0`, expected i64")},
      // Never as an array.
      {R"([{"name":"A","phone":"1"},[],null,"k",null,1])",
       fail("invalid type: sequence, expected struct SaveInput")},
  });
}

// A record that refuses unknown keys keeps refusing them when part of it is flattened in: the keys of both
// levels are known, any other key is refused (listing them all), and in the same place as without a
// flattened part, before any missing field.
struct ShopIdentity {
  std::string id;
  bool operator==(const ShopIdentity&) const = default;
};
// This part does not refuse unknown keys by itself. When it is flattened, the outer record's
// option decides, because the outer record meets every key first.
Record<ShopIdentity> json_record(Tag<ShopIdentity>) {
  return Record<ShopIdentity>("ShopIdentity").field("id", &ShopIdentity::id);
}
struct StrictShop {
  ShopIdentity identity;
  std::string shop_name;
  bool operator==(const StrictShop&) const = default;
};
Record<StrictShop> json_record(Tag<StrictShop>) {
  using R = StrictShop;
  // A key passes if this record or the flattened one declares it. The list in the error follows
  // declaration order with the inner keys in their place, so `id` comes before `shopName`.
  return Record<R>("StrictShop", {.refuse_unknown_keys = true})
      .flatten(&R::identity)
      .field("shopName", &R::shop_name);
}
// Has the same members as StrictShop but no options, so a difference in the results comes from the
// refusal of unknown keys alone.
struct LenientShop {
  ShopIdentity identity;
  std::string shop_name;
  bool operator==(const LenientShop&) const = default;
};
Record<LenientShop> json_record(Tag<LenientShop>) {
  using R = LenientShop;
  return Record<R>("LenientShop").flatten(&R::identity).field("shopName", &R::shop_name);
}

TEST(JsonDecodeTest, UnknownKeysAreRefusedAlsoBesideAFlattenedRecord) {
  // `{"typo":1}` lacks both required keys, yet the unknown key is reported, as it is met in the
  // first loop. Of the missing keys, the outer `shopName` is checked first; `id` is found missing
  // when the held keys are read.
  expect_cases<StrictShop>({
      {R"({"id":"s-1","shopName":"Wexlo"})", StrictShop{{"s-1"}, "Wexlo"}},
      {R"({"shopName":"Wexlo","id":"s-1"})", StrictShop{{"s-1"}, "Wexlo"}},
      {R"({"id":"s-1","typo":1,"shopName":"Wexlo"})",
       fail("unknown field `typo`, expected `id` or `shopName`")},
      {R"({"typo":1})", fail("unknown field `typo`, expected `id` or `shopName`")},
      {R"({"id":"s-1","shopName":"Wexlo","Id":"s-2"})",
       fail("unknown field `Id`, expected `id` or `shopName`")},
      {R"({"id":"s-1"})", fail("missing field `shopName`")},
      {R"({"shopName":"Wexlo"})", fail("missing field `id`")},
  });
  // Without the option, unknown keys are still skipped.
  expect_cases<LenientShop>({
      {R"({"id":"s-1","typo":1,"shopName":"Wexlo"})", LenientShop{{"s-1"}, "Wexlo"}},
  });
}

// --- Value types
// ----------------------------------------------------------------------------------------------

template <class T>
void expect_values(const std::vector<Case<T>>& cases) {
  // Works like expect_cases, but for single values, with parsing and decoding as separate steps.
  for (const Case<T>& c : cases) {
    // Parsing on its own lets a text that is not valid JSON fail at the next line, instead of
    // passing for a refusal by the codec.
    const Result<Json> value = read(c.text, RepeatedKeys::kKeep);
    ASSERT_TRUE(value.has_value()) << c.text;
    const Result<T> got = decode<T>(*value);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      // Compares with `==`, so for doubles the two signs of zero count as equal.
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << "accepted: " << c.text;
      EXPECT_EQ(got.error(), c.expected.error()) << c.text;
    }
  }
}

TEST(JsonDecodeTest, CountsAreWholeNumbersFromZeroTo4294967295) {
  // Integers are refused by value, other JSON types by type. 18446744073709551615 is the largest
  // unsigned 64-bit number; the next one no longer fits, and is still reported as an integer with
  // its digits intact. `2e0` and `1E2` are floating point by their spelling and are shown as 2.0
  // and 100.0.
  expect_values<std::uint32_t>({
      {"0", 0u},
      {"-0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", fail("invalid value: integer `4294967296`, expected u32")},
      {"-1", fail("invalid value: integer `-1`, expected u32")},
      {"18446744073709551615", fail("invalid value: integer `18446744073709551615`, expected u32")},
      {"18446744073709551616", fail("invalid value: integer `18446744073709551616`, expected u32")},
      {"2.0", fail("invalid type: floating point `2.0`, expected u32")},
      {"2e0", fail("invalid type: floating point `2.0`, expected u32")},
      {"1E2", fail("invalid type: floating point `100.0`, expected u32")},
      {"\"5\"", fail(R"(invalid type: string "5", expected u32)")},
      {"true", fail("invalid type: boolean `true`, expected u32")},
      {"null", fail("invalid type: null, expected u32")},
      {"[1]", fail("invalid type: sequence, expected u32")},
  });
}

TEST(JsonDecodeTest, IntegersAreWholeNumbersThatFitSixtyFourBits) {
  // Both ends of the range are accepted, and the numbers one step beyond are refused with their
  // exact digits. The upper neighbour still fits an unsigned 64-bit number, while the lower one
  // and the 23-digit number fit no 64-bit type and take the long-integer path.
  expect_values<std::int64_t>({
      {"0", 0},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", fail("invalid value: integer `9223372036854775808`, expected i64")},
      {"-9223372036854775809", fail("invalid value: integer `-9223372036854775809`, expected i64")},
      {"99999999999999999999999", fail("invalid value: integer `99999999999999999999999`, expected i64")},
      {"2.0", fail("invalid type: floating point `2.0`, expected i64")},
      {"2e0", fail("invalid type: floating point `2.0`, expected i64")},
      {"-1.5", fail("invalid type: floating point `-1.5`, expected i64")},
      {"\"12\"", fail(R"(invalid type: string "12", expected i64)")},
      {"{}", fail("invalid type: map, expected i64")},
  });
  // The name in the error comes from the width of the type: two bytes, unsigned, give u16.
  expect_values<std::uint16_t>({
      {"65535", std::uint16_t{65535}},
      {"65536", fail("invalid value: integer `65536`, expected u16")},
  });
}

TEST(JsonDecodeTest, DoublesTakeAnyJsonNumber) {
  // Integers are converted, and one too long for 64 bits is parsed from its digits.
  // 18446744073709551616 is a power of two, so its double is exact and can be compared with `==`.
  // The `-0.0` row does not check the sign.
  expect_values<double>({
      {"2", 2.0},
      {"-3", -3.0},
      {"2.5", 2.5},
      {"1e2", 100.0},
      {"-0.0", 0.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"\"1\"", fail(R"(invalid type: string "1", expected f64)")},
      {"null", fail("invalid type: null, expected f64")},
  });
}

TEST(JsonDecodeTest, TextsFlagsAndListsOfTexts) {
  expect_values<std::string>({
      {R"("")", std::string()},
      {R"("\u0928\"\\")", std::string("\xE0\xA4\xA8\"\\")},
      {"5", fail("invalid type: integer `5`, expected a string")},
      {"null", fail("invalid type: null, expected a string")},
  });
  // No other type is read as a truth value: neither 0 nor the text "false" is converted.
  expect_values<bool>({
      {"true", true},
      {"false", false},
      {"0", fail("invalid type: integer `0`, expected a boolean")},
      {R"("false")", fail(R"(invalid type: string "false", expected a boolean)")},
  });
  // Each element follows the rule of the element type, so one null makes the whole list fail. A
  // single string is not treated as a list of one.
  expect_values<std::vector<std::string>>({
      {"[]", std::vector<std::string>{}},
      {R"(["a","b"])", std::vector<std::string>{"a", "b"}},
      {R"(["a",null])", fail("invalid type: null, expected a string")},
      {R"("a")", fail(R"(invalid type: string "a", expected a sequence)")},
  });
}

// --- Raw trees
// --------------------------------------------------------------------------------------------------

TEST(JsonDecodeTest, RawTreesPassThroughWithoutRepeats) {
  // The document holds nested arrays, objects and an integer beyond 64 bits, and `kind` follows it
  // in the text, so the raw value is read before the plain field.
  const Result<Envelope> envelope = decode_of<Envelope>(
      R"({"document":{"z":1,"a":[true,null,{"k":"v"}],"n":18446744073709551616},"kind":"bill","details":{"b":1,"a":2}})");
  ASSERT_TRUE(envelope.has_value()) << envelope.error();
  EXPECT_EQ(envelope->kind, "bill");
  // The tree keeps its keys in the order sent, z before a. The long integer becomes a double when
  // the tree is copied, so it is written in exponent form with rounded digits instead of the
  // original ones.
  EXPECT_EQ(write(envelope->document), R"({"z":1,"a":[true,null,{"k":"v"}],"n":1.8446744073709552e+19})");
  EXPECT_EQ(write_sorted(envelope->details), R"({"a":2,"b":1})");

  // Raw values are walked in full, so a repeat at any depth is refused, also inside arrays. This
  // differs from the value of an undeclared key, which a record skips without looking inside.
  expect_cases<Envelope>({
      {R"({"kind":"bill","document":{"a":{"x":1,"x":2}}})", fail("duplicate field `x`")},
      {R"({"kind":"bill","document":[{"y":1,"y":1}]})", fail("duplicate field `y`")},
      {R"({"kind":"bill","document":{},"details":{"d":1,"d":1}})", fail("duplicate field `d`")},
      {R"({"kind":"bill"})", fail("missing field `document`")},
  });
  // A raw field takes null as a value.
  const Result<Envelope> null_document = decode_of<Envelope>(R"({"kind":"tags","document":null})");
  ASSERT_TRUE(null_document.has_value());
  // The null was stored as the document, which shows that presence of the key is what the required
  // rule tests here.
  EXPECT_TRUE(null_document->document.is_null());
}

// --- Writing records
// ------------------------------------------------------------------------------------------

TEST(JsonEncodeTest, RecordsAreWrittenInDeclaredOrderWithTheirAbsentRules) {
  // Checks the two treatments of an empty optional in one record: `customerId` appears as null,
  // and `address` is gone.
  EXPECT_EQ(write(encode(CustomerInput{"Customer A", "99999 00000", std::nullopt, std::nullopt})),
            R"({"name":"Customer A","phone":"99999 00000","customerId":null})");
  // The empty address is a value, so kOmitWhenAbsent does not drop it.
  EXPECT_EQ(write(encode(CustomerInput{"A", "1", "c", ""})),
            R"({"name":"A","phone":"1","customerId":"c","address":""})");
  EXPECT_EQ(write(encode(LineInput{"G1", "S1", 2, std::nullopt})),
            R"({"garmentId":"G1","serviceId":"S1","quantity":2})");
  EXPECT_EQ(write(encode(LineInput{"G1", "S1", 2, -5})),
            R"({"garmentId":"G1","serviceId":"S1","quantity":2,"unitPriceOverrideMinor":-5})");
  // Pieces are written as objects with their keys: the array form is for reading alone. 300 tenths
  // appear as 30.0, and fields holding their default values are still written.
  EXPECT_EQ(
      write(encode(TagDocument{"1", "", {{"a", 1, 2}}, false, 300})),
      R"({"orderNumber":"1","customerName":"","pieces":[{"pieceId":"a","position":1,"total":2}],"showShopName":false,"tagLengthMm":30.0})");
  // A vector needs no declaration of its own, as its codec encodes each element and keeps their
  // order.
  EXPECT_EQ(write(encode(std::vector<AccountInput>{{"A", "1"}, {"B", "2"}})),
            R"([{"fullName":"A","pin":"1"},{"fullName":"B","pin":"2"}])");
  // The flattened record's members stand in its place, ahead of the own keys declared after it.
  EXPECT_EQ(
      write(encode(SaveInput{{{"A", "1", std::nullopt, std::nullopt}, {}, 300}, " k ", std::nullopt, 7})),
      R"({"customer":{"name":"A","phone":"1","customerId":null},"items":[],"manualDiscountMinor":300,"idempotencyKey":" k ","payment":null,"reviewedTotalMinor":7})");
}

TEST(JsonEncodeTest, WrittenFormDependsOnlyOnTheValuesRead) {
  // One request in two spellings: the second differs in spacing and key order, adds an unknown
  // `note`, and gives nulls for values that the first leaves out. None of this survives decoding,
  // so both must be written identically.
  const std::vector<std::string> same_request = {
      R"({"customer":{"name":"A","phone":"1"},"items":[{"garmentId":"G","serviceId":"S","quantity":1}],"idempotencyKey":"k","reviewedTotalMinor":9})",
      R"( { "reviewedTotalMinor" : 9 , "idempotencyKey":"k", "items":[{"quantity":1,"note":"x","serviceId":"S","garmentId":"G"}],"customer":{"phone":"1","customerId":null,"name":"A"},"payment":null } )",
  };
  std::vector<std::string> written;
  for (const std::string& text : same_request) {
    const Result<SaveInput> input = decode_of<SaveInput>(text);
    ASSERT_TRUE(input.has_value()) << input.error();
    written.push_back(write(encode(*input)));
  }
  // Comparing the written texts checks more than equal records would: key order and the treatment
  // of nulls have to match as well.
  EXPECT_EQ(written[0], written[1]);
  // And what is written reads back to the same record.
  const Result<SaveInput> again = decode_of<SaveInput>(written[0]);
  ASSERT_TRUE(again.has_value()) << again.error();
  // Decoding and encoding a text that the encoder wrote changes nothing, so the written form can
  // stand for the record in comparisons.
  EXPECT_EQ(write(encode(*again)), written[0]);
}

TEST(JsonEncodeTest, TextsWithAwkwardCharactersSurviveARoundTrip) {
  // Combines quotes, a backslash, a newline, multi-byte UTF-8 text and the bytes 0x7f and 0x01.
  // JSON does not allow quotes, backslashes and control characters below 0x20 to stand unescaped
  // in a string, so the writer must escape them and the reader must undo it.
  const AccountInput awkward{"\"quoted\" \\ back\nline \xE0\xA4\xAE\xE0\xA4\xB0 \xE2\x82\xB9 \x7f \x01",
                             "12"};
  const Result<AccountInput> back = decode_of<AccountInput>(write(encode(awkward)));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, awkward);
}

// --- One command argument by key
// --------------------------------------------------------------------------------

TEST(JsonDecodeArgumentTest, FollowsTheArgumentValueTypes) {
  // Repeats must be kept while reading: if one `twice` were dropped by the parser, the decoder
  // could not refuse it. The other calls on this object still succeed, because a repeat matters
  // only for the key being asked for.
  const Result<Json> args = read(
      R"({"userId":"u-1","empty":"","nothing":null,"offset":4294967295,"tooBig":4294967296,"negative":-1,"amount":-7,"active":true,"ids":["a","b"],"input":{"fullName":"A","pin":"1234"},"twice":1,"twice":2})",
      RepeatedKeys::kKeep);
  ASSERT_TRUE(args.has_value()) << args.error();
  const Json& a = *args;

  // Comparing complete Results checks success, value and error sentence in one step, without
  // reading a value from a failed result.
  EXPECT_EQ(decode_argument<std::string>(a, "userId"), Result<std::string>("u-1"));
  EXPECT_EQ(decode_argument<std::string>(a, "empty"), Result<std::string>(""));
  // A plain type needs its key, and the sentence is the same one a record gives for a missing
  // field.
  EXPECT_EQ(decode_argument<std::string>(a, "absent"), Result<std::string>(fail("missing field `absent`")));
  EXPECT_EQ(decode_argument<std::string>(a, "nothing"),
            Result<std::string>(fail("invalid type: null, expected a string")));

  using OptionalText = std::optional<std::string>;
  EXPECT_EQ(decode_argument<OptionalText>(a, "userId"), Result<OptionalText>("u-1"));
  // Null and absence reach the same answer by different paths: null is turned into no value by the
  // optional codec, while for an absent key decode_argument returns an empty optional without
  // calling a codec.
  EXPECT_EQ(decode_argument<OptionalText>(a, "nothing"), Result<OptionalText>(std::nullopt));
  EXPECT_EQ(decode_argument<OptionalText>(a, "absent"), Result<OptionalText>(std::nullopt));
  // An optional argument is lenient about null and absence alone. A value of the wrong type is
  // still an error, not treated as missing.
  EXPECT_EQ(decode_argument<OptionalText>(a, "offset"),
            Result<OptionalText>(fail("invalid type: integer `4294967295`, expected a string")));

  EXPECT_EQ(decode_argument<std::uint32_t>(a, "offset"), Result<std::uint32_t>(4294967295u));
  EXPECT_EQ(decode_argument<std::uint32_t>(a, "tooBig"),
            Result<std::uint32_t>(fail("invalid value: integer `4294967296`, expected u32")));
  EXPECT_EQ(decode_argument<std::uint32_t>(a, "negative"),
            Result<std::uint32_t>(fail("invalid value: integer `-1`, expected u32")));
  EXPECT_EQ(decode_argument<std::uint32_t>(a, "absent"),
            Result<std::uint32_t>(fail("missing field `absent`")));
  // The signed type accepts -7, whereas the unsigned one above refuses -1 by its range.
  EXPECT_EQ(decode_argument<std::int64_t>(a, "amount"), Result<std::int64_t>(-7));
  EXPECT_EQ(decode_argument<bool>(a, "active"), Result<bool>(true));
  EXPECT_EQ(decode_argument<bool>(a, "absent"), Result<bool>(fail("missing field `absent`")));
  EXPECT_EQ(decode_argument<std::vector<std::string>>(a, "ids"),
            Result<std::vector<std::string>>(std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(decode_argument<AccountInput>(a, "input"), Result<AccountInput>(AccountInput{"A", "1234"}));
  EXPECT_EQ(decode_argument<AccountInput>(a, "absent"), Result<AccountInput>(fail("missing field `absent`")));
  // A null record argument fails by type and an absent one as a missing field, so the two mistakes
  // can be told apart in the error.
  EXPECT_EQ(decode_argument<AccountInput>(a, "nothing"),
            Result<AccountInput>(fail("invalid type: null, expected struct AccountInput")));
  using OptionalAccount = std::optional<AccountInput>;
  EXPECT_EQ(decode_argument<OptionalAccount>(a, "nothing"), Result<OptionalAccount>(std::nullopt));
  EXPECT_EQ(decode_argument<OptionalAccount>(a, "absent"), Result<OptionalAccount>(std::nullopt));
  EXPECT_EQ(decode_argument<OptionalAccount>(a, "input"), Result<OptionalAccount>(AccountInput{"A", "1234"}));

  // The scan goes on after the first match to the end of the object, so the second `twice` is
  // found. It is refused before either value is decoded.
  EXPECT_EQ(decode_argument<std::int64_t>(a, "twice"), Result<std::int64_t>(fail("duplicate field `twice`")));
  // The arguments must be an object, and this is checked before the key is searched for. The error
  // thus speaks of the arguments as a whole and does not mention `userId`.
  EXPECT_EQ(decode_argument<std::string>(Json::array(), "userId"),
            Result<std::string>(fail("invalid type: sequence, expected a map")));
}

}  // namespace
}  // namespace wexlo::json
