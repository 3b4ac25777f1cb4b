// Validation of bill and tag documents, rule by rule in a fixed order, and the tag strip's length.
#include "printing/validation.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/text.h"

namespace wexlo::printing {

namespace {

// Checks a document rule by rule and returns at the first failure, so the order of the checks
// decides which message the user sees. validate_document picks the bill or the tag rules. Bills go
// from required texts through quantities to amounts, where later sums rely on the signs and ranges
// checked before them. Tags go from document-wide limits to a walk over the pieces, with
// tag_strips called in between; layout calls the same function for the real split.
bool blank(std::string_view text) {
  return core::trim(text).empty();
}

// Counts characters, not bytes, and takes the text untrimmed, so trailing spaces count; a text of
// exactly the limit passes.
bool longer_than(std::string_view text, std::size_t limit) {
  return core::char_count(text) > limit;
}

}  // namespace

PrintResult<void> validate_bill(const BillDocument& bill) {
  const std::pair<std::string_view, std::string_view> required[] = {
      {bill.order_number, "order number"},
      {bill.customer_name, "customer name"},
      {bill.created_at_ist, "created time"},
      {bill.promised_at_ist, "promised time"},
  };
  for (const auto& [text, label] : required) {
    if (blank(text)) return invalid_request(fmt::format("{} cannot be empty", label));
  }

  const BillHeader& header = bill.header;
  if (longer_than(header.shop_name, 200) || longer_than(header.address, 200) ||
      longer_than(header.phone, 200) || longer_than(header.message, 200) || longer_than(header.footer, 600)) {
    return invalid_request("bill header text is too long");
  }

  if (bill.physical_piece_count < 1) return invalid_request("bill quantities must be positive");
  for (const BillItem& item : bill.items) {
    if (item.quantity < 1) return invalid_request("bill quantities must be positive");
  }

  // The balance may be negative: a bill edited below what was already paid leaves the order overpaid, and
  // that bill must still print. Paid plus balance must still equal the total (below).
  for (const BillItem& item : bill.items) {
    if (item.unit_price_minor < 0 || item.line_total_minor < 0)
      return invalid_request("bill amounts cannot be negative");
  }
  if (bill.subtotal_minor < 0 || bill.discount_minor < 0 || bill.paid_minor < 0) {
    return invalid_request("bill amounts cannot be negative");
  }

  std::uint64_t quantities = 0;
  for (const BillItem& item : bill.items) quantities += item.quantity;  // at most 2^32 items of 2^32 each
  if (bill.items.empty() || quantities != bill.physical_piece_count) {
    return invalid_request("bill item quantities do not match physical piece count");
  }

  std::int64_t line_sum = 0;
  for (const BillItem& item : bill.items) {
    std::int64_t product = 0;
    // The steps run left to right: multiply, compare with the stated line total, then add to the
    // running sum. Overflow in either step gives the same message as a plain mismatch.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(item.quantity), item.unit_price_minor, &product) ||
        product != item.line_total_minor ||
        __builtin_add_overflow(line_sum, item.line_total_minor, &line_sum)) {
      return invalid_request("bill line amounts do not add up to the subtotal");
    }
  }
  if (line_sum != bill.subtotal_minor)
    return invalid_request("bill line amounts do not add up to the subtotal");

  // 1000 stands for 10%, so 10000 is the whole amount. The rate is only range-checked here, not
  // compared with discount_minor.
  if (bill.discount_percent_bp < 0 || bill.discount_percent_bp > 10000 ||
      bill.discount_minor > bill.subtotal_minor) {
    return invalid_request("bill discount is out of range");
  }

  std::int64_t settled = 0;
  // The subtraction cannot overflow because the discount is already known to lie between 0 and the
  // subtotal. An overpaid bill passes when 12000 + -3000 = 10000 - 1000.
  if (__builtin_add_overflow(bill.paid_minor, bill.balance_minor, &settled) ||
      settled != bill.subtotal_minor - bill.discount_minor) {
    return invalid_request("bill paid amount and balance do not match the total");
  }
  return {};
}

PrintResult<TagStrips> tag_strips(const TagDocument& tags) {
  const std::size_t count = tags.pieces.size();
  std::uint32_t product = 0;
  // The count is checked before the cast narrows it. The last bound is UINT32_MAX minus the leader
  // of 100, so adding the leader cannot wrap.
  if (count > UINT32_MAX ||
      __builtin_mul_overflow(static_cast<std::uint32_t>(count), std::uint32_t{tags.tag_length_tenths_mm},
                             &product) ||
      product > 4294967195u) {
    return invalid_request("tag strip length overflowed");
  }
  const std::uint64_t pieces = count;
  const std::uint32_t tag = tags.tag_length_tenths_mm;
  constexpr std::uint32_t kRoom = kMaxStripTenthsMm - kStripLeaderTenthsMm;
  if (tag > kRoom)
    return invalid_request("one tag is longer than the printer's maximum continuous strip length");
  // No pieces also end here, as one strip of 0 tags and length 100. Past this point the tag length
  // is not zero, so the division below is defined.
  if (product <= kRoom)
    return TagStrips{1, static_cast<std::uint32_t>(pieces),
                     static_cast<std::uint16_t>(product + kStripLeaderTenthsMm)};
  // The fewest strips that can hold every tag, then the fewest tags a strip needs for that many strips.
  const std::uint64_t most_per_strip = kRoom / tag;
  // 109 tags of 300: a strip holds 32667 / 300 = 108, so 2 strips are needed with 55 tags each,
  // and the length is 55 * 300 + 100 = 16600.
  const std::uint64_t needed = (pieces + most_per_strip - 1) / most_per_strip;
  const std::uint64_t per_strip = (pieces + needed - 1) / needed;
  // per_strip never exceeds most_per_strip, so the length stays within 32767 and fits 16 bits.
  return TagStrips{static_cast<std::uint32_t>(needed), static_cast<std::uint32_t>(per_strip),
                   static_cast<std::uint16_t>(per_strip * tag + kStripLeaderTenthsMm)};
}

PrintResult<void> validate_tags(const TagDocument& tags) {
  if (blank(tags.order_number)) return invalid_request("order number cannot be empty");
  if (tags.tag_length_tenths_mm < 300 || tags.tag_length_tenths_mm > 2000) {
    return invalid_request("tag cut length must be between 30 and 200 mm");
  }
  // The shop name is checked even when show_shop_name is off.
  if (longer_than(tags.shop_name, 60) || longer_than(tags.tag_line, 40)) {
    return invalid_request("tag branding is longer than the configured limit");
  }
  if (longer_than(tags.customer_name, 200) || longer_than(tags.customer_phone, 40)) {
    return invalid_request("tag customer details are longer than the allowed limit");
  }
  if (tags.pieces.empty() || tags.pieces.size() > kMaxTagPieces) {
    return invalid_request(fmt::format("a tag document must contain between 1 and {} pieces", kMaxTagPieces));
  }
  // Only a failure matters here; the strips themselves are dropped.
  PRINT_TRY(tag_strips(tags));
  // The first piece sets the total that all others must repeat; front() relies on the empty check
  // above.
  const std::uint32_t total = tags.pieces.front().total;
  if (total < 1) return invalid_request("tag total must be a positive whole-order count");

  std::set<std::uint32_t> positions;
  // Holds views into the document's own strings, which outlive the set.
  std::unordered_set<std::string_view> piece_ids;
  for (const TagPiece& piece : tags.pieces) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {piece.piece_id, "piece ID"}, {piece.garment, "garment"}, {piece.service, "service"}};
    for (const auto& [text, label] : texts) {
      if (blank(text)) return invalid_request(fmt::format("{} cannot be empty", label));
    }
    // insert reports false for a repeated value. Gaps are fine, so positions 2 and 5 of 5 pass.
    // IDs are compared exactly, which makes "P1" and "P1 " different.
    if (piece.total != total || piece.position < 1 || piece.position > total ||
        !positions.insert(piece.position).second || !piece_ids.insert(piece.piece_id).second) {
      return invalid_request("tag pieces must be a unique subset of positions within one whole-order total");
    }
  }
  return {};
}

PrintResult<void> validate_document(const PrintDocument& document) {
  if (const BillDocument* bill = document.bill()) return validate_bill(*bill);
  return validate_tags(*document.tags());
}

}  // namespace wexlo::printing
