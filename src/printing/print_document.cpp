// Writing and strictly reading the print document JSON of bills and tag strips.
#include "printing/print_document.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace wexlo::printing {

namespace {

// Turns print documents into JSON text and reads that text back. Reading parses with repeated keys
// kept, checks the outer envelope by hand, as an object in either key order or as a two-element
// array, and passes the body to json::decode for the type that the kind names. The json_record
// functions at the end give the field tables for the bodies, and tenths_mm converts a tag length
// between JSON millimetres and a 16-bit count of tenths.
constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kDocumentKey = "document";

// The match is exact, case included, so "Bill" is an unknown kind, while a number or null is a
// type error.
Result<DocumentKind> read_kind(const json::Json& value) {
  if (const auto* word = value.get_ptr<const std::string*>()) {
    if (*word == "bill") return DocumentKind::kBill;
    if (*word == "tags") return DocumentKind::kTags;
    return fail(fmt::format("unknown document kind \"{}\", expected `bill` or `tags`", *word));
  }
  return fail(json::messages::invalid_type(value, "a document kind `bill` or `tags`"));
}

Result<PrintDocument> read_body(DocumentKind kind, const json::Json& value) {
  if (kind == DocumentKind::kBill) return PrintDocument{TRY(json::decode<BillDocument>(value))};
  return PrintDocument{TRY(json::decode<TagDocument>(value))};
}

// The kind decides how the body is decoded, yet the body may come first. Such a body is only
// remembered, then decoded once the kind turns up.
Result<PrintDocument> read_envelope_object(const json::Json& object) {
  std::optional<DocumentKind> kind;
  bool kind_seen = false;
  std::optional<PrintDocument> document;
  // Points at the value without copying it, and is dereferenced only inside the loop below.
  const json::Json* held = nullptr;  // a body met before its kind
  for (const auto& [key, value] : json::detail::members(object)) {
    if (key == kKindKey) {
      if (kind_seen) return fail(json::messages::duplicate_field(kKindKey));
      kind_seen = true;
      kind = TRY(read_kind(value));
      if (held != nullptr) document = TRY(read_body(*kind, *held));
    } else if (key == kDocumentKey) {
      if (held != nullptr || document) return fail(json::messages::duplicate_field(kDocumentKey));
      if (kind) {
        document = TRY(read_body(*kind, value));
        held = &value;  // marks the key as seen
      } else {
        held = &value;
      }
    }
    // Any other key is skipped with its value.
  }
  // Kind is checked first, so an empty object reports `kind` as missing, and a body without a kind
  // is never decoded.
  if (!kind_seen) return fail(json::messages::missing_field(kKindKey));
  if (!document) return fail(json::messages::missing_field(kDocumentKey));
  return std::move(*document);
}

Result<PrintDocument> read_envelope(const json::Json& value) {
  if (value.is_object()) return read_envelope_object(value);
  if (value.is_array()) {
    const auto& items = *value.get_ptr<const json::Json::array_t*>();
    if (items.size() > 2)
      return fail(json::messages::invalid_length(items.size(), "fewer elements in array"));
    if (items.empty()) return fail(json::messages::invalid_length(0, "struct PrintDocument with 2 elements"));
    // Read before the length check below, so a lone unknown word is reported as an unknown kind,
    // not as a short array.
    const DocumentKind kind = TRY(read_kind(items[0]));
    if (items.size() < 2)
      return fail(json::messages::invalid_length(1, "struct PrintDocument with 2 elements"));
    return read_body(kind, items[1]);
  }
  return fail(json::messages::invalid_type(value, "struct PrintDocument"));
}

}  // namespace

// These words must stay the ones read_kind accepts, or written documents could not be read back.
std::string_view kind_word(DocumentKind kind) {
  return kind == DocumentKind::kBill ? "bill" : "tags";
}

std::string PrintDocument::to_json() const {
  json::Json envelope = json::Json::object();
  // Set before the body because the stored text has the kind first.
  envelope[std::string(kKindKey)] = std::string(kind_word(kind()));
  envelope[std::string(kDocumentKey)] =
      std::visit([](const auto& document) { return json::encode(document); }, body);
  return json::write(envelope);
}

Result<PrintDocument> PrintDocument::from_json(std::string_view text) {
  // Repeated keys are kept so that the duplicate checks can see them; merging them while parsing
  // would hide the repeat.
  const json::Json value = TRY(json::read(text, json::RepeatedKeys::kKeep));
  return read_envelope(value);
}

namespace tenths_mm {

Result<std::uint16_t> from_mm(double millimetres) {
  // The upper bound is the largest count that fits: 6553.5 x 10 = 65535. Negative zero passes,
  // since -0.0 < 0 is false.
  if (!std::isfinite(millimetres) || millimetres < 0 || millimetres > 6553.5) {
    return fail("tag length must be a finite millimetre value");
  }
  const double product = millimetres * 10.0;
  const double whole = std::round(product);  // halfway cases away from zero
  // The tolerance absorbs binary rounding: 32.00001 gives 320.0001 and reads as 320, while 32.0004
  // gives 320.004 and is refused, as is 32.55 at 325.5.
  if (std::fabs(product - whole) > 0.001) return fail("tag length must use at most one decimal place");
  if (whole <= 0) return std::uint16_t{0};
  // Together with the line above, this keeps the cast below within the 16-bit range.
  if (whole >= 65535) return std::uint16_t{65535};
  return static_cast<std::uint16_t>(whole);
}

Result<std::uint16_t> read(const json::Json& value) {
  return from_mm(TRY(json::decode<double>(value)));
}

json::Json write(std::uint16_t tenths) {
  // Dividing as a double keeps the number a fraction in JSON, so 300 is written as 30.0 and not
  // 30.
  return static_cast<double>(tenths) / 10.0;
}

}  // namespace tenths_mm

// The order of the fields is both the written key order and the position in the array form, so
// ["Shubh","Road"] sets the name and the address. Moving a field changes the stored text and the
// meaning of arrays.
json::Record<BillHeader> json_record(json::Tag<BillHeader>) {
  using R = BillHeader;
  return json::Record<R>("BillHeader", {.array_form = true})
      .field("shopName", &R::shop_name, json::kDefaulted)
      .field("address", &R::address, json::kDefaulted)
      .field("phone", &R::phone, json::kDefaulted)
      .field("message", &R::message, json::kDefaulted)
      .field("footer", &R::footer, json::kDefaulted)
      .field("showShopName", &R::show_shop_name, json::kDefaulted)
      .field("showShopAddress", &R::show_shop_address, json::kDefaulted)
      .field("showShopPhone", &R::show_shop_phone, json::kDefaulted)
      .field("showCustomerPhone", &R::show_customer_phone, json::kDefaulted)
      .field("showReceivedAt", &R::show_received_at, json::kDefaulted)
      .field("showReadyBy", &R::show_ready_by, json::kDefaulted);
}

// No field is defaulted, so an item lacking one of them refuses the whole document.
json::Record<BillItem> json_record(json::Tag<BillItem>) {
  using R = BillItem;
  return json::Record<R>("BillItem", {.array_form = true})
      .field("garment", &R::garment)
      .field("service", &R::service)
      .field("quantity", &R::quantity)
      .field("unitPriceMinor", &R::unit_price_minor)
      .field("lineTotalMinor", &R::line_total_minor);
}

// Only the header and the two discount fields may be absent; a bill without the others is refused.
json::Record<BillDocument> json_record(json::Tag<BillDocument>) {
  using R = BillDocument;
  return json::Record<R>("BillDocument", {.array_form = true})
      .field("header", &R::header, json::kDefaulted)
      .field("orderNumber", &R::order_number)
      .field("createdAtIst", &R::created_at_ist)
      .field("promisedAtIst", &R::promised_at_ist)
      .field("customerName", &R::customer_name)
      .field("customerPhone", &R::customer_phone)
      .field("items", &R::items)
      .field("subtotalMinor", &R::subtotal_minor)
      .field("discountPercentBp", &R::discount_percent_bp, json::kDefaulted)
      .field("discountMinor", &R::discount_minor, json::kDefaulted)
      .field("paidMinor", &R::paid_minor)
      .field("balanceMinor", &R::balance_minor)
      .field("physicalPieceCount", &R::physical_piece_count);
}

json::Record<TagPiece> json_record(json::Tag<TagPiece>) {
  using R = TagPiece;
  return json::Record<R>("TagPiece", {.array_form = true})
      .field("pieceId", &R::piece_id)
      .field("garment", &R::garment)
      .field("service", &R::service)
      .field("position", &R::position)
      .field("total", &R::total);
}

// Only the order number and the pieces are required. The length goes through the tenths_mm pair,
// so JSON holds millimetres while the struct holds tenths.
json::Record<TagDocument> json_record(json::Tag<TagDocument>) {
  using R = TagDocument;
  return json::Record<R>("TagDocument", {.array_form = true})
      .field("orderNumber", &R::order_number)
      .field("customerName", &R::customer_name, json::kDefaulted)
      .field("customerPhone", &R::customer_phone, json::kDefaulted)
      .field("pieces", &R::pieces)
      .field("shopName", &R::shop_name, json::kDefaulted)
      .field("showShopName", &R::show_shop_name, json::kDefaulted)
      .field("tagLine", &R::tag_line, json::kDefaulted)
      .custom("tagLengthMm", &R::tag_length_tenths_mm, tenths_mm::read, tenths_mm::write, json::kDefaulted);
}

}  // namespace wexlo::printing
