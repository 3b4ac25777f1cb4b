// The shared text rules.
#include "core/text_rules.h"

#include <fmt/format.h>

#include "core/text.h"

namespace wexlo::core {
namespace {

// Turns raw input into a trimmed copy or an error message. Each rule trims first and measures and
// scans only what is left, so white space at the ends neither counts nor causes a refusal. The
// character scan is shared by the required text and the reason, and the optional text reaches it
// through the required one.
bool allowed_character(char32_t c) {
  if (c == U'\n') return true;
  if (c <= 0x1F) return false;
  return c < 0x7F || c > 0x9F;
}

bool all_allowed(std::string_view text) {
  // next_scalar moves the offset by at least one byte, even over ill-formed input, so the loop
  // needs no increment of its own.
  for (std::size_t offset = 0; offset < text.size();) {
    const std::optional<char32_t> c = next_scalar(text, offset);
    if (c && !allowed_character(*c)) return false;
  }
  return true;
}

}  // namespace

Result<std::string> required_text(std::string_view text, std::string_view label, std::size_t max) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return fail(fmt::format("{} is required.", label));
  if (char_count(trimmed) > max) return fail(fmt::format("{} must be {} characters or fewer.", label, max));
  if (!all_allowed(trimmed)) return fail(fmt::format("{} contains characters that are not allowed.", label));
  return std::string(trimmed);
}

Result<std::optional<std::string>> optional_text(const std::optional<std::string>& text,
                                                 std::string_view label, std::size_t max) {
  // Blank has to be settled here, because required_text would refuse it as missing.
  if (!text || trim(*text).empty()) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(required_text(*text, label, max)));
}

Result<std::string> valid_reason(std::string_view text) {
  const std::string_view trimmed = trim(text);
  const std::size_t count = char_count(trimmed);
  if (count < 3 || count > 200 || !all_allowed(trimmed)) return fail("Give a reason of 3 to 200 characters.");
  return std::string(trimmed);
}

}  // namespace wexlo::core
