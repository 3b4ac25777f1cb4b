// The two shop settings commands.
#include "shop_settings/settings_commands.h"

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::shop_settings {

// Reads and saves the shop settings as key and text pairs in app_settings. Reading needs a session
// with an actor and uses a pooled reader connection. Saving does the admin check, the read of old
// values, the writes and the audit entry in one transaction, so they take effect together at the
// commit.
Result<ShopSettings> get_shop_settings(const storage::DatabaseState& state,
                                       const staff::CounterSession& session) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  auto lease = pool->acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  return ShopSettings::from_pairs(TRY(read_pairs(lease->connection())));
}

Result<ShopSettings> save_shop_settings(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, const ShopSettings& settings) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  const staff::SessionActor actor =
      TRY(staff::require_admin_in_tx(transaction, session, "change the shop settings"));
  const ShopSettings cleaned = TRY(validate(settings));
  const ShopSettings current = ShopSettings::from_pairs(TRY(read_pairs(transaction.connection())));
  const std::string now = core::rfc3339(core::now_utc());

  const std::vector<Pair> before = current.entries();
  const std::vector<Pair> after = cleaned.entries();
  json::SortedJson changes = json::SortedJson::object();
  // Old and new values are matched by index, so entries() must list the same keys in the same
  // order for both.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto& [key, text] = after[i];
    // An unchanged setting keeps its updated_at and stays out of the audit entry.
    if (text == before[i].second) continue;
    auto written = transaction->execute(
        "INSERT INTO app_settings(key,value,updated_at) VALUES(?,?,?) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value,updated_at=excluded.updated_at",
        key, text, now);
    if (!written) return fail(core::db_err(written.error()));
    changes[key] = json::SortedJson{{"new", text}, {"old", before[i].second}};
  }
  // Saving identical settings writes no audit entry but still commits and returns the validated
  // settings.
  if (!changes.empty()) {
    TRY(staff::audit_details(transaction, actor.id, "shop_settings_changed", "shop_settings", "shop",
                             json::SortedJson{{"changes", changes}}, now));
  }
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return cleaned;
}

}  // namespace wexlo::shop_settings
