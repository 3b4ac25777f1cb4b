// The sales graph: one point per hour, day or month of shop time over the filter's range, every bucket
// present, with the orders received and the money taken and voided in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "insights/sales_filter.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::insights {

enum class Bucket { kHour, kDay, kMonth };

Result<Bucket> parse_bucket(std::string_view text);
std::string_view bucket_word(Bucket bucket);
// The SQL expression of the shop-time key of a stored time column.
std::string bucket_key_sql(Bucket bucket, std::string_view column);
// Every key of the range, ascending.
std::vector<std::string> bucket_keys(const ShopDateTime& from, const ShopDateTime& to, Bucket bucket);

struct SeriesPoint {
  std::string bucket;
  std::int64_t orders = 0;
  std::int64_t pieces = 0;
  std::int64_t gross_minor = 0;
  std::int64_t discount_minor = 0;
  std::int64_t net_billed_minor = 0;
  std::int64_t collected_minor = 0;
  std::int64_t refunded_minor = 0;
  std::int64_t advance_collected_minor = 0;
  std::int64_t balance_collected_minor = 0;
  std::int64_t advance_refunded_minor = 0;
  std::int64_t balance_refunded_minor = 0;
};

struct SalesSeries {
  std::string bucket;
  std::vector<SeriesPoint> points;
};

inline json::Record<SeriesPoint> json_record(json::Tag<SeriesPoint>) {
  using R = SeriesPoint;
  return json::Record<R>("SeriesPoint")
      .field("bucket", &R::bucket)
      .field("orders", &R::orders)
      .field("pieces", &R::pieces)
      .field("grossMinor", &R::gross_minor)
      .field("discountMinor", &R::discount_minor)
      .field("netBilledMinor", &R::net_billed_minor)
      .field("collectedMinor", &R::collected_minor)
      .field("refundedMinor", &R::refunded_minor)
      .field("advanceCollectedMinor", &R::advance_collected_minor)
      .field("balanceCollectedMinor", &R::balance_collected_minor)
      .field("advanceRefundedMinor", &R::advance_refunded_minor)
      .field("balanceRefundedMinor", &R::balance_refunded_minor);
}

inline json::Record<SalesSeries> json_record(json::Tag<SalesSeries>) {
  using R = SalesSeries;
  return json::Record<R>("SalesSeries").field("bucket", &R::bucket).field("points", &R::points);
}

// counter_sales_series.
Result<SalesSeries> sales_series(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const SalesFilter& filter, std::string_view bucket);

}  // namespace wexlo::insights
