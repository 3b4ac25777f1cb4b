// The text rules that every input shares: a required or optional free text limited by characters and free of
// control characters, and the reason that deletes and adjustments must give. The back office, pricing and
// order entry all use them, so they sit below every subsystem.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::core {

// The text trimmed of Unicode white space at both ends. Refused, in this order, with "{label} is required."
// when nothing is left, "{label} must be {max} characters or fewer." when it has more than `max` characters
// (Unicode scalar values), and "{label} contains characters that are not allowed." when it holds a control
// character other than the line feed (U+0000-U+0009, U+000B-U+001F, U+007F-U+009F). Inner white space is
// kept.
Result<std::string> required_text(std::string_view text, std::string_view label, std::size_t max);

// Nothing for an absent, null or blank text; otherwise required_text with the same label and maximum.
Result<std::optional<std::string>> optional_text(const std::optional<std::string>& text,
                                                 std::string_view label, std::size_t max);

// The reason an office delete or a stock adjustment must give: trimmed, 3 to 200 characters, no disallowed
// character; any failure is "Give a reason of 3 to 200 characters.".
Result<std::string> valid_reason(std::string_view text);

}  // namespace wexlo::core
