// The sales summary of one filtered period: orders and billing by receipt, money in by the time a payment was
// recorded, money out by the time it was voided, cancellations by their time, expenses by the range's shop
// days, and the breakdowns by method, status, staff and service.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "insights/sales_filter.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::insights {

struct MethodBreakdown {
  std::string method;
  std::int64_t collected_minor = 0;
  std::int64_t refunded_minor = 0;
  std::int64_t payments = 0;
};

struct StatusBreakdown {
  std::string status;
  std::int64_t orders = 0;
  std::int64_t net_billed_minor = 0;
};

struct StaffBreakdown {
  std::string staff_id;
  std::optional<std::string> name;
  std::int64_t orders = 0;
  std::int64_t net_billed_minor = 0;
  std::int64_t collected_minor = 0;
  std::int64_t refunded_minor = 0;
};

struct ServiceBreakdown {
  std::string service;
  std::int64_t pieces = 0;
  std::int64_t amount_minor = 0;
};

struct SalesSummary {
  std::int64_t orders = 0;
  std::int64_t pieces = 0;
  std::int64_t gross_minor = 0;
  std::int64_t discount_minor = 0;
  std::int64_t net_billed_minor = 0;
  std::int64_t average_order_minor = 0;
  std::int64_t collected_minor = 0;
  std::int64_t refunded_minor = 0;
  std::int64_t advance_collected_minor = 0;
  std::int64_t balance_collected_minor = 0;
  std::int64_t advance_refunded_minor = 0;
  std::int64_t balance_refunded_minor = 0;
  std::int64_t net_collected_minor = 0;
  std::int64_t cancelled_count = 0;
  std::int64_t cancelled_minor = 0;
  std::int64_t expenses_minor = 0;
  std::optional<std::int64_t> profit_minor;
  std::vector<MethodBreakdown> by_method;
  std::vector<StatusBreakdown> by_status;
  std::vector<StaffBreakdown> by_staff;
  std::vector<ServiceBreakdown> by_service;
};

inline json::Record<MethodBreakdown> json_record(json::Tag<MethodBreakdown>) {
  using R = MethodBreakdown;
  return json::Record<R>("MethodBreakdown")
      .field("method", &R::method)
      .field("collectedMinor", &R::collected_minor)
      .field("refundedMinor", &R::refunded_minor)
      .field("payments", &R::payments);
}

inline json::Record<StatusBreakdown> json_record(json::Tag<StatusBreakdown>) {
  using R = StatusBreakdown;
  return json::Record<R>("StatusBreakdown")
      .field("status", &R::status)
      .field("orders", &R::orders)
      .field("netBilledMinor", &R::net_billed_minor);
}

inline json::Record<StaffBreakdown> json_record(json::Tag<StaffBreakdown>) {
  using R = StaffBreakdown;
  return json::Record<R>("StaffBreakdown")
      .field("staffId", &R::staff_id)
      .field("name", &R::name)
      .field("orders", &R::orders)
      .field("netBilledMinor", &R::net_billed_minor)
      .field("collectedMinor", &R::collected_minor)
      .field("refundedMinor", &R::refunded_minor);
}

inline json::Record<ServiceBreakdown> json_record(json::Tag<ServiceBreakdown>) {
  using R = ServiceBreakdown;
  return json::Record<R>("ServiceBreakdown")
      .field("service", &R::service)
      .field("pieces", &R::pieces)
      .field("amountMinor", &R::amount_minor);
}

inline json::Record<SalesSummary> json_record(json::Tag<SalesSummary>) {
  using R = SalesSummary;
  return json::Record<R>("SalesSummary")
      .field("orders", &R::orders)
      .field("pieces", &R::pieces)
      .field("grossMinor", &R::gross_minor)
      .field("discountMinor", &R::discount_minor)
      .field("netBilledMinor", &R::net_billed_minor)
      .field("averageOrderMinor", &R::average_order_minor)
      .field("collectedMinor", &R::collected_minor)
      .field("refundedMinor", &R::refunded_minor)
      .field("advanceCollectedMinor", &R::advance_collected_minor)
      .field("balanceCollectedMinor", &R::balance_collected_minor)
      .field("advanceRefundedMinor", &R::advance_refunded_minor)
      .field("balanceRefundedMinor", &R::balance_refunded_minor)
      .field("netCollectedMinor", &R::net_collected_minor)
      .field("cancelledCount", &R::cancelled_count)
      .field("cancelledMinor", &R::cancelled_minor)
      .field("expensesMinor", &R::expenses_minor)
      .field("profitMinor", &R::profit_minor)
      .field("byMethod", &R::by_method)
      .field("byStatus", &R::by_status)
      .field("byStaff", &R::by_staff)
      .field("byService", &R::by_service);
}

// The money of a scope's payments, by method and recording staff: those recorded in the range (`taken`) and
// those voided in it (`voided`), each row with its count and amount; and the taken and voided amounts split
// into advances and the rest. Without a range every payment counts on both sides.
struct MoneyRow {
  std::string method;
  std::string staff;
  std::int64_t count = 0;
  std::int64_t amount = 0;
  friend bool operator==(const MoneyRow&, const MoneyRow&) = default;
};
struct PaymentFigures {
  std::vector<MoneyRow> taken;
  std::vector<MoneyRow> voided;
  std::int64_t advance_collected_minor = 0;
  std::int64_t balance_collected_minor = 0;
  std::int64_t advance_refunded_minor = 0;
  std::int64_t balance_refunded_minor = 0;
};
Result<PaymentFigures> payment_figures(storage::Connection& connection, const Scope& scope);
// The same for several scopes, in one pass when they differ only in their ranges.
Result<std::vector<PaymentFigures>> payment_figures(storage::Connection& connection,
                                                    std::span<const Scope> scopes);

// The count and total (paise) of the scope's cancelled orders whose time of cancellation (the latest
// cancellation audit row, else the order's last update) lies in the range; both 0 without a range.
Result<std::pair<std::int64_t, std::int64_t>> cancelled_in_window(storage::Connection& connection,
                                                                  const Scope& scope);
// The same for several scopes, in one statement when they differ only in their ranges.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> cancelled_in_windows(
    storage::Connection& connection, std::span<const Scope> scopes);

// The lines of the scope's orders by service name, in no particular order.
Result<std::vector<ServiceBreakdown>> service_breakdown(storage::Connection& connection, const Scope& scope);

// The summary of `scope` (which has a range) on the caller's open transaction. Without `with_services` the
// service statement is not run and by_service stays empty.
Result<SalesSummary> summary_inner(storage::Connection& connection, const Scope& scope, bool with_services);
// The summaries of several scopes (each with a range) on the caller's open transaction, in the same order:
// the same figures as one summary_inner each, with the passes over the payments and the cancellations shared
// when the scopes differ only in their ranges (the dashboard's shop day and month).
Result<std::vector<SalesSummary>> summaries_inner(storage::Connection& connection,
                                                  std::span<const Scope> scopes, bool with_services);

// counter_sales_summary.
Result<SalesSummary> sales_summary(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   const SalesFilter& filter);

}  // namespace wexlo::insights
