// Bill numbers from the per-day sequence, and tag ids.
#include "orders/bill_number.h"

#include <fmt/format.h>

#include <charconv>

#include "core/counter_helpers.h"

namespace wexlo::orders {

std::string format_bill_number(std::string_view day, std::int64_t number) {
  return fmt::format("{}{:04}", day, number);
}

namespace {

// Whether some order already holds bill number `number`, or some piece a tag id made from it. Numbers come
// from the day's sequence, but a row can hold one the sequence has not reached yet (a sequence row older
// than the orders, after a repair by hand or an import); handing that number out again would fail
// the save on the unique columns, give the number back with the rollback, and fail every later save of the
// day the same way. The tag ids of a number share the prefix "<number without century>-" and sort between
// that prefix and the same text ending in the character after "-", so both probes use the unique indexes.
Result<bool> number_taken(storage::Connection& connection, std::string_view number) {
  const std::string tag_prefix = std::string(number.substr(2)) + "-";
  const std::string tag_after = std::string(number.substr(2)) + static_cast<char>('-' + 1);
  storage::Statement statement =
      TRY(connection.query("SELECT EXISTS(SELECT 1 FROM orders WHERE order_number=?1) OR "
                           "EXISTS(SELECT 1 FROM order_pieces WHERE short_id>=?2 AND short_id<?3)",
                           number, tag_prefix, tag_after));
  if (!TRY(statement.step())) return fail("the check of a bill number returned no row");
  return statement.integer_at(0) != 0;
}

}  // namespace

Result<std::string> take_bill_number(const storage::PooledTransaction& transaction, std::string_view day) {
  auto taken = [&]() -> Result<std::string> {
    TRY(transaction->execute(
        "INSERT INTO order_day_sequences(day,next_number) VALUES(?,2) ON CONFLICT(day) DO UPDATE SET "
        "next_number=next_number+1",
        day));
    // Step over numbers that rows already hold; the sequence row always ends one past the number handed out.
    for (;;) {
      std::string number;
      {
        storage::Statement statement =
            TRY(transaction->query("SELECT next_number-1 AS n FROM order_day_sequences WHERE day=?", day));
        if (!TRY(statement.step())) return fail("the day's sequence row is missing");
        number = format_bill_number(day, TRY(statement.integer("n")));
      }
      if (!TRY(number_taken(transaction.connection(), number))) return number;
      TRY(transaction->execute("UPDATE order_day_sequences SET next_number=next_number+1 WHERE day=?", day));
    }
  }();
  if (!taken) return fail(core::db_err(taken.error()));
  return *taken;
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
