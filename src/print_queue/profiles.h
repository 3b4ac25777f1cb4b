// The shop's printer profile: which installed destination prints bills and which prints tags, one row per
// role in `printer_profiles`; and the installed printers as the print system lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "printing/linux_adapter.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::print_queue {

struct ProfilesInput {
  std::string bill_printer_id;
  std::string tag_printer_id;
  friend bool operator==(const ProfilesInput&, const ProfilesInput&) = default;
};

inline json::Record<ProfilesInput> json_record(json::Tag<ProfilesInput>) {
  using R = ProfilesInput;
  return json::Record<R>("ProfilesInput")
      .field("billPrinterId", &R::bill_printer_id)
      .field("tagPrinterId", &R::tag_printer_id);
}

// Both choices, or nullopt while either role has no row or an empty printer id. Any signed-in user.
Result<std::optional<ProfilesInput>> get_profiles(const storage::DatabaseState& state,
                                                  const staff::CounterSession& session);

// An administrator saves both choices. Each must be a listed, available printer, and they must differ. The
// listing runs before any database work; `clients` is for tests.
Result<void> set_profiles(const storage::DatabaseState& state, const staff::CounterSession& session,
                          const ProfilesInput& profiles,
                          const printing::linux_adapter::CupsClients& clients = {});

// The installed printers, as the print system lists them. Any signed-in user; no database.
Result<std::vector<printing::PrinterInfo>> enumerate_printers(
    const staff::CounterSession& session, const printing::linux_adapter::CupsClients& clients = {});

}  // namespace wexlo::print_queue
