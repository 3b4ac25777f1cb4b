// Counter-wide helpers for digits, phone numbers, names and search patterns.
#include "core/counter_helpers.h"

#include <fmt/format.h>

#include <array>

#include "core/text.h"

namespace wexlo::core {
namespace {

// The digit zero of each script whose digits 0 to 9 are ten consecutive code points.
constexpr std::array<char32_t, 13> kDigitZeros = {
    0x0030,  // ASCII
    0x0660,  // Arabic-Indic
    0x06F0,  // Extended Arabic-Indic
    0x0966,  // Devanagari
    0x09E6,  // Bengali
    0x0A66,  // Gurmukhi
    0x0AE6,  // Gujarati
    0x0B66,  // Oriya
    0x0BE6,  // Tamil
    0x0C66,  // Telugu
    0x0CE6,  // Kannada
    0x0D66,  // Malayalam
    0xFF10,  // Fullwidth
};

}  // namespace

std::string db_err(std::string_view cause) {
  return fmt::format("Local counter database error: {}", cause);
}

std::optional<int> digit_value(char32_t c) {
  for (char32_t zero : kDigitZeros) {
    // The ranges do not overlap, so at most one zero matches: U+096F minus U+0966 gives 9.
    if (c >= zero && c <= zero + 9) return static_cast<int>(c - zero);
  }
  return std::nullopt;
}

std::string ascii_digits(std::string_view text) {
  std::string out;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::optional<char32_t> c = next_scalar(text, offset);
    if (!c) continue;
    if (const std::optional<int> digit = digit_value(*c)) out.push_back(static_cast<char>('0' + *digit));
  }
  return out;
}

std::string strip_country_prefix(std::string_view digits) {
  // The length decides, and at most one prefix goes: "9198765432" has ten digits and keeps its 91,
  // while the 13 digits of "0919876543210" stay whole.
  if (digits.size() == 11 && digits.starts_with('0'))
    digits.remove_prefix(1);
  else if (digits.size() == 12 && digits.starts_with("91"))
    digits.remove_prefix(2);
  return std::string(digits);
}

Result<std::string> normalize_phone(std::string_view phone) {
  const std::string_view text = trim(phone);
  std::string digits;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::optional<char32_t> c = next_scalar(text, offset);
    if (c) {
      if (const std::optional<int> digit = digit_value(*c)) {
        digits.push_back(static_cast<char>('0' + *digit));
        continue;
      }
      // A listed separator continues the outer loop. Any other character, like an ill-formed byte,
      // reaches the failure below, whereas ascii_digits would drop it.
      switch (*c) {
        case U' ':
        case U'\u00A0':
        case U'(':
        case U')':
        case U'+':
        case U'-':
        case U'.':
          continue;
        default:
          break;
      }
    }
    return fail("The phone number may only contain digits, spaces and a leading +91.");
  }
  // "+91 98765 43210" arrives here as 919876543210, twelve digits, and leaves as 9876543210. Input
  // with no digits, such as "()-.+", gives an empty string and fails the length check.
  std::string number = strip_country_prefix(digits);
  if (number.size() != 10) return fail("Enter a 10-digit mobile number.");
  return number;
}

std::string name_key(std::string_view name) {
  std::string joined;
  joined.reserve(name.size());
  for (std::string_view word : split_white_space(name)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  // Lower-casing follows the joining because the mapping can depend on neighbouring letters: a
  // capital sigma before the blank or at the end becomes the final form.
  return to_lower(joined);
}

std::string like_contains(std::string_view text) {
  std::string pattern;
  pattern.reserve(text.size() + 2);
  pattern.push_back('%');
  for (char c : text) {
    // Working byte by byte is sound for UTF-8, whose multi-byte characters contain no ASCII bytes.
    // "a_b" becomes "%a\_b%", and an empty text gives "%%", which matches any text.
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

}  // namespace wexlo::core
