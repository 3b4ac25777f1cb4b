// Discount rules: the lookup that pricing uses, and the two administrator commands.
#include "catalogue/discount_rules.h"

#include "catalogue/customer_lookup.h"
#include "catalogue/db_steps.h"
#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::catalogue {
namespace {

// The first row's `percent_bp` of a rule query, if any.
template <class... Params>
Result<std::optional<std::int64_t>> first_percent(storage::Connection& connection, std::string_view sql,
                                                  const Params&... params) {
  // The lambda lets TRY hand back the raw error of any of the three steps, so that db_err is
  // applied in one place below.
  auto read = [&]() -> Result<std::optional<std::int64_t>> {
    storage::Statement statement = TRY(connection.query(sql, params...));
    // No row gives an empty optional, which resolve_discount must be able to tell from a rule of
    // 0.
    if (!TRY(statement.step())) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(statement.integer("percent_bp")));
  };
  auto found = read();
  if (!found) return fail(core::db_err(found.error()));
  return *found;
}

}  // namespace

// The customer is resolved first, and a failure there, such as a phone that does not normalise,
// ends the call even when only the shop-wide rule would have applied.
Result<std::int64_t> resolve_discount(storage::Connection& connection, const CustomerInput& customer) {
  const std::optional<std::string> customer_id = TRY(resolve_customer_id(connection, customer));
  if (customer_id) {
    const auto own = TRY(first_percent(
        connection,
        "SELECT percent_bp FROM counter_discounts WHERE scope='customer' AND customer_id=? AND active=1",
        *customer_id));
    // Tests for presence, not for a value above 0: with a customer rule of 0 and a shop rule of
    // 1000 the answer is 0. A customer rule that is switched off gives no row, so the shop rule is
    // tried.
    if (own) return *own;
  }
  const auto shop_wide = TRY(
      first_percent(connection, "SELECT percent_bp FROM counter_discounts WHERE scope='all' AND active=1"));
  return shop_wide.value_or(0);
}

// Checks the role and the input before touching the database, then does the rest in one write
// transaction: role again, customer, existing rule, write, audit row, commit. The checks of the
// input and of the customer all come before the first write.
Result<void> set_discount(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const std::optional<std::string>& customer_id, std::int64_t percent_bp, bool active,
                          const std::string& label) {
  constexpr std::string_view kAction = "change discounts";
  TRY(staff::require_admin(session, kAction));
  // Basis points: 2500 is 25% and 10000 is 100%, so both ends of the range are allowed.
  if (percent_bp < 0 || percent_bp > 10'000) return fail("A discount must be between 0% and 100%.");
  // Trimmed before it is measured, so outer spaces neither count nor get stored. The limit is in
  // characters, not bytes: five Devanagari characters and 55 letters make 60 and pass, although
  // they take 70 bytes in UTF-8.
  const std::string trimmed_label(core::trim(label));
  if (core::char_count(trimmed_label) > 60) return fail("Keep the discount label to 60 characters or fewer.");
  // Trimming serves only this test for blankness. The id is used below as sent, so " c1" does not
  // match "c1".
  if (customer_id && core::trim(*customer_id).empty()) return fail("Choose a customer.");
  const std::string scope = customer_id ? "customer" : "all";
  // Taken once, so the rule's timestamps and the audit row carry the same time.
  const std::string now = core::rfc3339(core::now_utc());

  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The role is checked again now that the write transaction is open, and the actor this gives is
  // the one recorded in updated_by and in the audit row.
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kAction));

  if (customer_id) {
    storage::Statement count =
        TRY(db(transaction->query("SELECT COUNT(*) FROM customers WHERE id=?", *customer_id)));
    if (!TRY(db(count.step())) || TRY(db(count.integer("COUNT(*)"))) == 0) {
      return fail("That customer no longer exists.");
    }
  }
  // Looked up whatever its active value, so a rule that was switched off is updated and no second
  // one is inserted. The braces end the query statement before the writes start.
  std::optional<std::string> rule_id;
  {
    storage::Statement found =
        customer_id
            ? TRY(db(transaction->query(
                  "SELECT id FROM counter_discounts WHERE scope='customer' AND customer_id=?", *customer_id)))
            : TRY(db(transaction->query("SELECT id FROM counter_discounts WHERE scope='all'")));
    if (TRY(db(found.step()))) rule_id = TRY(db(found.text("id")));
  }
  // The old values stay null when a rule is created and are filled in below when one is updated,
  // so the audit row tells the two cases apart.
  json::SortedJson details = {
      {"customerId", customer_id ? json::SortedJson(*customer_id) : json::SortedJson()},
      {"label", trimmed_label},
      {"newActive", active},
      {"newPercentBp", percent_bp},
      {"oldActive", nullptr},
      {"oldPercentBp", nullptr},
      {"scope", scope}};
  const std::int64_t active_value = active ? 1 : 0;
  if (rule_id) {
    // Must be read before the UPDATE, or the audit row would give the new values as the old ones.
    storage::Statement old =
        TRY(db(transaction->query("SELECT percent_bp,active FROM counter_discounts WHERE id=?", *rule_id)));
    if (TRY(db(old.step()))) {
      details["oldPercentBp"] = TRY(db(old.integer("percent_bp")));
      details["oldActive"] = TRY(db(old.integer("active"))) == 1;
    }
    TRY(db(transaction->execute(
        "UPDATE counter_discounts SET percent_bp=?,label=?,active=?,updated_at=?,updated_by=? WHERE id=?",
        percent_bp, trimmed_label, active_value, now, actor.id, *rule_id)));
  } else {
    rule_id = TRY(core::uuid_v4());
    TRY(db(transaction->execute(
        "INSERT INTO counter_discounts(id,scope,customer_id,percent_bp,label,active,created_at,updated_at,"
        "updated_by) VALUES(?,?,?,?,?,?,?,?,?)",
        *rule_id, scope, customer_id, percent_bp, trimmed_label, active_value, now, now, actor.id)));
  }
  // Written in the same transaction as the rule, so that both are committed together.
  TRY(staff::audit_details(transaction, actor.id, "discount_changed", "discount", *rule_id, details, now));
  // Success is reported only after the commit itself has succeeded.
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

Result<std::vector<DiscountRule>> list_discounts(const storage::DatabaseState& state,
                                                 const staff::CounterSession& session) {
  TRY(staff::require_admin(session, "view discounts"));
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  auto read = [&]() -> Result<std::vector<DiscountRule>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    // The LEFT JOIN keeps the shop-wide rule, which has no customer to join. As text 'all' sorts
    // before 'customer', and that puts it first. One statement reads everything, so no explicit
    // transaction is opened as it is for the catalogue's three lists.
    storage::Statement rows = TRY(lease->query(
        "SELECT d.id,d.scope,d.customer_id,c.name AS customer_name,c.phone AS customer_phone,d.percent_bp,"
        "d.label,d.active FROM counter_discounts d LEFT JOIN customers c ON c.id=d.customer_id ORDER BY "
        "d.scope,c.name"));
    std::vector<DiscountRule> rules;
    while (TRY(rows.step())) {
      DiscountRule rule;
      rule.id = TRY(rows.text("id"));
      rule.scope = TRY(rows.text("scope"));
      // Null for the shop-wide rule, hence the optional reads for the three customer columns.
      rule.customer_id = TRY(rows.optional_text("customer_id"));
      rule.customer_name = TRY(rows.optional_text("customer_name"));
      rule.customer_phone = TRY(rows.optional_text("customer_phone"));
      rule.percent_bp = TRY(rows.integer("percent_bp"));
      rule.label = TRY(rows.text("label"));
      rule.active = TRY(rows.integer("active")) == 1;
      rules.push_back(std::move(rule));
    }
    return rules;
  };
  auto rules = read();
  if (!rules) return fail(core::db_err(rules.error()));
  return std::move(*rules);
}

}  // namespace wexlo::catalogue
