// Small pure helpers shared by the counter commands: the wording of database failures, decimal digits of the
// scripts used in India, mobile numbers, name comparison keys and the SQL "contains" pattern. The
// lower-case hexadecimal text of bytes is core::hex in hash.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::core {

// "Local counter database error: " followed by the database layer's description of the failure.
std::string db_err(std::string_view cause);

// The value 0 to 9 of a decimal digit of ASCII, Arabic-Indic, Extended Arabic-Indic, Devanagari, Bengali,
// Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam or Fullwidth; nothing for any other character
// (superscripts, fractions and other scripts' digits included).
std::optional<int> digit_value(char32_t c);

// Every digit that digit_value reads, written as an ASCII digit, in order; everything else is dropped.
std::string ascii_digits(std::string_view text);

// Of a text of ASCII digits: drops a leading "0" when there are exactly 11, or a leading "91" when there are
// exactly 12; otherwise returns it unchanged.
std::string strip_country_prefix(std::string_view digits);

// A mobile number as typed, as its 10 ASCII digits: the text is trimmed, digits of any script above are
// read, blanks, no-break spaces, "(", ")", "+", "-" and "." are skipped wherever they stand, and the country
// or trunk prefix is stripped.
Result<std::string> normalize_phone(std::string_view phone);

// The comparison key of a name: its words (split at runs of Unicode white space) joined by one blank, with
// the full Unicode lower-case mapping. Two names are the same customer name when their keys are equal.
std::string name_key(std::string_view name);

// A LIKE pattern matching texts that contain `text` literally, for `LIKE ? ESCAPE '\'`.
std::string like_contains(std::string_view text);

}  // namespace wexlo::core
