// Bills and tag strips of orders.
#include "orders/documents.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/time.h"

namespace wexlo::orders {

// Builds the bill and the tag strip of an order as plain values, without touching the database or
// a printer. Amounts come ready from the quote and stay in minor units; only the balance is worked
// out here. Stored times pass through read_time, whose failure is the one way a bill can fail,
// while a tag strip cannot report an error.
Result<core::Instant> read_time(std::string_view text) {
  std::optional<core::Instant> instant = core::parse_timestamp(text);
  if (!instant) return fail(fmt::format("\"{}\" is not an RFC 3339 date-time", text));
  return *instant;
}

Result<printing::BillDocument> bill_document(const printing::BillHeader& header, std::string_view bill_number,
                                             core::Instant created_at, const catalogue::Quote& quote,
                                             std::string_view customer_name, std::string_view customer_phone,
                                             std::int64_t paid_minor) {
  printing::BillDocument bill;
  bill.header = header;
  bill.order_number = std::string(bill_number);
  bill.created_at_ist = core::ist_time(created_at);
  bill.promised_at_ist = core::ist_time(TRY(read_time(quote.promised_at)));
  bill.customer_name = std::string(customer_name);
  bill.customer_phone = std::string(customer_phone);
  bill.items.reserve(quote.lines.size());
  for (const catalogue::QuoteLine& line : quote.lines) {
    bill.items.push_back(
        {line.garment, line.service, line.quantity, line.unit_price_minor, line.line_total_minor});
  }
  bill.subtotal_minor = quote.subtotal_minor;
  // An order with a manual discount is stored as a fixed discount, so its bill shows no percentage.
  bill.discount_percent_bp = quote.manual_discount_minor > 0 ? 0 : quote.discount_percent_bp;
  bill.discount_minor = quote.discount_minor;
  bill.paid_minor = paid_minor;
  // Not held at zero: a total of 45000 with 50000 already paid gives -5000.
  bill.balance_minor = quote.total_minor - paid_minor;
  bill.physical_piece_count = quote.piece_count;
  return bill;
}

std::string tag_customer_name(std::string_view name) {
  const std::string_view trimmed = core::trim(name);
  std::size_t offset = 0;
  // Steps over whole characters, not bytes, so the cut cannot fall inside a multi-byte one. A
  // shorter name ends the loop at its last character, and an empty one never enters it.
  for (int count = 0; count < 60 && offset < trimmed.size(); ++count) core::next_scalar(trimmed, offset);
  return std::string(core::trim(trimmed.substr(0, offset)));
}

printing::TagDocument tag_document(std::string_view bill_number, std::string_view customer_name,
                                   std::string_view customer_phone, const std::vector<Piece>& pieces,
                                   const shop_settings::ShopSettings& settings) {
  printing::TagDocument tags;
  tags.order_number = std::string(bill_number);
  tags.customer_name = tag_customer_name(customer_name);
  tags.customer_phone = std::string(customer_phone);
  std::uint32_t tagged = 0;
  // Counted in a pass of its own because each tag carries the final count: four pieces with one
  // untagged give three tags, each holding 3. With nothing tagged the strip has no pieces, so a
  // caller that wants no empty strip has to check first.
  for (const Piece& piece : pieces) tagged += piece.tagged ? 1 : 0;
  for (const Piece& piece : pieces) {
    if (piece.tagged)
      tags.pieces.push_back({piece.short_id, piece.garment, piece.service, piece.position, tagged});
  }
  tags.shop_name = settings.shop_name;
  tags.show_shop_name = settings.print_shop_name_on_tags;
  tags.tag_line = settings.tag_line;
  tags.tag_length_tenths_mm = settings.tag_length_tenths;
  return tags;
}

}  // namespace wexlo::orders
