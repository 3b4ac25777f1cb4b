// Bill numbers and tag ids. A bill number is the shop day as eight digits followed by that day's sequence
// number, at least four digits ("202612190037"); a piece's tag id is the bill number without its century, a
// hyphen and the piece's position ("2612190037-3").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/pool.h"

namespace wexlo::orders {

// The bill number of sequence `number` on shop day `day` (eight digits).
std::string format_bill_number(std::string_view day, std::int64_t number);

// Takes the next number of shop day `day` inside the caller's write transaction, stepping over any number
// that an order (or a piece's tag id) already holds; the day's sequence row is left one past the number
// taken. A rollback gives the number back.
Result<std::string> take_bill_number(const storage::PooledTransaction& transaction, std::string_view day);

// A bill number split into its day part (the first eight characters) and its sequence number.
struct BillNumberParts {
  std::string day;
  std::int64_t sequence = 0;
};

// "Bad order number." when nothing follows the eighth character or what follows is not a whole number (an
// optional sign, then digits only, within the signed 64-bit range).
Result<BillNumberParts> parse_bill_number(std::string_view bill_number);

// The tag id of the piece at `position`: the day without its century, the sequence number with at least four
// digits, "-", the position.
std::string tag_id(const BillNumberParts& bill, std::uint32_t position);

}  // namespace wexlo::orders
