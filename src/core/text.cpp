// UTF-8 and Unicode text helpers on ICU.
#include "core/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace wexlo::core {
namespace {

// The root locale; a null locale would mean ICU's default, which follows the environment.
constexpr const char* kRootLocale = "";

using CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

// Maps text piece by piece and appends to one string. The reserve is only a first guess, since
// case mapping can change the byte length.
std::string map_case(std::string_view text, CaseMapping mapping) {
  std::string out;
  out.reserve(text.size());
  // StringPiece holds an int32_t length, so a text beyond 1 GiB is mapped in pieces, each cut before the
  // lead byte of a character.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kMaxPiece);
    // text[piece] is the first byte after the cut; while it is a trail byte the cut moves back. A
    // character has at most three trail bytes, so three steps suffice, and malformed input cannot
    // shrink the piece to nothing and stall the outer loop.
    for (std::size_t back = 0; piece < text.size() && back < 3; ++back) {
      if (!U8_IS_TRAIL(static_cast<uint8_t>(text[piece]))) break;
      --piece;
    }
    // Marks where this piece's output begins, so a failure discards only its partial output and
    // keeps earlier pieces.
    const std::size_t written = out.size();
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    mapping(kRootLocale, 0, icu::StringPiece(text.data(), static_cast<int32_t>(piece)), sink, nullptr,
            status);
    if (U_FAILURE(status)) {
      // Only a failed allocation gets here; keep the text as it was rather than lose it.
      out.resize(written);
      out.append(text.substr(0, piece));
    }
    text.remove_prefix(piece);
  }
  return out;
}

}  // namespace

// Needs offset < text.size(). Moves offset past one character or one malformed sequence, so
// callers' loops always advance; nullopt means malformed bytes, not the end of the text.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(bytes, offset, text.size(), c);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  // A scalar takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const std::optional<char32_t> c = next_scalar(text, offset);
    if (!c) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

void append_utf8(std::string& out, char32_t scalar) {
  // U8_APPEND_UNSAFE does no checking, so surrogates and values above 0x10FFFF must be replaced
  // first.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
  uint8_t buffer[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(scalar));
  out.append(reinterpret_cast<const char*>(buffer), length);
}

std::string encode_utf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    if (!next_scalar(text, offset)) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // The result is ignored on purpose: a malformed sequence counts as one character.
  for (std::size_t offset = 0; offset < text.size(); ++count) next_scalar(text, offset);
  return count;
}

bool is_white_space(char32_t c) {
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Scans forward once, noting the first non-white character and the end of the latest one. For " a
// b " begin is 1 and end finishes at 4, giving "a b". Malformed bytes count as text and are kept.
std::string_view trim(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    const std::optional<char32_t> c = next_scalar(text, offset);
    if (c && is_white_space(*c)) continue;
    if (begin == text.size()) begin = start;
    end = offset;
  }
  // Empty or all-white text never sets end, which stays 0.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

// The words are views into text, which must outlive them. word_start is npos between words, so
// runs of white space yield no empty words.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    const std::optional<char32_t> c = next_scalar(text, offset);
    const bool space = c && is_white_space(*c);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // A word that reaches the end has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string to_lower(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToLower);
}

std::string to_upper(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToUpper);
}

// Valid characters are copied byte for byte, and each malformed sequence becomes one replacement
// character.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t start = offset;
    if (next_scalar(bytes, offset)) {
      out.append(bytes.substr(start, offset - start));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
  }
  return out;
}

// A native path may hold bytes that are not UTF-8. Once any are replaced, the text no longer names
// the same file, so it suits display rather than opening.
std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace wexlo::core
