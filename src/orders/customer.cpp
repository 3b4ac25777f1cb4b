// Finding or creating the customer of an order.
#include "orders/customer.h"

#include "catalogue/customer_lookup.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/text_rules.h"

namespace wexlo::orders {
namespace {

// Settles which customer row an order points to, working inside a write transaction that the
// caller opens and commits. A picked id is confirmed first, then the catalogue lookup runs, and a
// row is inserted only when that finds nobody. Raw storage errors from the small readers are
// reworded in one place on their way out.
Result<std::string> read_device_id(storage::Connection& connection) {
  storage::Statement statement =
      TRY(connection.query("SELECT value FROM app_settings WHERE key='device_id'"));
  if (!TRY(statement.step())) return std::string();
  return statement.text("value");
}

Result<std::int64_t> count_customer(storage::Connection& connection, std::string_view id) {
  storage::Statement statement = TRY(connection.query("SELECT COUNT(*) AS n FROM customers WHERE id=?", id));
  TRY(statement.step());
  return statement.integer("n");
}

// Rewords a failure through core::db_err and passes a success on, so the readers above can use TRY
// on plain storage results.
template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

}  // namespace

Result<std::string> device_id(storage::Connection& connection) {
  return database(read_device_id(connection));
}

Result<std::string> customer_id_for_order(const storage::PooledTransaction& transaction,
                                          const catalogue::CustomerInput& customer, std::string_view phone,
                                          std::string_view time) {
  const std::optional<std::string> address = TRY(core::optional_text(customer.address, "Address", 300));
  // A picked id without a row stops the order here, before the lookup could settle on someone else
  // or a new customer be inserted.
  if (customer.customer_id &&
      TRY(database(count_customer(transaction.connection(), *customer.customer_id))) == 0) {
    return fail("Selected customer no longer exists.");
  }
  std::optional<std::string> id = TRY(catalogue::resolve_customer_id(transaction.connection(), customer));
  if (!id) {
    id = TRY(core::uuid_v4());
    // The first eight characters of a UUID are its first hex group, so an id starting 3f2a91bc-
    // gives the code C-3f2a91bc.
    const std::string code = "C-" + id->substr(0, 8);
    const std::string device = TRY(device_id(transaction.connection()));
    TRY(database(transaction->execute(
        "INSERT INTO customers(id,customer_code,name,phone,address,customer_type,created_at,updated_at,"
        "origin_device_id) VALUES(?,?,?,?,?,'regular',?,?,?)",
        *id, code, core::trim(customer.name), phone, address, time, time, device)));
  }
  // The WHERE clause spares an address that already has text, and a row inserted just above has
  // this one, so version rises only when a blank is filled.
  if (address) {
    TRY(database(transaction->execute(
        "UPDATE customers SET address=?,updated_at=?,version=version+1 WHERE id=? AND (address IS NULL OR "
        "trim(address)='')",
        *address, time, *id)));
  }
  return *id;
}

}  // namespace wexlo::orders
