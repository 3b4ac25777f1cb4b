// The JSON layer every subsystem reads and writes through: the strict reader, the two compact writers and the
// one place where the decoder's refusal sentences are spelled. Typed records are declared and decoded with
// core/json_decode.h, which builds on this file; its header comment shows the whole pattern.
//
// Namespace `wexlo::json` rather than `wexlo::core`: the codec is used in every subsystem, and
// `json::decode<AccountInput>(value)` reads better at those call sites than `core::decode_json<...>`.
//
// Reading. `read` parses one JSON text with nlohmann's SAX parser and never throws:
//   - well-formed JSON only: one value, JSON whitespace around it, nothing after it, no comments, and no
//     byte order mark (nlohmann would skip one silently; a BOM is not JSON);
//   - numbers keep their written form: `2` is an integer, `2.0` and `2e0` are floating point;
//   - an integer written without fraction or exponent that fits neither i64 nor u64 is kept as a "long
//     integer" (see `is_long_integer`) instead of silently becoming a float, so an integer field refuses it
//     as "invalid value: integer `99999999999999999999`, expected i64" while a double field still reads it;
//   - nesting deeper than `kMaxDepth` arrays and objects is refused, so no later recursion can exhaust the
//   stack;
//   - a key repeated in one object is either refused at once ("duplicate field `k`") or kept as a second
//   member
//     of the ordered object, in the order written (`RepeatedKeys::kKeep`). The record decoder then refuses a
//     repeat of a key it knows, at the point where the repeat is met, and skips repeats of keys it ignores,
//     so an unrecognised key given twice is skipped both times. Trees with kept repeats are meant only for
//     the decoder; raw passthrough fields refuse any repeat inside them.
//
// Writing. `write` (results: keys in declared order, `Json` = ordered_json) and `write_sorted` (audit details
// and row values: keys ascending at every level, `SortedJson` = nlohmann::json) both write compact JSON with
// no whitespace. Strings escape quotation mark and backslash, write \b \f \n \r \t, every other character
// below U+0020 as \u00xx in lower-case hex, and everything else (DEL and non-ASCII included) as raw UTF-8;
// invalid UTF-8 is written as U+FFFD, never an exception. Doubles take the shortest form that reads back to
// the same value, with at least one digit after the point (30.0, 32.5, 0.0) up to 1e15 and in exponent form
// beyond (1e+15); NaN and infinities are written as null. The writers must not be handed a tree from
// `read(..., kKeep)` that no decoder has passed: such a tree may hold repeats or long integers.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace wexlo::json {

// Trees as read and as written for results: members keep the order in which they were written or inserted.
using Json = nlohmann::ordered_json;
// Trees whose keys are sorted at every level: audit details and row values.
using SortedJson = nlohmann::json;

// The deepest nesting of arrays and objects that `read` accepts.
inline constexpr std::size_t kMaxDepth = 128;

enum class RepeatedKeys {
  kRefuse,  // a key repeated in one object refuses the text with "duplicate field `{}`"
  kKeep,    // repeats stay as further members, for the record decoder to judge
};

// Parses one JSON text. The error is one line naming the fault and, for syntax errors, its line and column.
Result<Json> read(std::string_view text, RepeatedKeys repeats);

// Compact JSON of a result tree, members in their order.
std::string write(const Json& value);
// Compact JSON with object keys in ascending byte order at every level.
std::string write_sorted(const SortedJson& value);

// A long integer kept by `read`: an integer literal outside both i64 and u64. Its digits are kept as written.
bool is_long_integer(const Json& value);
std::string_view long_integer_text(const Json& value);

// The refusal sentences of the decoder, spelled once here so every record uses the same forms.
namespace messages {

// What a value is, as the type errors name it: "null", "boolean `true`", "integer `-1`",
// "floating point `2.0`", "string \"abc\"", "sequence", "map".
std::string describe(const Json& value);
// "invalid type: {found}, expected {expected}".
std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: integer `{integer}`, expected {expected}".
std::string invalid_integer_value(std::string_view integer, std::string_view expected);
// "missing field `{key}`".
std::string missing_field(std::string_view key);
// "duplicate field `{key}`".
std::string duplicate_field(std::string_view key);
// "unknown field `{key}`, expected `a`", "..., expected `a` or `b`", "..., expected one of `a`, `b`, `c`",
// or "unknown field `{key}`, there are no fields".
std::string unknown_field(std::string_view key, std::span<const std::string> expected_keys);
// "invalid length {length}, expected {expected}".
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace messages

}  // namespace wexlo::json
