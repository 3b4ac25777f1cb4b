// The rate card batch editor.
#include "catalogue/rate_card.h"

#include <fmt/format.h>

#include <map>

#include "catalogue/db_steps.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::catalogue {
namespace {

// Inclusive upper bound in minor units, 100 to the rupee: 1,000,000 is ₹10,000 and passes,
// 1,000,001 is refused.
constexpr std::int64_t kMaxRateMinor = 1'000'000;

enum class Kind { kGarment, kService };

// What differs between the two kinds of row.
struct KindInfo {
  // Used in refusal messages and as the audit entity type, so changing it also changes what the
  // audit rows say.
  std::string_view word;
  std::size_t name_limit;
  // The table and column names are formatted straight into SQL, since identifiers cannot be bound;
  // keep them constants.
  std::string_view table;
  std::string_view name_column;
  std::string_view not_found;
};

const KindInfo& info(Kind kind) {
  static const KindInfo garment{"garment", 40, "garments", "name_en", "The garment was not found."};
  static const KindInfo service{"service", 30, "service_methods", "name", "The service was not found."};
  return kind == Kind::kGarment ? garment : service;
}

// One batch, applied inside its open transaction.
class Batch {
 public:
  // Keeps a reference, so the transaction must outlive the batch. It neither commits nor rolls
  // back: a failure goes up to save_rate_card, which then leaves without committing. One time text
  // stamps the whole batch.
  Batch(storage::PooledTransaction& transaction, std::string actor, std::string now)
      : tx_(transaction), actor_(std::move(actor)), now_(std::move(now)) {}

  // Removal wins: a name or picture sent with it is ignored. An edit that asks for nothing
  // succeeds without looking the id up.
  Result<void> edit(Kind kind, const RateCardRowEdit& edit) {
    if (edit.removed) return remove(kind, edit.id);
    if (edit.name) TRY(rename(kind, edit.id, *edit.name));
    if (kind == Kind::kGarment && edit.picture) TRY(set_picture(edit.id, *edit.picture));
    return {};
  }

  // A name in use is refused, a removed service of that name is switched back on under its old id,
  // and otherwise a new one is made.
  Result<void> add_service(const RateCardNewRow& row) {
    const std::string name = TRY(clean_name(row.name, "service", 30));
    std::string id;
    const auto found = TRY(find_by_name(Kind::kService, name));
    if (found && found->second == 1) return fail(fmt::format("A service called {} already exists.", name));
    if (found) {
      id = found->first;
      TRY(db(tx_->execute("UPDATE service_methods SET active=1 WHERE id=?", id)));
    } else {
      const core::Uuid uuid = TRY(core::new_uuid());
      // One uuid serves both the id and the service_key, so the two differ only in their prefix.
      id = "svc-custom-" + uuid.simple();
      // Sorts after the highest existing order, removed rows included; COALESCE makes the first
      // row of an empty table 1.
      TRY(db(tx_->execute(
          "INSERT INTO service_methods(id,service_key,name,active,sort_order) VALUES(?,?,?,1,(SELECT "
          "COALESCE(MAX(sort_order),0)+1 FROM service_methods))",
          id, "custom_" + uuid.simple(), name)));
      // The services table holds a second row with the same id and name; rename keeps the two
      // names equal.
      TRY(db(tx_->execute(
          "INSERT INTO services(id,name,category,price_per_piece,price_per_kg,created_at,updated_at,"
          "origin_device_id) VALUES(?,?,'laundry',NULL,NULL,?,?,'counter')",
          id, name, now_, now_)));
      // Gives every garment, removed ones too, an unpriced cell at version 1. set_rate updates
      // cells and does not insert them, so without this the new service could not be priced.
      TRY(db(tx_->execute(
          "INSERT INTO garment_service_rates(garment_id,service_id,price_minor,configured,available,version,"
          "updated_at,updated_by) SELECT id,?,NULL,0,0,1,?,? FROM garments",
          id, now_, actor_)));
    }
    TRY(audit("service_added", "service", id, {{"name", name}}));
    // Lets set_rate find the row by its ref. Both kinds share the map, so a ref used twice points
    // to the later row.
    refs_[row.ref] = id;
    return {};
  }

  // Follows add_service: refuse an active name, bring back a removed one, or insert a new row with
  // its cells.
  Result<void> add_garment(const RateCardNewRow& row) {
    const std::string name = TRY(clean_name(row.name, "garment", 40));
    std::string id;
    const auto found = TRY(find_by_name(Kind::kGarment, name));
    if (found && found->second == 1) return fail(fmt::format("A garment called {} already exists.", name));
    if (found) {
      id = found->first;
      TRY(db(tx_->execute("UPDATE garments SET active=1 WHERE id=?", id)));
      // A garment brought back keeps its old picture unless the batch names another.
      if (row.picture) {
        const std::string key = TRY(picture_for(*row.picture, id));
        TRY(db(tx_->execute("UPDATE garments SET image_key=? WHERE id=?", key, id)));
      }
    } else {
      id = "g-custom-" + TRY(core::uuid_v4());
      const std::string key =
          TRY(picture_for(row.picture ? std::optional<std::string_view>(*row.picture) : std::nullopt, id));
      TRY(db(tx_->execute(
          "INSERT INTO "
          "garments(id,garment_key,name_en,name_mr,category,image_key,billing_unit,active,sort_order) "
          "VALUES(?,?,?,'','custom',?,'piece',1,(SELECT COALESCE(MAX(sort_order),0)+1 FROM garments))",
          id, id, name, key)));
      // Services are added first, so this also makes the cell between a new garment and a new
      // service of the same batch.
      TRY(db(tx_->execute(
          "INSERT INTO garment_service_rates(garment_id,service_id,price_minor,configured,available,version,"
          "updated_at,updated_by) SELECT ?,id,NULL,0,0,1,?,? FROM service_methods",
          id, now_, actor_)));
    }
    TRY(audit(
        "garment_added", "garment", id,
        {{"name", name}, {"picture", row.picture ? json::SortedJson(*row.picture) : json::SortedJson()}}));
    refs_[row.ref] = id;
    return {};
  }

  // No price means not offered, while 0 is a real price and the cell stays on offer.
  Result<void> set_rate(const RateCardPrice& price) {
    const std::string garment_id = resolve(price.garment_id);
    const std::string service_id = resolve(price.service_id);
    if (price.price_minor && *price.price_minor < 0) return fail("Rates cannot be negative.");
    if (price.price_minor && *price.price_minor > kMaxRateMinor) {
      return fail("A rate cannot be more than ₹10,000. Check the amount.");
    }
    // The joins check the garment, the service and their cell at once. There is no filter on
    // active, so removed rows can still be priced.
    storage::Statement cell = TRY(db(tx_->query(
        "SELECT r.price_minor,r.available,r.version,g.garment_key,s.service_key FROM garment_service_rates r "
        "JOIN garments g ON g.id=r.garment_id JOIN service_methods s ON s.id=r.service_id WHERE "
        "r.garment_id=? "
        "AND r.service_id=?",
        garment_id, service_id)));
    if (!TRY(db(cell.step()))) return fail("Garment or service not found.");
    // The old values are read before the update because the audit row reports them.
    const std::optional<std::int64_t> old_price = TRY(db(cell.optional_integer("price_minor")));
    const std::int64_t old_available = TRY(db(cell.integer("available")));
    const std::int64_t old_version = TRY(db(cell.integer("version")));
    const std::string garment_key = TRY(db(cell.text("garment_key")));
    const std::string service_key = TRY(db(cell.text("service_key")));
    // Applies when a price is given, 0 included; clearing a shoes ironing cell is still allowed.
    if (price.price_minor && garment_key == "shoes" &&
        (service_key == "iron" || service_key == "wash_iron")) {
      return fail("Ironing services are unavailable for shoes.");
    }
    const std::int64_t offered = price.price_minor ? 1 : 0;
    // The version rises by one even when the price stays the same.
    TRY(
        db(tx_->execute("UPDATE garment_service_rates SET "
                        "price_minor=?,configured=?,available=?,version=version+1,updated_at=?,"
                        "updated_by=? WHERE garment_id=? AND service_id=?",
                        price.price_minor, offered, offered, now_, actor_, garment_id, service_id)));
    const auto price_json = [](const std::optional<std::int64_t>& p) {
      return p ? json::SortedJson(*p) : json::SortedJson();
    };
    return audit("rate_changed", "rate", garment_id + "|" + service_id,
                 {{"newAvailable", price.price_minor.has_value()},
                  {"newPriceMinor", price_json(price.price_minor)},
                  {"oldAvailable", old_available == 1},
                  {"oldPriceMinor", price_json(old_price)},
                  {"oldVersion", old_version}});
  }

  // Must run after the removals and additions: a batch may remove every service if it also adds
  // one, since the count is then 1.
  Result<void> keep_something_to_sell() {
    if (TRY(count("SELECT COUNT(*) FROM service_methods WHERE active=1")) == 0) {
      return fail("Keep at least one service.");
    }
    if (TRY(count("SELECT COUNT(*) FROM garments WHERE active=1")) == 0)
      return fail("Keep at least one garment.");
    return {};
  }

 private:
  // An error means the query failed; an empty optional means there is no such row.
  Result<std::optional<std::string>> current_name(Kind kind, const std::string& id) {
    storage::Statement row = TRY(db(tx_->query(
        fmt::format("SELECT {} AS name FROM {} WHERE id=?", info(kind).name_column, info(kind).table), id)));
    if (!TRY(db(row.step()))) return std::optional<std::string>();
    return std::optional<std::string>(TRY(db(row.text("name"))));
  }

  // The name is read first, both to refuse an unknown id and for the audit. The rate cells are not
  // touched, so the prices are there if the row comes back.
  Result<void> remove(Kind kind, const std::string& id) {
    const std::optional<std::string> name = TRY(current_name(kind, id));
    if (!name) return fail(std::string(info(kind).not_found));
    TRY(db(tx_->execute(fmt::format("UPDATE {} SET active=0 WHERE id=?", info(kind).table), id)));
    return audit(kind == Kind::kGarment ? "garment_removed" : "service_removed", info(kind).word, id,
                 {{"name", *name}});
  }

  Result<void> rename(Kind kind, const std::string& id, std::string_view requested) {
    const KindInfo& k = info(kind);
    const std::string name = TRY(clean_name(requested, k.word, k.name_limit));
    const std::optional<std::string> current = TRY(current_name(kind, id));
    if (!current) return fail(std::string(k.not_found));
    // Compared exactly after cleaning, so extra spaces change nothing and leave no audit row, but
    // a change of case is a rename.
    if (*current == name) return {};
    // The row itself is left out, so it may change its own case. Removed rows count as clashes.
    const std::int64_t clashes = TRY(count(
        fmt::format("SELECT COUNT(*) FROM {} WHERE id<>?1 AND LOWER({})=LOWER(?2)", k.table, k.name_column),
        id, name));
    if (clashes > 0) return fail(fmt::format("A {} called {} already exists.", k.word, name));
    if (kind == Kind::kGarment) {
      // The name_mr text went with the old name, so it is blanked along with it.
      TRY(db(tx_->execute("UPDATE garments SET name_en=?,name_mr='' WHERE id=?", name, id)));
    } else {
      TRY(db(tx_->execute("UPDATE service_methods SET name=? WHERE id=?", name, id)));
      TRY(db(tx_->execute("UPDATE services SET name=? WHERE id=?", name, id)));
    }
    return audit(kind == Kind::kGarment ? "garment_renamed" : "service_renamed", k.word, id,
                 {{"newName", name}, {"oldName", *current}});
  }

  Result<void> set_picture(const std::string& id, const std::string& picture) {
    const std::string key = TRY(picture_for(picture, id));
    TRY(db(tx_->execute("UPDATE garments SET image_key=? WHERE id=?", key, id)));
    // An unknown id shows up as zero changed rows; check this before running another statement on
    // the transaction.
    if (tx_->changes() != 1) return fail("The garment was not found.");
    return audit("garment_picture_changed", "garment", id, {{"picture", picture}});
  }

  // The first row of either kind whose name matches, removed rows included: (id, active).
  Result<std::optional<std::pair<std::string, std::int64_t>>> find_by_name(Kind kind,
                                                                           const std::string& name) {
    using Found = std::optional<std::pair<std::string, std::int64_t>>;
    storage::Statement row =
        TRY(db(tx_->query(fmt::format("SELECT id,active FROM {} WHERE LOWER({})=LOWER(?)", info(kind).table,
                                      info(kind).name_column),
                          name)));
    if (!TRY(db(row.step()))) return Found();
    return Found(std::pair(TRY(db(row.text("id"))), TRY(db(row.integer("active")))));
  }

  template <class... Params>
  Result<std::int64_t> count(std::string_view sql, const Params&... params) {
    storage::Statement row = TRY(db(tx_->query(sql, params...)));
    // COUNT gives exactly one row, so only an error from the step matters.
    TRY(db(row.step()));
    return row.integer_at(0);
  }

  // An unknown ref passes through as if it were an id, and set_rate then reports it as not found.
  std::string resolve(const std::string& id_or_ref) const {
    const auto found = refs_.find(id_or_ref);
    return found == refs_.end() ? id_or_ref : found->second;
  }

  // Written through the same transaction, so the audit rows vanish with the changes if the batch
  // fails.
  Result<void> audit(std::string_view action, std::string_view entity_type, const std::string& entity_id,
                     json::SortedJson details) {
    return staff::audit_details(tx_, actor_, action, entity_type, entity_id, details, now_);
  }

  storage::PooledTransaction& tx_;
  const std::string actor_;
  const std::string now_;
  std::map<std::string, std::string> refs_;
};

}  // namespace

// "  Steam   press " becomes "Steam press"; a name of blanks alone ends up empty and is refused.
Result<std::string> clean_name(std::string_view name, std::string_view kind, std::size_t limit) {
  std::string cleaned;
  for (std::string_view word : core::split_white_space(name)) {
    if (!cleaned.empty()) cleaned.push_back(' ');
    cleaned.append(word);
  }
  // Counts characters, not bytes: 30 Devanagari letters take 90 bytes in UTF-8 and still fit a
  // limit of 30.
  const std::size_t length = core::char_count(cleaned);
  if (length < 1 || length > limit)
    return fail(fmt::format("Give the {} a name of 1 to {} characters.", kind, limit));
  return cleaned;
}

Result<Catalogue> save_rate_card(const storage::DatabaseState& state, const staff::CounterSession& session,
                                 const RateCardChanges& changes) {
  constexpr std::string_view kAction = "change the rate card";
  TRY(staff::require_admin(session, kAction));
  // Counted before the write opens. Exactly 2000 entries pass, and an edit with both a name and a
  // picture counts once.
  const std::size_t entries = changes.garments.size() + changes.services.size() +
                              changes.new_garments.size() + changes.new_services.size() +
                              changes.prices.size();
  if (entries > kMaxRateCardEntries) return fail("Too many changes at once. Save in parts.");

  {
    storage::PooledTransaction transaction = TRY(state.begin_counter_write());
    // The check is repeated inside the transaction, and the actor it returns is the one stamped on
    // the rows.
    const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kAction));
    Batch batch(transaction, actor.id, core::rfc3339(core::now_utc()));
    // The order matters: edits come before additions, so a name removed or given up here can be
    // added again, and prices come last, when the refs are known.
    for (const RateCardRowEdit& edit : changes.services) TRY(batch.edit(Kind::kService, edit));
    for (const RateCardRowEdit& edit : changes.garments) TRY(batch.edit(Kind::kGarment, edit));
    for (const RateCardNewRow& row : changes.new_services) TRY(batch.add_service(row));
    for (const RateCardNewRow& row : changes.new_garments) TRY(batch.add_garment(row));
    for (const RateCardPrice& price : changes.prices) TRY(batch.set_rate(price));
    TRY(batch.keep_something_to_sell());
    if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  }
  // Read after the inner scope has closed the write transaction, so the answer shows the committed
  // rows.
  return catalogue(state, session);
}

}  // namespace wexlo::catalogue
