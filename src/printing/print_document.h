// The print document stored with every print job: the envelope `PrintDocument` (kind "bill" or "tags"), the
// bill body with its shop block and lines, the tag strip body with its pieces, and the millimetre form of a
// tag length. The JSON text is a contract with stored data: keys are written in a fixed order, every key
// always, compactly; the reader is strict (a repeated known key, a wrong type, null or a fraction where an
// integer belongs refuses the whole document) and skips keys it does not know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "core/result.h"

namespace wexlo::printing {

// The shop block of a bill. Every key may be absent; the defaults here are the reader's.
struct BillHeader {
  std::string shop_name;
  std::string address;
  std::string phone;
  std::string message;
  std::string footer;
  bool show_shop_name = true;
  bool show_shop_address = true;
  bool show_shop_phone = true;
  bool show_customer_phone = true;
  bool show_received_at = true;
  bool show_ready_by = true;
  friend bool operator==(const BillHeader&, const BillHeader&) = default;
};

// One bill line.
struct BillItem {
  std::string garment;
  std::string service;
  std::uint32_t quantity = 0;
  std::int64_t unit_price_minor = 0;
  std::int64_t line_total_minor = 0;
  friend bool operator==(const BillItem&, const BillItem&) = default;
};

// The body of a bill. Amounts are paise.
struct BillDocument {
  BillHeader header;
  std::string order_number;
  std::string created_at_ist;
  std::string promised_at_ist;
  std::string customer_name;
  std::string customer_phone;
  std::vector<BillItem> items;
  std::int64_t subtotal_minor = 0;
  std::int64_t discount_percent_bp = 0;
  std::int64_t discount_minor = 0;
  std::int64_t paid_minor = 0;
  std::int64_t balance_minor = 0;
  std::uint32_t physical_piece_count = 0;
  friend bool operator==(const BillDocument&, const BillDocument&) = default;
};

// One garment tag of a strip.
struct TagPiece {
  std::string piece_id;
  std::string garment;
  std::string service;
  std::uint32_t position = 0;  // place within the whole order, from 1
  std::uint32_t total = 0;     // pieces of the whole order
  friend bool operator==(const TagPiece&, const TagPiece&) = default;
};

inline constexpr std::uint16_t kDefaultTagLengthTenthsMm = 1016;

// The body of a tag strip.
struct TagDocument {
  std::string order_number;
  std::string customer_name;
  std::string customer_phone;
  std::vector<TagPiece> pieces;
  std::string shop_name;
  bool show_shop_name = false;
  std::string tag_line;
  std::uint16_t tag_length_tenths_mm = kDefaultTagLengthTenthsMm;
  friend bool operator==(const TagDocument&, const TagDocument&) = default;
};

enum class DocumentKind { kBill, kTags };

// "bill" or "tags", the same word as the print job's kind.
std::string_view kind_word(DocumentKind kind);

// A print job's document: exactly one of the two bodies.
struct PrintDocument {
  std::variant<BillDocument, TagDocument> body;

  DocumentKind kind() const { return body.index() == 0 ? DocumentKind::kBill : DocumentKind::kTags; }
  const BillDocument* bill() const { return std::get_if<BillDocument>(&body); }
  const TagDocument* tags() const { return std::get_if<TagDocument>(&body); }

  // Compact JSON, `kind` then `document`. Cannot fail.
  std::string to_json() const;
  // The strict reader; the error is one line naming the fault.
  static Result<PrintDocument> from_json(std::string_view text);

  friend bool operator==(const PrintDocument&, const PrintDocument&) = default;
};

// The millimetre number of a tag length and its tenths count, both ways. The shop settings read and write
// their own tag length through these as well.
namespace tenths_mm {
// "tag length must be a finite millimetre value" / "tag length must use at most one decimal place".
Result<std::uint16_t> from_mm(double millimetres);
// A JSON number: integer or fraction (a string holding a number is refused).
Result<std::uint16_t> read(const json::Json& value);
// The tenths as millimetres, always with one digit after the point in JSON (30.0, 32.5, 6553.5).
json::Json write(std::uint16_t tenths);
}  // namespace tenths_mm

// Record declarations (keys in written order).
json::Record<BillHeader> json_record(json::Tag<BillHeader>);
json::Record<BillItem> json_record(json::Tag<BillItem>);
json::Record<BillDocument> json_record(json::Tag<BillDocument>);
json::Record<TagPiece> json_record(json::Tag<TagPiece>);
json::Record<TagDocument> json_record(json::Tag<TagDocument>);

}  // namespace wexlo::printing
