// The shared text helpers of the layouts: cleaning a text to one line, wrapping it by measured width, and
// writing money.
#include "printing/page.h"

#include <charconv>

#include "core/text.h"

namespace wexlo::printing {

namespace {

// Turns raw text and amounts into strings that a layout can place. Cleaning repairs the encoding
// and then collapses white space, while wrapping builds lines greedily and asks the caller's meter
// about each candidate through one comparison. Money is formatted with integers alone, so no
// rounding occurs. The functions keep no state between calls.
bool fits(TextMeter& meter, std::string_view text, bool bold, float size_pt, float limit) {
  // A width that is not a number compares false and so never fits.
  return meter.width_pt(text, bold, size_pt) <= limit;
}

}  // namespace

std::string safe_text(std::string_view text) {
  // Repaired first, so the loop below can step through whole characters.
  const std::string valid = core::lossy_utf8(text);
  std::string spaced;
  spaced.reserve(valid.size());
  std::size_t offset = 0;
  while (offset < valid.size()) {
    const char32_t c = core::next_scalar(valid, offset).value_or(core::kReplacementCharacter);
    // Controls become spaces instead of vanishing, so "a", 0x7F, "b" gives "a b" and not "ab".
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
      spaced.push_back(' ');
    } else {
      core::append_utf8(spaced, c);
    }
  }
  std::string out;
  out.reserve(spaced.size());
  for (std::string_view piece : core::split_white_space(spaced)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

// With a limit of 5 characters, "ab abcdefgh c" gives "ab", "abcde" and "fgh c": the long word is
// cut, and its rest is still open when "c" arrives.
std::vector<std::string> wrap_text(std::string_view text, bool bold, TextMeter& meter, float width_limit_pt,
                                   float size_pt) {
  std::vector<std::string> lines;
  std::string current;
  for (std::string_view word : core::split_white_space(text)) {
    std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (fits(meter, candidate, bold, size_pt, width_limit_pt)) {
      current = std::move(candidate);
      continue;
    }
    if (!current.empty()) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (fits(meter, word, bold, size_pt, width_limit_pt)) {
      current = std::string(word);
      continue;
    }
    // Break the word by characters; its last piece stays open for the next word.
    std::size_t offset = 0;
    while (offset < word.size()) {
      const std::size_t start = offset;
      // Called only to move the offset past one character, so a cut never falls inside a UTF-8
      // sequence.
      core::next_scalar(word, offset);
      const std::string_view character = word.substr(start, offset - start);
      // The first character of a line is taken unmeasured. Without this, a limit narrower than any
      // character would add empty lines.
      if (current.empty()) {
        current = std::string(character);
        continue;
      }
      std::string longer = current + std::string(character);
      if (fits(meter, longer, bold, size_pt, width_limit_pt)) {
        current = std::move(longer);
      } else {
        lines.push_back(std::move(current));
        current = std::string(character);
      }
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string format_money(std::int64_t amount_minor) {
  const bool negative = amount_minor < 0;
  // Negated as unsigned, because the smallest 64-bit value has no positive counterpart; its
  // magnitude comes out as 2^63.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(amount_minor) + 1 : static_cast<std::uint64_t>(amount_minor);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
  const unsigned paise = static_cast<unsigned>(magnitude % 100);
  std::string out = negative ? "-₹" : "₹";
  out.append(digits, end);
  out.push_back('.');
  // Both digits are written separately, so 5 paise become "05".
  out.push_back(static_cast<char>('0' + paise / 10));
  out.push_back(static_cast<char>('0' + paise % 10));
  return out;
}

}  // namespace wexlo::printing
