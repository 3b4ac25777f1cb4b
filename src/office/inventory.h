// Inventory items with their stock on hand, the low-stock rule, and the stock ledger that records every
// movement of stock; listed, created, adjusted and deleted by the inventory commands.
//
// Quantities are doubles kept to three decimals: every quantity received is rounded to thousandths, and the
// stock update rounds the new total again in SQL, so sums of many small moves never drift.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"
#include "storage/pool.h"

namespace wexlo::office {

struct InventoryItemInput {
  std::string name;
  std::string unit;
  double minimum_quantity = 0;
  std::optional<double> opening_quantity;
  std::optional<std::int64_t> purchase_cost_minor;
  std::optional<std::string> notes;
};
inline json::Record<InventoryItemInput> json_record(json::Tag<InventoryItemInput>) {
  using R = InventoryItemInput;
  return json::Record<R>("InventoryItemInput")
      .field("name", &R::name)
      .field("unit", &R::unit)
      .field("minimumQuantity", &R::minimum_quantity)
      .field("openingQuantity", &R::opening_quantity)
      .field("purchaseCostMinor", &R::purchase_cost_minor)
      .field("notes", &R::notes);
}

struct StockAdjustment {
  std::string item_id;
  std::string transaction_type;
  double change_quantity = 0;
  std::string reason;
};
inline json::Record<StockAdjustment> json_record(json::Tag<StockAdjustment>) {
  using R = StockAdjustment;
  return json::Record<R>("StockAdjustment")
      .field("itemId", &R::item_id)
      .field("transactionType", &R::transaction_type)
      .field("changeQuantity", &R::change_quantity)
      .field("reason", &R::reason);
}

struct InventoryRow {
  std::string id;
  std::string name;
  std::string unit;
  double current_quantity = 0;
  double minimum_quantity = 0;
  std::optional<std::int64_t> purchase_cost_minor;
  std::optional<std::string> notes;
  std::string updated_at;
  bool low_stock = false;
};
inline json::Record<InventoryRow> json_record(json::Tag<InventoryRow>) {
  using R = InventoryRow;
  return json::Record<R>("InventoryRow")
      .field("id", &R::id)
      .field("name", &R::name)
      .field("unit", &R::unit)
      .field("currentQuantity", &R::current_quantity)
      .field("minimumQuantity", &R::minimum_quantity)
      .field("purchaseCostMinor", &R::purchase_cost_minor)
      .field("notes", &R::notes)
      .field("updatedAt", &R::updated_at)
      .field("lowStock", &R::low_stock);
}

// `value` rounded to thousandths (halves away from zero), or "{label} must be a number between {low} and
// 1,000,000." when it is not finite, beyond 1,000,000 either way, or (when `allow_negative` is false) below
// 0. The checks look at the value as received; the rounding comes last.
Result<double> quantity_ok(std::string_view label, double value, bool allow_negative);

// A quantity as the shortest decimal text that reads back as the same number: 3, 2.5, 0.125.
std::string quantity_text(double value);

// The item of `id` read on `transaction`, or nothing.
Result<std::optional<InventoryRow>> inventory_in(const storage::PooledTransaction& transaction,
                                                 std::string_view id);

// One stock movement on the ledger.
Result<void> log_stock(const storage::PooledTransaction& transaction, std::string_view item_id, double change,
                       std::string_view transaction_type, std::string_view reason, std::string_view actor_id,
                       std::string_view time);

Result<std::vector<InventoryRow>> list_inventory(const storage::DatabaseState& state,
                                                 const staff::CounterSession& session);
Result<InventoryRow> create_inventory_item(const storage::DatabaseState& state,
                                           const staff::CounterSession& session,
                                           const InventoryItemInput& input);
Result<InventoryRow> adjust_inventory(const storage::DatabaseState& state,
                                      const staff::CounterSession& session, const StockAdjustment& input);
Result<void> delete_inventory_item(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view item_id, std::string_view reason);

}  // namespace wexlo::office
