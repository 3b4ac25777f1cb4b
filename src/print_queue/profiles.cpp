// Printer profiles and the printer list.
#include "print_queue/profiles.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/time.h"
#include "staff/audit.h"

namespace wexlo::print_queue {
namespace {

// Both administrator checks in `set_profiles` take this phrase, which completes the refusal
// "Administrator access is required to configure printers."
constexpr std::string_view kConfigurePrinters = "configure printers";

// Rows of any other kind are ignored. The strings start empty, so a missing row and a stored empty
// id end the same way, as nullopt.
Result<std::optional<ProfilesInput>> read_profiles(storage::Connection& connection) {
  std::string bill;
  std::string tags;
  storage::Statement statement = TRY(connection.query("SELECT kind,printer_id FROM printer_profiles"));
  while (TRY(statement.step())) {
    std::string kind = TRY(statement.text("kind"));
    std::string printer = TRY(statement.text("printer_id"));
    if (kind == "bill") {
      bill = std::move(printer);
    } else if (kind == "tags") {
      tags = std::move(printer);
    }
  }
  if (bill.empty() || tags.empty()) return std::optional<ProfilesInput>();
  return std::optional<ProfilesInput>(ProfilesInput{std::move(bill), std::move(tags)});
}

// The id must match exactly, including case, and a printer that is listed but not available does
// not count.
bool available(const std::vector<printing::PrinterInfo>& printers, const std::string& id) {
  return std::ranges::any_of(printers,
                             [&](const printing::PrinterInfo& p) { return p.id == id && p.is_available; });
}

}  // namespace

Result<std::optional<ProfilesInput>> get_profiles(const storage::DatabaseState& state,
                                                  const staff::CounterSession& session) {
  TRY(session.actor());
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.reader_pool());
  // The lease must outlive the read, which uses its connection.
  auto lease = pool->acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  auto profiles = read_profiles(lease->connection());
  if (!profiles) return fail(core::db_err(profiles.error()));
  return profiles;
}

Result<void> set_profiles(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const ProfilesInput& profiles,
                          const printing::linux_adapter::CupsClients& clients) {
  TRY(staff::require_admin(session, kConfigurePrinters));
  // This comes before the listing, so an equal pair is refused without asking the print system;
  // two empty ids are caught here too.
  if (profiles.bill_printer_id == profiles.tag_printer_id) {
    return fail("Choose different printers for bills and for tags.");
  }
  auto printers = printing::linux_adapter::list(clients);
  if (!printers) return fail(printers.error().display());
  // The bill printer is checked first, so it is the one named when both are unavailable. A single
  // empty id matches no printer and leaves the message with nothing after the colon.
  for (const std::string* id : {&profiles.bill_printer_id, &profiles.tag_printer_id}) {
    if (!available(*printers, *id)) return fail(fmt::format("Selected printer is not available: {}", *id));
  }

  // One time serves both profile rows and the audit entry, so they can be matched later.
  const std::string time = core::rfc3339(core::now_utc());
  // The write transaction opens only now, so a slow print system does not keep it open.
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The account may have been deactivated while the printers were listed; the account this check answers is
  // the one recorded as having saved the profile.
  const staff::SessionActor actor = TRY(staff::require_admin_in_tx(transaction, session, kConfigurePrinters));
  for (const auto& [kind, printer] :
       {std::pair<std::string_view, const std::string*>{"bill", &profiles.bill_printer_id},
        {"tags", &profiles.tag_printer_id}}) {
    // The conflict clause rewrites the row of a role in place, so a repeated save does not add
    // rows. A failure on either role returns before the commit.
    if (auto done = transaction->execute(
            "INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES(?,?,?,?) "
            "ON CONFLICT(kind) DO UPDATE SET printer_id=excluded.printer_id,updated_at=excluded.updated_at,"
            "updated_by=excluded.updated_by",
            kind, *printer, time, actor.id);
        !done) {
      return fail(core::db_err(done.error()));
    }
  }
  // The audit entry shares the transaction, so it is committed together with the new choices or
  // not at all.
  TRY(staff::audit(transaction, actor.id, "printer_profiles_updated", "printer", "profiles", time));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

Result<std::vector<printing::PrinterInfo>> enumerate_printers(
    const staff::CounterSession& session, const printing::linux_adapter::CupsClients& clients) {
  // Being signed in is enough here; no role is checked.
  TRY(session.actor());
  auto printers = printing::linux_adapter::list(clients);
  if (!printers) return fail(printers.error().display());
  return std::move(*printers);
}

}  // namespace wexlo::print_queue
