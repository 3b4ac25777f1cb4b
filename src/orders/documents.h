// The printable documents of an order: its customer bill, built from the quote it was saved or edited with,
// and its strip of garment tags, one tag per tagged piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/quote.h"
#include "core/clock.h"
#include "core/result.h"
#include "orders/order_view.h"
#include "printing/print_document.h"
#include "shop_settings/shop_settings.h"

namespace wexlo::orders {

// The bill of an order: `created_at` and the quote's promised time written in India time, one item per quote
// line, the quote's amounts (the percentage shown only when no manual discount was given) and the balance
// after `paid_minor`. Fails only when the quote's promised time is not an RFC 3339 time.
Result<printing::BillDocument> bill_document(const printing::BillHeader& header, std::string_view bill_number,
                                             core::Instant created_at, const catalogue::Quote& quote,
                                             std::string_view customer_name, std::string_view customer_phone,
                                             std::int64_t paid_minor);

// The customer name as the tags print it: trimmed, cut to 60 characters, trailing white space of the cut
// dropped.
std::string tag_customer_name(std::string_view name);

// The tag strip of an order: one tag per tagged piece, in position order, each counted out of the tagged
// pieces, with the shop's tag settings.
printing::TagDocument tag_document(std::string_view bill_number, std::string_view customer_name,
                                   std::string_view customer_phone, const std::vector<Piece>& pieces,
                                   const shop_settings::ShopSettings& settings);

// A stored time read as an RFC 3339 date-time, or a sentence naming the text.
Result<core::Instant> read_time(std::string_view text);

}  // namespace wexlo::orders
