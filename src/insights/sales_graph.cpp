// The sales graph: the keys of the range, then one grouped query for the orders and one for each payment
// time.
#include "insights/sales_graph.h"

#include <fmt/format.h>

#include <map>

#include "insights/report.h"

namespace wexlo::insights {
namespace {

using namespace std::chrono;

// These formats must produce the same text as bucket_keys, because the query rows find their
// points by comparing strings. The hour form writes its minutes as a literal 00.
std::string_view key_format(Bucket bucket) {
  switch (bucket) {
    case Bucket::kHour:
      return "%Y-%m-%dT%H:00";
    case Bucket::kDay:
      return "%Y-%m-%d";
    case Bucket::kMonth:
      return "%Y-%m";
  }
  return "%Y-%m-%d";
}

// Zero padding makes the text order equal the date order, which the map in sales_series relies on
// to return its points in time order.
std::string day_key(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The inner query gives one row per order and counts its pieces in a subquery; joining the pieces
// instead would repeat the order's amounts once per piece. Amounts are rounded to whole minor
// units before summing, since 19.99 * 100 is slightly under 1999 in floating point and a bare CAST
// would cut it to 1998.
Result<void> order_pass(storage::Connection& connection, const Scope& scope, Bucket bucket,
                        std::map<std::string, SeriesPoint>& points) {
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT b, COUNT(*) AS n, COALESCE(SUM(g), 0) AS g, COALESCE(SUM(d), 0) AS d, "
          "COALESCE(SUM(t), 0) AS t, COALESCE(SUM(pc), 0) AS pc FROM (SELECT {} AS b, "
          "CAST(ROUND(o.subtotal * 100) AS INTEGER) AS g, CAST(ROUND(o.discount_amount * 100) AS INTEGER) "
          "AS d, CAST(ROUND(o.total_amount * 100) AS INTEGER) AS t, (SELECT COUNT(*) FROM order_pieces op "
          "WHERE op.order_id = o.id) AS pc FROM orders o WHERE {}) GROUP BY b",
          bucket_key_sql(bucket, "o.received_at"), scope.order_where()),
      scope));
  while (TRY(next_row(rows))) {
    auto point = points.find(TRY(text_column(rows, "b")));
    // The passes only fill points that already exist, so a key outside the prepared range is
    // skipped and never adds a bucket.
    if (point == points.end()) continue;
    // Plain assignment is enough, as the grouping returns one row per bucket; payment_pass gets a
    // row per kind and has to add.
    point->second.orders = TRY(int_column(rows, "n"));
    point->second.pieces = TRY(int_column(rows, "pc"));
    point->second.gross_minor = TRY(int_column(rows, "g"));
    point->second.discount_minor = TRY(int_column(rows, "d"));
    point->second.net_billed_minor = TRY(int_column(rows, "t"));
  }
  return {};
}

// The column decides both which time places a payment in a bucket and which side it counts on, so
// a voided payment can be collected in one bucket and refunded in another. It goes into the SQL
// text unescaped and must be a name fixed in the code.
Result<void> payment_pass(storage::Connection& connection, const Scope& scope, Bucket bucket,
                          std::string_view column, std::map<std::string, SeriesPoint>& points) {
  storage::Statement rows = TRY(scoped(
      connection,
      fmt::format(
          "SELECT {} AS b, p.kind AS kind, COALESCE(SUM(CAST(ROUND(p.amount * 100) AS INTEGER)), 0) AS "
          "amount FROM payments p JOIN orders o ON o.id = p.order_id WHERE {} GROUP BY b, p.kind",
          bucket_key_sql(bucket, column), scope.payment_where(column)),
      scope));
  // Compared by exact text: any other spelling of the column would count the amounts as refunds.
  const bool taken = column == "p.recorded_at";
  while (TRY(next_row(rows))) {
    auto point = points.find(TRY(text_column(rows, "b")));
    if (point == points.end()) continue;
    const std::int64_t amount = TRY(int_column(rows, "amount"));
    // Every kind other than "advance" counts as balance, so the two parts add up to the total.
    const bool advance = TRY(text_column(rows, "kind")) == "advance";
    SeriesPoint& p = point->second;
    if (taken) {
      p.collected_minor += amount;
      (advance ? p.advance_collected_minor : p.balance_collected_minor) += amount;
    } else {
      p.refunded_minor += amount;
      (advance ? p.advance_refunded_minor : p.balance_refunded_minor) += amount;
    }
  }
  return {};
}

}  // namespace

Result<Bucket> parse_bucket(std::string_view text) {
  if (text == "hour") return Bucket::kHour;
  if (text == "day") return Bucket::kDay;
  if (text == "month") return Bucket::kMonth;
  return fail("Choose a graph bucket of hour, day or month.");
}

std::string_view bucket_word(Bucket bucket) {
  switch (bucket) {
    case Bucket::kHour:
      return "hour";
    case Bucket::kDay:
      return "day";
    case Bucket::kMonth:
      return "month";
  }
  return "day";
}

// Adds 19,800 s (5 h 30 min) to the instant and formats it as if it were UTC, which gives shop
// time whatever the machine's time zone. An order stored as 20:00 UTC on 5 March falls at 01:30 on
// 6 March and is counted on the 6th.
std::string bucket_key_sql(Bucket bucket, std::string_view column) {
  return fmt::format("strftime('{}', CAST(strftime('%s', {}) AS INTEGER) + 19800, 'unixepoch')",
                     key_format(bucket), column);
}

std::vector<std::string> bucket_keys(const ShopDateTime& from, const ShopDateTime& to, Bucket bucket) {
  // The end is exclusive, so the keys run to the minute before it: 2026-03-06T00:00 becomes 23:59
  // on 5 March, and no empty bucket for the 6th appears.
  ShopDateTime last = to;
  if (last.minute_of_day == 0) {
    last.day -= days(1);
    last.minute_of_day = 1439;
  } else {
    last.minute_of_day -= 1;
  }
  std::vector<std::string> keys;
  switch (bucket) {
    case Bucket::kHour: {
      // Integer division rounds down to the hour: minute 570 (09:30) becomes 540 (09:00).
      ShopDateTime hour{from.day, from.minute_of_day / 60 * 60};
      while (hour <= last) {
        keys.push_back(fmt::format("{}T{:02}:00", day_key(hour.day), hour.minute_of_day / 60));
        hour.minute_of_day += 60;
        if (hour.minute_of_day >= 1440) {
          hour.minute_of_day = 0;
          hour.day += days(1);
        }
      }
      break;
    }
    case Bucket::kDay:
      for (sys_days day = from.day; day <= last.day; day += days(1)) keys.push_back(day_key(day));
      break;
    case Bucket::kMonth: {
      // Counting in year_month leaves the day out, so a start on the 31st cannot step onto a date
      // that does not exist.
      year_month month = year_month_day(from.day).year() / year_month_day(from.day).month();
      const year_month_day end(last.day);
      const year_month final_month = end.year() / end.month();
      for (; month <= final_month; month += months(1)) {
        keys.push_back(
            fmt::format("{:04}-{:02}", static_cast<int>(month.year()), static_cast<unsigned>(month.month())));
      }
      break;
    }
  }
  return keys;
}

Result<SalesSeries> sales_series(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const SalesFilter& filter, std::string_view bucket_text) {
  TRY(staff::require_admin(session, "view the sales graph"));
  const Bucket bucket = TRY(parse_bucket(bucket_text));
  const Scope scope = TRY(Scope::parse(filter));
  storage::PooledTransaction transaction = TRY(begin_report(state));
  // Inside this lambda a failing TRY returns from the lambda only, so end_report receives the
  // transaction on failure as well as on success.
  auto series = [&]() -> Result<SalesSeries> {
    // The division drops a part day, so a range of 31 days and 23 hours still passes the hourly
    // limit.
    const std::int64_t whole_days = (ist_to_epoch(scope.to()) - ist_to_epoch(scope.from())) / 86'400;
    if (bucket == Bucket::kHour && whole_days > 31) {
      return fail("A hourly graph can cover at most 31 days. Choose a shorter range or a wider bucket.");
    }
    if (bucket == Bucket::kDay && whole_days > 366) {
      return fail("A daily graph can cover at most 366 days. Choose a shorter range or a wider bucket.");
    }
    std::map<std::string, SeriesPoint> points;
    // Every bucket gets a zero point first, so periods without sales still show on the graph. The
    // key is copied into the point before it is moved into the map.
    for (std::string& key : bucket_keys(scope.from(), scope.to(), bucket)) {
      SeriesPoint point;
      point.bucket = key;
      points.emplace(std::move(key), std::move(point));
    }
    storage::Connection& connection = transaction.connection();
    TRY(order_pass(connection, scope, bucket, points));
    TRY(payment_pass(connection, scope, bucket, "p.recorded_at", points));
    TRY(payment_pass(connection, scope, bucket, "p.voided_at", points));
    SalesSeries out;
    out.bucket = std::string(bucket_word(bucket));
    for (auto& [key, point] : points) out.points.push_back(std::move(point));
    return out;
  }();
  return end_report(transaction, std::move(series));
}

}  // namespace wexlo::insights
