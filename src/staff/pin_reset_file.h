// The administrator PIN reset file `reset-admin-pin.txt`: whoever can write to the database folder can give
// the first administrator a new PIN by saving it there; start-up reads and deletes the file and applies it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/database_state.h"

namespace wexlo::staff {

inline constexpr const char* kPinResetFileName = "reset-admin-pin.txt";

// Applies a reset file in the database folder. Nothing when there is no file; otherwise exactly one sentence
// for the start-up warning, success included. The PIN never appears in a sentence or in the audit trail.
std::optional<std::string> apply_admin_pin_reset_file(const storage::DatabaseState& state);

// The text of a plain text file: UTF-8 with or without its byte order mark, or UTF-16 with one (FF FE
// little-, FE FF big-endian). The error is lower case without a final full stop, for the caller's sentence:
// "the text file is cut off" (an odd number of UTF-16 bytes) or "the text file is not valid text".
Result<std::string> decode_text_file(std::string_view bytes);

}  // namespace wexlo::staff
