// Writing bill lines and pieces, and checking tag choices.
#include "orders/lines.h"

#include <algorithm>

#include "core/counter_helpers.h"
#include "core/ids.h"
#include "orders/bill_number.h"
#include "payments/totals.h"

namespace wexlo::orders {
namespace {

// A cashier's choice wins over the default in both directions: an ironed line can be tagged and a
// washed one left without.
bool line_tagged(const catalogue::QuoteLine& line, const TagLookup& lookup) {
  if (auto it = lookup.find({line.garment_id, line.service_id}); it != lookup.end()) return it->second;
  // Pieces that are only ironed get no tag unless the cashier asks for one.
  return line.service_key != "iron";
}

// Rewords a failed statement's error through `core::db_err`, so that TRY at the call site returns
// the counter's database message; a success passes through unchanged.
template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace

Result<TagLookup> tag_choices(const catalogue::Quote& quote, const std::vector<TagChoice>& choices) {
  TagLookup lookup;
  for (const TagChoice& choice : choices) {
    const bool in_order = std::ranges::any_of(quote.lines, [&](const catalogue::QuoteLine& line) {
      return line.garment_id == choice.garment_id && line.service_id == choice.service_id;
    });
    if (!in_order) return fail("A tag preference refers to a garment and service outside the order.");
    // `emplace` keeps the first entry and reports false for a repeated pair, so a repeat is
    // refused even when both choices agree.
    if (!lookup.emplace(std::pair(choice.garment_id, choice.service_id), choice.tagged).second) {
      return fail("Choose a tag preference once for each order line.");
    }
  }
  return lookup;
}

Result<InsertedPieces> insert_lines_and_pieces(const storage::PooledTransaction& transaction,
                                               std::string_view order_id, std::string_view time,
                                               std::string_view bill_number, const catalogue::Quote& quote,
                                               const TagLookup& lookup) {
  const BillNumberParts bill = TRY(parse_bill_number(bill_number));

  // Carries each line's row id and tag decision, by the line's index, from the first loop to the
  // piece loops.
  struct WrittenLine {
    std::string item_id;
    bool tagged = false;
  };
  std::vector<WrittenLine> written;
  written.reserve(quote.lines.size());
  InsertedPieces result;
  for (const catalogue::QuoteLine& line : quote.lines) {
    std::string item_id = TRY(core::uuid_v4());
    // Prices are written twice, in rupees to `rate` and `line_total` and in whole paise to the
    // `_minor` columns: 3000 paise is also stored as 30 rupees. The two forms must stay in step. A
    // failure here or below returns at once and leaves the rows already written for the caller's
    // transaction to undo.
    TRY(database(transaction->execute(
        "INSERT INTO "
        "order_items(id,order_id,service_id,item_name,service_name,service_type,quantity,weight_kg,"
        "rate,line_total,created_at,garment_id,service_method_id,unit_price_minor,line_total_minor,rate_"
        "version) "
        "VALUES(?,?,?,?,?,'piece',?,0,?,?,?,?,?,?,?,?)",
        item_id, order_id, line.service_id, line.garment, line.service,
        static_cast<std::int64_t>(line.quantity), payments::paise_to_rupees(line.unit_price_minor),
        payments::paise_to_rupees(line.line_total_minor), time, line.garment_id, line.service_id,
        line.unit_price_minor, line.line_total_minor, line.rate_version)));
    const bool tagged = line_tagged(line, lookup);
    if (tagged) result.tagged_count += line.quantity;
    // This copy has to come before the next line, which moves the id away.
    result.item_ids.push_back(item_id);
    written.push_back({std::move(item_id), tagged});
  }

  std::uint32_t position = 0;
  // `position` runs on across both passes. With two washed shirts, two ironed shirts and a
  // dry-cleaned saree, in that order, the first pass gives the shirts 1 and 2 and the saree 3, and
  // the second gives the ironed shirts 4 and 5.
  for (const bool tagged_pass : {true, false}) {
    for (std::size_t i = 0; i < quote.lines.size(); ++i) {
      if (written[i].tagged != tagged_pass) continue;
      const catalogue::QuoteLine& line = quote.lines[i];
      for (std::uint32_t n = 0; n < line.quantity; ++n) {
        Piece piece;
        piece.id = TRY(core::uuid_v4());
        piece.position = ++position;
        piece.short_id = tag_id(bill, piece.position);
        piece.garment_id = line.garment_id;
        piece.garment = line.garment;
        piece.service = line.service;
        // Taken from the quote and not counted here, so it matches the last position only while
        // `piece_count` equals the sum of the line quantities.
        piece.total = quote.piece_count;
        piece.tagged = tagged_pass;
        TRY(database(transaction->execute(
            "INSERT INTO "
            "order_pieces(id,short_id,order_id,order_item_id,garment_id,service_id,garment_snapshot,"
            "service_snapshot,position,total,created_at,tagged) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
            piece.id, piece.short_id, order_id, written[i].item_id, line.garment_id, line.service_id,
            line.garment, line.service, static_cast<std::int64_t>(piece.position),
            static_cast<std::int64_t>(piece.total), time, piece.tagged)));
        result.pieces.push_back(std::move(piece));
      }
    }
  }
  return result;
}

}  // namespace wexlo::orders
