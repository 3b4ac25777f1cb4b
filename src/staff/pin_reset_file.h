// The administrator PIN reset file `reset-admin-pin.txt`, read and deleted at start-up.
#pragma once

#include <optional>
#include <string>

#include "storage/database_state.h"

namespace wexlo::staff {

inline constexpr const char* kPinResetFileName = "reset-admin-pin.txt";

// Applies a pending reset file in the database folder; returns the outcome message for the start-up warning, or
// nothing when there is no file.
std::optional<std::string> apply_admin_pin_reset_file(const storage::DatabaseState& state);

}  // namespace wexlo::staff
