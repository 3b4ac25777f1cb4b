// Customer records and the three commands that change them.
#include "office/customers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "office/db.h"
#include "office/validators.h"
#include "staff/audit.h"

namespace wexlo::office {
namespace {

// Turns typed customer fields into database rows and keeps each change together with its audit
// record in one write transaction. Input passes through validate_customer before anything is
// stored. Create and update then check the name and phone against other customers, write, audit,
// read the row back through customer_select and commit last. Delete instead requires an
// administrator, a reason and a customer without orders, and copies the row and its discount rule
// into the audit before removing it. Failures leave through TRY or fail, so a step that fails
// stops the command before its commit.
constexpr std::array<std::string_view, 4> kCustomerTypes = {"regular", "student", "hostel", "other"};

// Splits on white space and rejoins, so leading, trailing and repeated blanks vanish: "  Ann  \n
// Marie" becomes "Ann Marie". Text of blanks alone gives an empty string.
std::string join_words(std::string_view text) {
  std::string out;
  for (std::string_view word : core::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The six fields as an audit record keeps them.
json::SortedJson customer_fields_json(const std::string& name, const std::string& phone,
                                      const std::optional<std::string>& alternate_phone,
                                      const std::optional<std::string>& address,
                                      const std::string& customer_type,
                                      const std::optional<std::string>& notes) {
  json::SortedJson out = json::SortedJson::object();
  // Absent optional fields are still written, as null, so a record shows that a field was empty
  // rather than leaving its key out.
  out["address"] = json::SortedJson(json::encode(address));
  out["alternatePhone"] = json::SortedJson(json::encode(alternate_phone));
  out["customerType"] = customer_type;
  out["name"] = name;
  out["notes"] = json::SortedJson(json::encode(notes));
  out["phone"] = phone;
  return out;
}

// Both overloads go through customer_fields_json, so the old and new halves of an update record
// carry the same keys and can be compared field by field.
json::SortedJson fields_json(const ValidCustomer& c) {
  return customer_fields_json(c.name, c.phone, c.alternate_phone, c.address, c.customer_type, c.notes);
}

json::SortedJson fields_json(const CustomerRow& c) {
  return customer_fields_json(c.name, c.phone, c.alternate_phone, c.address, c.customer_type, c.notes);
}

// A stored phone as a 10-digit number when it reads as one, else the stored text itself.
std::string stored_phone_key(const std::string& stored) {
  Result<std::string> normalised = core::normalize_phone(stored);
  return normalised ? *normalised : stored;
}

}  // namespace

const std::string& customer_select() {
  // Built once, on the first call. The {0} slots all receive the same live-order condition, so the
  // count, the billed sum and the last order time agree on which orders belong to the customer.
  // Amounts are rounded to hundredths per order before they are summed: 120.5 gives 12050. The
  // text ends in a blank so that a caller can append its WHERE clause.
  static const std::string sql = fmt::format(
      "SELECT c.id,c.customer_code,c.name,c.phone,c.alternate_phone,c.address,c.customer_type,c.notes,"
      "c.created_at,"
      "(SELECT COUNT(*) FROM orders o WHERE {0}) AS order_count,"
      "(SELECT COALESCE(SUM(CAST(ROUND(o.total_amount*100) AS INTEGER)),0) FROM orders o "
      "WHERE {0} AND o.status<>'cancelled') AS billed_minor,"
      "(SELECT MAX(o.received_at) FROM orders o WHERE {0}) AS last_order_at,"
      "EXISTS(SELECT 1 FROM counter_discounts d WHERE d.customer_id=c.id) AS has_discount_rule "
      "FROM customers c ",
      kLiveOrderOfCustomer);
  return sql;
}

// The order of the checks decides which message is returned when several fields are bad: name,
// phone, alternate phone, type, address, notes.
Result<ValidCustomer> validate_customer(const CustomerFields& fields) {
  ValidCustomer out;
  out.name = join_words(TRY(required_text(fields.name, "Customer name", 100)));
  out.phone = TRY(core::normalize_phone(fields.phone));
  // Kept beside the normalised phone only for the duplicate search, which must also find rows
  // stored in the typed form. It is neither saved nor audited.
  out.raw_phone = std::string(core::trim(fields.phone));
  // A blank alternate phone counts as absent and stays empty, while one with content must pass the
  // same rules as the main phone.
  if (fields.alternate_phone && !core::trim(*fields.alternate_phone).empty()) {
    out.alternate_phone = TRY(core::normalize_phone(core::trim(*fields.alternate_phone)));
  }
  // An absent or blank type falls back to this value, on an update too, where it replaces the
  // stored type.
  out.customer_type = "regular";
  if (fields.customer_type && !core::trim(*fields.customer_type).empty()) {
    const std::string_view type = core::trim(*fields.customer_type);
    // The match is exact after trimming: " hostel " is accepted, "Student" is refused for its
    // capital.
    if (std::find(kCustomerTypes.begin(), kCustomerTypes.end(), type) == kCustomerTypes.end()) {
      return fail("Choose a valid customer type.");
    }
    out.customer_type = std::string(type);
  }
  out.address = TRY(optional_text(fields.address, "Address", 300));
  out.notes = TRY(optional_text(fields.notes, "Notes", 500));
  return out;
}

Result<void> ensure_unique_customer(const storage::PooledTransaction& transaction,
                                    const ValidCustomer& customer,
                                    const std::optional<std::string>& excluded) {
  // The phone narrows the rows in SQL and the name is compared in the loop, because its key is
  // computed by name_key. A null ?3 switches the exclusion off, which is what create needs. An
  // update passes its own id so that the row cannot collide with itself.
  storage::Statement statement = TRY(
      db(transaction->query("SELECT id,name FROM customers WHERE phone IN (?1,?2) AND (?3 IS NULL OR id<>?3)",
                            customer.phone, customer.raw_phone, excluded)));
  const std::string key = core::name_key(customer.name);
  // Several customers may share one phone, so every match is looked at until a name key agrees.
  while (TRY(db(statement.step()))) {
    const std::string name = TRY(db(statement.text("name")));
    if (core::name_key(name) == key)
      return fail("A customer with this name and phone number already exists.");
  }
  return {};
}

// Columns are read by name, so the names here must match the columns and aliases of
// customer_select. The lambda gathers the storage errors of all reads, and db converts them in one
// place.
Result<CustomerRow> customer_row(const storage::Statement& row) {
  auto read = [&]() -> Result<CustomerRow> {
    CustomerRow out;
    out.id = TRY(row.text("id"));
    out.customer_code = TRY(row.text("customer_code"));
    out.name = TRY(row.text("name"));
    out.phone = TRY(row.text("phone"));
    out.alternate_phone = TRY(row.optional_text("alternate_phone"));
    out.address = TRY(row.optional_text("address"));
    out.customer_type = TRY(row.text("customer_type"));
    out.notes = TRY(row.optional_text("notes"));
    out.created_at = TRY(row.text("created_at"));
    out.order_count = TRY(row.integer("order_count"));
    out.billed_minor = TRY(row.integer("billed_minor"));
    out.last_order_at = TRY(row.optional_text("last_order_at"));
    out.has_discount_rule = TRY(row.integer("has_discount_rule")) == 1;
    return out;
  };
  return db(read());
}

Result<std::optional<CustomerRow>> customer_in(storage::Connection& connection, std::string_view id) {
  storage::Statement statement = TRY(db(connection.query(customer_select() + "WHERE c.id=?", id)));
  // No row is a successful empty result, kept apart from a failed query so that callers can choose
  // their own message.
  if (!TRY(db(statement.step()))) return std::optional<CustomerRow>();
  return std::optional<CustomerRow>(TRY(customer_row(statement)));
}

Result<CustomerRow> create_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    const CustomerFields& input) {
  // A missing session is answered before the input is checked and before a write transaction is
  // opened.
  TRY(session.actor());
  const ValidCustomer customer = TRY(validate_customer(input));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The account is checked again inside the transaction, since it may have been deactivated after
  // sign-in. The actor returned here is the one named in the audit.
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  TRY(ensure_unique_customer(transaction, customer, std::nullopt));

  const std::string id = TRY(core::uuid_v4());
  // The code is the first 8 characters of the id: an id starting "3f2b8c1e-" gives "C-3f2b8c1e".
  const std::string code = "C-" + id.substr(0, 8);
  // One timestamp serves created_at, updated_at and the audit row, so the three match exactly.
  const std::string now = core::rfc3339(core::now_utc());
  const std::string device = TRY(device_id(transaction));
  TRY(db(transaction->execute(
      "INSERT INTO customers(id,customer_code,name,phone,alternate_phone,address,customer_type,notes,"
      "created_at,updated_at,origin_device_id) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      id, code, customer.name, customer.phone, customer.alternate_phone, customer.address,
      customer.customer_type, customer.notes, now, now, device)));
  TRY(staff::audit_details(transaction, actor.id, "customer_created", "customer", id, fields_json(customer),
                           now));

  // Read back before the commit to fill the computed columns. These need not be zero for a new
  // customer: live orders without a customer id that carry this phone count at once.
  std::optional<CustomerRow> row = TRY(customer_in(transaction.connection(), id));
  if (!row) return fail("The customer could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

Result<CustomerRow> update_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                                    std::string_view customer_id, const CustomerFields& input) {
  TRY(session.actor());
  const ValidCustomer customer = TRY(validate_customer(input));

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor actor = TRY(require_active_in_tx(transaction, session));
  // The row as it was is needed three times: for the identity comparison, for the discount rule
  // check and as the "old" half of the audit.
  const std::optional<CustomerRow> before = TRY(customer_in(transaction.connection(), customer_id));
  if (!before) return fail("Customer not found.");

  // Identity means the phone and the name key, not the exact spelling: "ann  marie" with the same
  // number is still "Ann Marie". An unchanged identity skips both checks below, so a customer who
  // already has a twin can still have an address or note edited.
  const bool same_identity = stored_phone_key(before->phone) == customer.phone &&
                             core::name_key(before->name) == core::name_key(customer.name);
  if (!same_identity) {
    if (actor.role != staff::kRoleAdmin && before->has_discount_rule) {
      return fail("Only an administrator can change the name or phone of a customer who has a discount.");
    }
    TRY(ensure_unique_customer(transaction, customer, std::string(customer_id)));
  }

  const std::string now = core::rfc3339(core::now_utc());
  // Every editable field is overwritten, so an optional field left out of the input becomes NULL.
  // The customer code and creation time stay as they were.
  TRY(db(transaction->execute(
      "UPDATE customers SET name=?,phone=?,alternate_phone=?,address=?,customer_type=?,notes=?,updated_at=?,"
      "version=version+1 WHERE id=?",
      customer.name, customer.phone, customer.alternate_phone, customer.address, customer.customer_type,
      customer.notes, now, customer_id)));
  json::SortedJson details = json::SortedJson::object();
  details["new"] = fields_json(customer);
  details["old"] = fields_json(*before);
  TRY(staff::audit_details(transaction, actor.id, "customer_updated", "customer", customer_id, details, now));

  std::optional<CustomerRow> row = TRY(customer_in(transaction.connection(), customer_id));
  if (!row) return fail("The customer could not be read back.");
  TRY(db(transaction.commit()));
  return std::move(*row);
}

Result<void> delete_customer(const storage::DatabaseState& state, const staff::CounterSession& session,
                             std::string_view customer_id, std::string_view reason) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // Comes before the reason and the id are looked at, so a caller without the right learns nothing
  // about either.
  const staff::SessionActor actor =
      TRY(staff::require_admin_in_tx(transaction, session, "delete a customer"));
  const std::string trimmed_reason = TRY(valid_reason(reason));
  const std::optional<CustomerRow> customer = TRY(customer_in(transaction.connection(), customer_id));
  if (!customer) return fail("Customer not found.");

  // Orders are counted by id and by both forms of the phone, in every state, trashed ones included.
  const std::string phone_key = stored_phone_key(customer->phone);
  std::int64_t orders = 0;
  {
    // An order under another customer's id still blocks the delete when it carries this phone,
    // which is wider than the live-order condition of the select.
    storage::Statement count = TRY(
        db(transaction->query("SELECT COUNT(*) FROM orders WHERE customer_id=?1 OR customer_phone IN (?2,?3)",
                              customer_id, customer->phone, phone_key)));
    // COUNT yields one row even when nothing matches, so a missing row is reported as a database
    // error and not taken as zero orders.
    if (!TRY(db(count.step()))) return fail(core::db_err("the order count returned no row"));
    orders = count.integer_at(0);
  }
  if (orders > 0) {
    return fail(
        fmt::format("This customer has {} order(s) and cannot be deleted. Orders are never deleted; cancel "
                    "an order from the "
                    "Orders screen instead.",
                    orders));
  }

  // Stays null when the customer has no rule, and the audit then records that null.
  json::SortedJson rule = nullptr;
  {
    // Read before the customer is deleted, because the rule does not outlive its customer.
    // Inactive rules are recorded too.
    storage::Statement statement = TRY(db(transaction->query(
        "SELECT id,scope,percent_bp,label,active FROM counter_discounts WHERE customer_id=?", customer_id)));
    if (TRY(db(statement.step()))) {
      auto read = [&]() -> Result<json::SortedJson> {
        json::SortedJson out = json::SortedJson::object();
        out["active"] = TRY(statement.integer("active")) == 1;
        out["id"] = TRY(statement.text("id"));
        out["label"] = TRY(statement.text("label"));
        out["percentBp"] = TRY(statement.integer("percent_bp"));
        out["scope"] = TRY(statement.text("scope"));
        return out;
      };
      rule = TRY(db(read()));
    }
  }

  TRY(db(transaction->execute("DELETE FROM customers WHERE id=?", customer_id)));
  const std::string now = core::rfc3339(core::now_utc());
  json::SortedJson details = json::SortedJson::object();
  // The whole read model goes in, computed columns included, not just the six fields that create
  // and update record.
  details["customer"] = json::SortedJson(json::encode(*customer));
  details["discountRule"] = std::move(rule);
  details["reason"] = trimmed_reason;
  TRY(staff::audit_details(transaction, actor.id, "customer_deleted", "customer", customer_id, details, now));
  TRY(db(transaction.commit()));
  return {};
}

}  // namespace wexlo::office
