// Bill numbers from the per-day sequence, and tag ids.
#include "orders/bill_number.h"

#include <fmt/format.h>

#include <charconv>

#include "core/counter_helpers.h"

namespace wexlo::orders {

std::string format_bill_number(std::string_view day, std::int64_t number) {
  return fmt::format("{}{:04}", day, number);
}

Result<std::string> take_bill_number(const storage::PooledTransaction& transaction, std::string_view day) {
  auto taken = [&]() -> Result<std::int64_t> {
    TRY(transaction->execute(
        "INSERT INTO order_day_sequences(day,next_number) VALUES(?,2) ON CONFLICT(day) DO UPDATE SET "
        "next_number=next_number+1",
        day));
    storage::Statement statement =
        TRY(transaction->query("SELECT next_number-1 AS n FROM order_day_sequences WHERE day=?", day));
    if (!TRY(statement.step())) return fail("the day's sequence row is missing");
    return statement.integer("n");
  }();
  if (!taken) return fail(core::db_err(taken.error()));
  return format_bill_number(day, *taken);
}

Result<BillNumberParts> parse_bill_number(std::string_view bill_number) {
  if (bill_number.size() <= 8) return fail("Bad order number.");
  std::string_view rest = bill_number.substr(8);
  // from_chars takes a leading "-" but not "+"; a "+" must still be followed by digits only.
  if (rest.front() == '+') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '-') return fail("Bad order number.");
  }
  std::int64_t sequence = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), sequence);
  if (error != std::errc() || end != rest.data() + rest.size()) return fail("Bad order number.");
  return BillNumberParts{std::string(bill_number.substr(0, 8)), sequence};
}

std::string tag_id(const BillNumberParts& bill, std::uint32_t position) {
  return fmt::format("{}{:04}-{}", bill.day.substr(2), bill.sequence, position);
}

}  // namespace wexlo::orders
