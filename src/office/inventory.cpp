// Inventory items, the stock ledger and the four inventory commands.
#include "office/inventory.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/clock.h"
#include "core/ids.h"
#include "core/time.h"
#include "office/db.h"
#include "office/validators.h"
#include "staff/audit.h"

namespace wexlo::office {
namespace {

// Reads and changes stock items, and records the changes in the stock ledger and the audit trail.
// The three writing commands open a write transaction, establish who is acting on it, check the
// stored state, change it, write the audit details and commit as the last fallible step, so an
// early return through TRY or fail happens before the commit. Listing takes a reader connection
// instead. Rows sent back share one column list and one row reader, which keeps the low-stock rule
// and the cost conversion in a single piece of SQL.
constexpr double kQuantityLimit = 1'000'000;
// Counted in hundredths of a rupee: 100,000,000 is ₹10,00,000, the figure written out in the
// refusal in create_inventory_item, so the two must change together.
constexpr std::int64_t kMaxPurchaseCostMinor = 100'000'000;

// The cost column holds rupees, and CAST alone would cut off the fraction: 0.29*100 is slightly
// under 29 in binary and would become 28 without ROUND. A minimum of 0 switches the low-stock flag
// off; with a minimum of 4, a stock of 4 is low and 4.001 is not. The aliases are the names
// inventory_row looks up.
constexpr std::string_view kInventoryColumns =
    "id,name,unit,current_quantity,minimum_quantity,CAST(ROUND(purchase_cost*100) AS INTEGER) AS "
    "purchase_cost_minor,notes,updated_at,(minimum_quantity>0 AND current_quantity<=minimum_quantity) AS "
    "low_stock";

// The reads sit in a lambda so that a failing TRY leaves only the lambda, and db() handles the
// outcome of all the columns in one place.
Result<InventoryRow> inventory_row(const storage::Statement& row) {
  auto read = [&]() -> Result<InventoryRow> {
    InventoryRow out;
    out.id = TRY(row.text("id"));
    out.name = TRY(row.text("name"));
    out.unit = TRY(row.text("unit"));
    out.current_quantity = TRY(row.real("current_quantity"));
    out.minimum_quantity = TRY(row.real("minimum_quantity"));
    out.purchase_cost_minor = TRY(row.optional_integer("purchase_cost_minor"));
    out.notes = TRY(row.optional_text("notes"));
    out.updated_at = TRY(row.text("updated_at"));
    // SQLite gives a comparison as the integer 0 or 1, hence the test against 1.
    out.low_stock = TRY(row.integer("low_stock")) == 1;
    return out;
  };
  return db(read());
}

// The item's movements as the deletion's audit row keeps them, oldest first.
Result<json::SortedJson> movements_json(const storage::PooledTransaction& transaction,
                                        std::string_view item_id) {
  auto read = [&]() -> Result<json::SortedJson> {
    json::SortedJson out = json::SortedJson::array();
    // The id settles the order of movements that share a created_at, so the same ledger gives the
    // same array each time.
    storage::Statement statement = TRY(transaction->query(
        "SELECT id,change_quantity,transaction_type,reason,created_by,created_at FROM inventory_transactions "
        "WHERE inventory_item_id=? ORDER BY created_at,id",
        item_id));
    // An item without movements never enters the loop and yields an empty array, not an error.
    while (TRY(statement.step())) {
      json::SortedJson movement = json::SortedJson::object();
      movement["changeQuantity"] = TRY(statement.real("change_quantity"));
      movement["createdAt"] = TRY(statement.text("created_at"));
      movement["createdBy"] = TRY(statement.text("created_by"));
      movement["id"] = TRY(statement.text("id"));
      // The key is written even for a movement that has no reason.
      movement["reason"] = json::SortedJson(json::encode(TRY(statement.optional_text("reason"))));
      movement["transactionType"] = TRY(statement.text("transaction_type"));
      out.push_back(std::move(movement));
    }
    return out;
  };
  return db(read());
}

}  // namespace

Result<double> quantity_ok(std::string_view label, double value, bool allow_negative) {
  const bool in_range = std::isfinite(value) && std::fabs(value) <= kQuantityLimit;
  // A negative zero passes, because -0.0 < 0 is false.
  if (!in_range || (!allow_negative && value < 0)) {
    return fail(fmt::format("{} must be a number between {} and 1,000,000.", label,
                            allow_negative ? "-1,000,000" : "0"));
  }
  // std::round rounds halves away from zero.
  return std::round(value * 1000) / 1000;
}

// The fixed format matters for large round numbers: the shortest form of 1000000 would otherwise
// be 1e+06. A quantity within the limit at three decimals needs far fewer than 64 characters.
std::string quantity_text(double value) {
  if (value == 0) return "0";  // also for -0
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buffer, written.ptr);
}

// An error means the read failed, while an empty optional means no such id; callers turn the
// latter into their own message. Since it reads on the caller's transaction, it sees changes not
// yet committed, which create and adjust rely on for their answers.
Result<std::optional<InventoryRow>> inventory_in(const storage::PooledTransaction& transaction,
                                                 std::string_view id) {
  storage::Statement statement = TRY(db(
      transaction->query(fmt::format("SELECT {} FROM inventory_items WHERE id=?", kInventoryColumns), id)));
  if (!TRY(db(statement.step()))) return std::optional<InventoryRow>();
  return std::optional<InventoryRow>(TRY(inventory_row(statement)));
}

// Writes the ledger row only. The caller changes current_quantity itself on the same transaction,
// so that stock and ledger are committed together or not at all.
Result<void> log_stock(const storage::PooledTransaction& transaction, std::string_view item_id, double change,
                       std::string_view transaction_type, std::string_view reason, std::string_view actor_id,
                       std::string_view time) {
  const std::string id = TRY(core::uuid_v4());
  return db(transaction->execute(
      "INSERT INTO "
      "inventory_transactions(id,inventory_item_id,change_quantity,transaction_type,reason,created_by,"
      "created_at) VALUES(?,?,?,?,?,?,?)",
      id, item_id, change, transaction_type, reason, actor_id, time));
}

Result<std::vector<InventoryRow>> list_inventory(const storage::DatabaseState& state,
                                                 const staff::CounterSession& session) {
  // The actor is not used here; the call matters only because a failure ends the command.
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  storage::PooledConnection lease = TRY(db(pool->acquire()));
  // NOCASE ignores case for ASCII letters only, and the id gives equal names a fixed order. The
  // statement is declared after the lease and the lease after the pool, so they are destroyed in
  // the reverse order.
  storage::Statement statement = TRY(db(lease->query(
      fmt::format("SELECT {} FROM inventory_items ORDER BY name COLLATE NOCASE,id", kInventoryColumns))));
  return read_all(statement, [](const storage::Statement& row) { return inventory_row(row); });
}

Result<InventoryRow> create_inventory_item(const storage::DatabaseState& state,
                                           const staff::CounterSession& session,
                                           const InventoryItemInput& input) {
  TRY(session.actor());
  const std::string name = TRY(required_text(input.name, "Item name", 80));
  const std::string unit = TRY(required_text(input.unit, "Unit", 20));
  const double minimum = TRY(quantity_ok("Minimum quantity", input.minimum_quantity, false));
  // A missing opening quantity counts as 0.
  double opening = 0;
  if (input.opening_quantity) opening = TRY(quantity_ok("Opening quantity", *input.opening_quantity, false));
  if (input.purchase_cost_minor &&
      (*input.purchase_cost_minor < 0 || *input.purchase_cost_minor > kMaxPurchaseCostMinor)) {
    return fail("The purchase cost must be between ₹0 and ₹10,00,000.");
  }
  const std::optional<std::string> notes = TRY(optional_text(input.notes, "Notes", 500));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The ledger and audit rows carry the id obtained on this transaction, not one from the earlier
  // session check.
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  {
    // Counting on the transaction that also inserts keeps the check and the insert together. The
    // enclosing braces end the count statement before the insert runs.
    storage::Statement duplicates =
        TRY(db(transaction->query("SELECT COUNT(*) FROM inventory_items WHERE name=? COLLATE NOCASE", name)));
    // COUNT(*) yields a row even for an empty table, so no row is a storage failure and not a free
    // name.
    if (!TRY(db(duplicates.step()))) return fail(core::db_err("the name count returned no row"));
    if (duplicates.integer_at(0) > 0) return fail("An inventory item with this name already exists.");
  }

  const std::string id = TRY(core::uuid_v4());
  // One timestamp serves the item's two time columns, the opening movement and the audit row, so
  // they can be matched later.
  const std::string now = core::rfc3339(core::now_utc());
  const std::string device = TRY(device_id(transaction));
  std::optional<double> cost;
  // 12345 is stored as 123.45, and the column list turns it back; without a cost the column stays
  // NULL.
  if (input.purchase_cost_minor) cost = static_cast<double>(*input.purchase_cost_minor) / 100;
  TRY(db(transaction->execute(
      "INSERT INTO "
      "inventory_items(id,name,current_quantity,unit,minimum_quantity,purchase_cost,notes,created_at,"
      "updated_at,origin_device_id) VALUES(?,?,?,?,?,?,?,?,?,?)",
      id, name, opening, unit, minimum, cost, notes, now, now, device)));
  // The test uses the rounded quantity, so an opening of 0.0004 has become 0 and leaves no
  // movement.
  if (opening > 0) TRY(log_stock(transaction, id, opening, "stock_in", "Opening stock", actor.id, now));

  json::SortedJson details = json::SortedJson::object();
  details["minimumQuantity"] = minimum;
  details["name"] = name;
  details["notes"] = json::SortedJson(json::encode(notes));
  details["openingQuantity"] = opening;
  details["purchaseCostMinor"] = json::SortedJson(json::encode(input.purchase_cost_minor));
  details["unit"] = unit;
  TRY(staff::audit_details(transaction, actor.id, "inventory_item_created", "inventory_item", id, details,
                           now));

  // Read back before the commit, so the low-stock flag comes from SQL and a failed read returns
  // without committing.
  std::optional<InventoryRow> row = TRY(inventory_in(transaction, id));
  if (!row) return fail("The item could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

Result<InventoryRow> adjust_inventory(const storage::DatabaseState& state,
                                      const staff::CounterSession& session, const StockAdjustment& input) {
  TRY(session.actor());
  const std::string& type = input.transaction_type;
  if (type != "stock_in" && type != "stock_out" && type != "adjustment") {
    return fail("Choose stock in, stock out or adjustment.");
  }
  const double change = TRY(quantity_ok("The stock change", input.change_quantity, true));
  // Tested after rounding, so a change of 0.0004 is refused as zero.
  if (change == 0) return fail("The stock change must not be zero.");
  // An adjustment may go either way; only the other two types fix the sign.
  if ((type == "stock_in" && change < 0) || (type == "stock_out" && change > 0)) {
    return fail("The stock change direction does not match the type.");
  }
  const std::string reason = TRY(valid_reason(input.reason));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  // Supplies the unit and quantity for the refusal and the old quantity for the audit row, besides
  // proving that the item exists.
  const std::optional<InventoryRow> before = TRY(inventory_in(transaction, input.item_id));
  if (!before) return fail("Inventory item not found.");
  const std::string now = core::rfc3339(core::now_utc());
  // The condition is the only test of the stock level, so the check and the change cannot come apart.
  TRY(db(transaction->execute(
      "UPDATE inventory_items SET current_quantity=ROUND(current_quantity+?1,3),updated_at=?2,"
      "version=version+1 WHERE id=?3 AND ROUND(current_quantity+?1,3)>=0",
      change, now, input.item_id)));
  // The item was found on this same transaction, so an update that touched no row means the stock
  // condition failed: 2.5 with a change of -2.501 would give -0.001. The count must be read before
  // log_stock runs its own statement.
  if (transaction->changes() != 1) {
    return fail(fmt::format("Stock cannot become negative; only {} {} in stock.",
                            quantity_text(before->current_quantity), before->unit));
  }
  TRY(log_stock(transaction, input.item_id, change, type, reason, actor.id, now));
  std::optional<InventoryRow> after = TRY(inventory_in(transaction, input.item_id));
  if (!after) return fail("The item could not be read back.");

  json::SortedJson details = json::SortedJson::object();
  details["changeQuantity"] = change;
  // Taken from the row read back, so the audit shows the total as SQL rounded it.
  details["newQuantity"] = after->current_quantity;
  details["oldQuantity"] = before->current_quantity;
  details["reason"] = reason;
  details["transactionType"] = type;
  TRY(staff::audit_details(transaction, actor.id, "inventory_adjusted", "inventory_item", input.item_id,
                           details, now));
  TRY(db(transaction.commit()));
  return std::move(*after);
}

Result<void> delete_inventory_item(const storage::DatabaseState& state, const staff::CounterSession& session,
                                   std::string_view item_id, std::string_view reason) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The administrator check needs the open transaction, so it comes before the reason and the item
  // are looked at.
  const staff::SessionActor actor =
      TRY(staff::require_admin_in_tx(transaction, session, "delete an inventory item"));
  const std::string trimmed_reason = TRY(valid_reason(reason));
  const std::optional<InventoryRow> item = TRY(inventory_in(transaction, item_id));
  if (!item) return fail("Inventory item not found.");
  // Collected before the delete, because the audit row is to hold the ledger of an item that will
  // no longer be there.
  json::SortedJson movements = TRY(movements_json(transaction, item_id));

  TRY(db(transaction->execute("DELETE FROM inventory_items WHERE id=?", item_id)));
  const std::string now = core::rfc3339(core::now_utc());
  json::SortedJson details = json::SortedJson::object();
  details["item"] = json::SortedJson(json::encode(*item));
  details["reason"] = trimmed_reason;
  details["transactions"] = std::move(movements);
  TRY(staff::audit_details(transaction, actor.id, "inventory_item_deleted", "inventory_item", item_id,
                           details, now));
  TRY(db(transaction.commit()));
  return {};
}

}  // namespace wexlo::office
