// Pricing a draft order.
#include "catalogue/quote.h"

#include <fmt/format.h>

#include "catalogue/discount_rules.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/text_rules.h"
#include "core/time.h"

namespace wexlo::catalogue {
namespace {

// Prices a draft in whole minor units: the draft's own fields are checked first, then each line is
// looked up on the rate card and added to a running subtotal, and last the automatic and manual
// discounts are taken off. quote_order is the entry that checks the session, picks the pool and
// reads the clock; quote_at does the work with read_cell and due_time. The first failing check
// returns its message, so moving a check changes which message the cashier sees. Leases are taken
// one after another, so one quote holds a single pooled connection at a time.
constexpr std::size_t kMaxLines = 100;
constexpr std::uint32_t kMaxQuantity = 200;
// Counted over the whole order, so three lines of 200 are refused although each line is within its
// own limit.
constexpr std::uint32_t kMaxPieces = 500;
// In minor units, 100 to the rupee: this is the 10,000 rupees named in the refusal below.
constexpr std::int64_t kMaxOverrideMinor = 1'000'000;
constexpr std::int64_t kMaxSubtotalMinor = 100'000'000;
constexpr std::size_t kAddressLimit = 300;

// One joined row of rate, garment and service. The price is optional because the column may be
// null, and the flags stay plain integers that quote_at compares with 1.
struct RateCell {
  std::string garment;
  std::string service;
  std::optional<std::int64_t> price_minor;
  std::int64_t configured = 0;
  std::int64_t available = 0;
  std::int64_t version = 0;
  std::string service_key;
};

// The rate cell of one line, when its garment and service are both active and the cell exists.
Result<std::optional<RateCell>> read_cell(storage::ConnectionPool& pool, const LineInput& item) {
  // The inner lambda gives every TRY one place to return to, so each storage error passes through
  // db_err once before it leaves read_cell.
  auto read = [&]() -> Result<std::optional<RateCell>> {
    // Declared before the statement, so the statement is destroyed first and the connection goes
    // back to the pool after it.
    storage::PooledConnection lease = TRY(pool.acquire());
    storage::Statement row = TRY(lease->query(
        "SELECT "
        "g.name_en,s.name,r.price_minor,r.configured,r.available,r.version,g.garment_key,s.service_key "
        "FROM garment_service_rates r JOIN garments g ON g.id=r.garment_id JOIN service_methods s ON "
        "s.id=r.service_id WHERE g.id=? AND s.id=? AND g.active=1 AND s.active=1",
        item.garment_id, item.service_id));
    // No row is a normal answer, not an error: an unknown id, an inactive garment or service and a
    // missing cell all look the same to the caller.
    if (!TRY(row.step())) return std::optional<RateCell>();
    RateCell cell;
    cell.garment = TRY(row.text("name_en"));
    cell.service = TRY(row.text("name"));
    cell.price_minor = TRY(row.optional_integer("price_minor"));
    cell.configured = TRY(row.integer("configured"));
    cell.available = TRY(row.integer("available"));
    cell.version = TRY(row.integer("version"));
    cell.service_key = TRY(row.text("service_key"));
    return std::optional<RateCell>(std::move(cell));
  };
  auto cell = read();
  if (!cell) return fail(core::db_err(cell.error()));
  return std::move(*cell);
}

}  // namespace

std::string due_time(core::Instant now) {
  const date::sys_days promised_day = date::sys_days(core::ist_day(now)) + date::days(2);
  // India is 5:30 ahead of UTC, so 11:30 UTC is 17:00 there. The two days are calendar days with
  // none skipped.
  return core::rfc3339_millis_z(promised_day + std::chrono::hours(11) + std::chrono::minutes(30));
}

Result<Quote> quote_at(storage::ConnectionPool& pool, const OrderInput& draft, core::Instant now) {
  if (draft.items.empty()) return fail("Add at least one garment.");
  const CustomerInput& customer = draft.customer;
  // A blank address counts as absent. Otherwise the text is only checked; the quote does not carry
  // it.
  if (customer.address && !core::trim(*customer.address).empty()) {
    TRY(core::required_text(*customer.address, "Address", kAddressLimit));
  }
  if (core::trim(customer.name).empty()) return fail("Enter the customer name.");
  TRY(core::normalize_phone(customer.phone));
  if (draft.items.size() > kMaxLines) {
    return fail(fmt::format("An order can have at most {} different lines.", kMaxLines));
  }

  Quote quote;
  quote.lines.reserve(draft.items.size());
  std::int64_t subtotal = 0;
  std::uint32_t pieces = 0;
  for (const LineInput& item : draft.items) {
    if (item.quantity < 1 || item.quantity > kMaxQuantity) {
      return fail("Garment quantities must be whole numbers from 1 to 200.");
    }
    const std::optional<RateCell> cell = TRY(read_cell(pool, item));
    // Tested before the price, so a cell that is both unavailable and unpriced is reported as
    // unavailable.
    if (!cell || cell->available != 1) return fail("This garment and service combination is unavailable.");
    // An override does not rescue an unpriced cell, because it is looked at only after this check.
    if (cell->configured != 1 || !cell->price_minor) {
      return fail("A rate has not been configured for this garment and service.");
    }
    const std::int64_t list_price = *cell->price_minor;
    std::int64_t unit_price = list_price;
    // Presence decides, not the value: an override of 0 makes a free line.
    if (item.unit_price_override_minor) {
      if (*item.unit_price_override_minor < 0 || *item.unit_price_override_minor > kMaxOverrideMinor) {
        return fail("Enter a price between 0 and 10,000 rupees.");
      }
      unit_price = *item.unit_price_override_minor;
    }
    std::int64_t line_total = 0;
    // An override is at most 1,000,000, which cannot overflow at 200 pieces; a list price comes
    // from the database without such a bound.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(item.quantity), unit_price, &line_total)) {
      return fail("Order amount is too large.");
    }
    if (__builtin_add_overflow(subtotal, line_total, &subtotal)) return fail("Order amount is too large.");
    pieces += item.quantity;  // at most 100 lines of 200 pieces: cannot wrap
    if (pieces > kMaxPieces) {
      return fail(fmt::format("An order can have at most {} pieces; split it into two orders.", kMaxPieces));
    }
    // Checked after every line, so the first line that crosses the limit answers and later lines
    // are not read.
    if (subtotal > kMaxSubtotalMinor)
      return fail("This order's total is unusually large; check the quantities.");
    // The values are matched by position. Several neighbours share a type, so a swap would still
    // compile; keep this in the order of QuoteLine's members.
    quote.lines.push_back(QuoteLine{item.garment_id, item.service_id, cell->garment, cell->service,
                                    cell->service_key, item.quantity, unit_price, list_price, line_total,
                                    cell->version});
  }

  // The lambda returns the lease as soon as the rate is known. Only a failed acquire goes through
  // db_err; an error from resolve_discount reaches the caller unchanged.
  const std::int64_t rate = TRY([&]() -> Result<std::int64_t> {
    auto lease = pool.acquire();
    if (!lease) return fail(core::db_err(lease.error()));
    return resolve_discount(lease->connection(), customer);
  }());
  if (rate < 0 || rate > 10'000 || subtotal < 0) return fail("The discount is outside the allowed range.");
  // Rounds half up: at 1000 basis points 45 gives 50,000 / 10,000 = 5 and 44 gives 49,000 / 10,000
  // = 4. This relies on the range check above, as integer division would round negative amounts
  // differently.
  const auto automatic = static_cast<std::int64_t>((static_cast<__int128>(subtotal) * rate + 5000) / 10'000);
  const std::int64_t manual = draft.manual_discount_minor.value_or(0);
  if (manual < 0) return fail("The discount cannot be less than zero.");
  // The limit is what remains after the automatic part: for 900 at 1000 basis points that is 810,
  // and exactly 810 is accepted.
  if (manual > subtotal - automatic) return fail("The extra discount cannot be more than the customer owes.");

  quote.subtotal_minor = subtotal;
  quote.discount_percent_bp = rate;
  // Already includes the manual part, so subtracting both stored discounts from the subtotal would
  // count it twice.
  quote.discount_minor = automatic + manual;
  quote.manual_discount_minor = manual;
  quote.total_minor = subtotal - automatic - manual;
  quote.piece_count = pieces;
  quote.promised_at = due_time(now);
  quote.catalogue_version = std::string(kCatalogueVersion);
  return quote;
}

Result<Quote> quote_order(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const OrderInput& input) {
  TRY(session.actor());
  // Held here for the whole call, because quote_at takes the pool by reference only.
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  return quote_at(*pool, input, core::now_utc());
}

}  // namespace wexlo::catalogue
