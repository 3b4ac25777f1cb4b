// Finding the existing customer of a draft order.
#include "catalogue/customer_lookup.h"

#include "core/counter_helpers.h"
#include "core/text.h"

namespace wexlo::catalogue {
namespace {

// Database steps of the lookup, their errors already in the database sentence.
template <class... Params>
Result<storage::Statement> query(storage::Connection& connection, std::string_view sql,
                                 const Params&... params) {
  auto statement = connection.query(sql, params...);
  if (!statement) return fail(core::db_err(statement.error()));
  return std::move(*statement);
}

// False means that no row is left, while a failed step is an error result; TRY at the call keeps
// the two apart.
Result<bool> step(storage::Statement& statement) {
  auto more = statement.step();
  if (!more) return fail(core::db_err(more.error()));
  return *more;
}

Result<std::string> text(const storage::Statement& statement, std::string_view column) {
  auto value = statement.text(column);
  if (!value) return fail(core::db_err(value.error()));
  return std::move(*value);
}

}  // namespace

Result<std::optional<std::string>> resolve_customer_id(storage::Connection& connection,
                                                       const CustomerInput& customer) {
  const std::string draft_key = core::name_key(customer.name);
  if (customer.customer_id) {
    storage::Statement picked =
        TRY(query(connection, "SELECT name,phone FROM customers WHERE id=?", *customer.customer_id));
    if (TRY(step(picked))) {
      const std::string stored_name = TRY(text(picked, "name"));
      // The stored phone is looked at only after the names match, so an unreadable number on
      // another person's record does not fail the lookup. Any mismatch here falls through to the
      // search by number.
      if (core::name_key(stored_name) == draft_key) {
        const std::string stored_phone = TRY(core::normalize_phone(TRY(text(picked, "phone"))));
        const std::string draft_phone = TRY(core::normalize_phone(customer.phone));
        if (stored_phone == draft_phone) return customer.customer_id;
      }
    }
  }
  // This fails before the search, so an unreadable draft phone is reported and not taken as "no
  // such customer".
  const std::string normalized = TRY(core::normalize_phone(customer.phone));
  const std::string typed(core::trim(customer.phone));
  // Both forms are needed because a number may be stored as it was typed: "+91 98765 43299" is not
  // found under its normalised form alone.
  storage::Statement rows =
      TRY(query(connection, "SELECT id,name FROM customers WHERE phone IN (?,?) ORDER BY created_at",
                normalized, typed));
  while (TRY(step(rows))) {
    // Several customers may share one number, so the name key decides between them.
    if (core::name_key(TRY(text(rows, "name"))) == draft_key)
      return std::optional<std::string>(TRY(text(rows, "id")));
  }
  // An empty optional in a successful result: finding nobody is not a failure.
  return std::optional<std::string>();
}

}  // namespace wexlo::catalogue
