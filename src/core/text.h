// UTF-8 and Unicode text helpers: decoding and encoding scalar values, character counts, trimming and
// splitting on the White_Space property, full case mapping and lossy conversion of foreign bytes.
//
// Texts are UTF-8 in std::string / std::string_view. Nothing here depends on the process locale (the desktop
// toolkit sets one): case mapping always uses ICU's root locale. Where a text is not valid UTF-8, each
// ill-formed sequence counts as one character that is neither white space nor has a case ("maximal subpart"
// rule, the same one that lossy_utf8 uses to place U+FFFD).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexlo::core {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Reads the character that starts at byte `offset` (which must be below text.size()) and moves `offset` past
// it. An ill-formed sequence gives nullopt and moves past its maximal subpart (at least one byte).
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& offset);

// All scalar values of a valid UTF-8 text, or nullopt when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

// Appends one scalar value as UTF-8; a surrogate or a value above U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);
std::string encode_utf8(std::u32string_view scalars);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of Unicode scalar values (not bytes) in `text`.
std::size_t char_count(std::string_view text);

// The Unicode White_Space property (which, unlike isspace, includes U+00A0, U+2003, U+3000 and friends).
bool is_white_space(char32_t c);

// `text` without the White_Space characters at both ends (a view into `text`).
std::string_view trim(std::string_view text);

// The pieces of `text` between runs of White_Space, empty pieces dropped (views into `text`).
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode case mappings in the root locale: "ß" upper-cases to "SS", "İ" lower-cases to "i̇", a final
// capital sigma lower-cases to "ς". Ill-formed bytes are copied unchanged.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// `bytes` as valid UTF-8: every maximal ill-formed sequence is replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A file path as text for messages and JSON (lossy, since Linux paths are arbitrary bytes).
std::string path_text(const std::filesystem::path& path);

}  // namespace wexlo::core
