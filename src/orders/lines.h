// An order's bill lines and garment pieces as saving and editing write them, and the cashier's tag choices:
// which pieces get a printed tag, and where each piece stands in the order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/quote.h"
#include "core/result.h"
#include "orders/order_input.h"
#include "orders/order_view.h"
#include "storage/pool.h"

namespace wexlo::orders {

// (garmentId, serviceId) -> tagged. A pair that is not in the map takes the default: tagged unless the
// line's service key is "iron".
using TagLookup = std::map<std::pair<std::string, std::string>, bool>;

// The cashier's choices checked against the quote's lines: each must name a garment and service of the
// order, and each pair once.
Result<TagLookup> tag_choices(const catalogue::Quote& quote, const std::vector<TagChoice>& choices);

struct InsertedPieces {
  std::vector<std::string> item_ids;  // the new `order_items` rows, one per quote line in quote order
  std::vector<Piece> pieces;          // in creation order, which is position order
  std::uint32_t tagged_count = 0;
};

// Writes one `order_items` row per quote line and then its pieces, tagged lines' pieces first, so the tagged
// pieces hold positions 1 to T and the untagged ones T+1 to N; every piece stores N as its total. Runs in
// the caller's transaction, after the order row; "Bad order number." before anything is written when the
// bill number does not split into a day and a sequence.
Result<InsertedPieces> insert_lines_and_pieces(const storage::PooledTransaction& transaction,
                                               std::string_view order_id, std::string_view time,
                                               std::string_view bill_number, const catalogue::Quote& quote,
                                               const TagLookup& lookup);

}  // namespace wexlo::orders
