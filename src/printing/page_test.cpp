// The shared text helpers: cleaning, wrapping by measured width, and money.
#include "printing/page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/text.h"

namespace wexlo::printing {
namespace {

// Every character is one point wide, whatever the size and weight.
class CharMeter : public TextMeter {
 public:
  float width_pt(std::string_view text, bool, float) override {
    ++calls;
    return static_cast<float>(core::char_count(text));
  }
  int calls = 0;
};

class NanMeter : public TextMeter {
 public:
  float width_pt(std::string_view, bool, float) override { return std::numeric_limits<float>::quiet_NaN(); }
};

TEST(SafeText, CleansToOneLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  Shop\tName\r\n  Road ", "Shop Name Road"},
      {"\t\n\u00a0\u00a0\n", ""},
      {"", ""},
      {"a\u0085b", "a b"},
      {"a\x7f"
       "b",
       "a b"},
      {"a\u2003\u3000b", "a b"},
      {"zero\u200bwidth", "zero\u200bwidth"},
      {"क्षि ", "क्षि"},
      {"bad\xff", "bad\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_text(c.in), c.out) << c.in;
}

TEST(WrapText, GreedyByWords) {
  CharMeter meter;
  struct Case {
    std::string text;
    float limit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {" \t ", 10, {""}},
      {"a b c", 5, {"a b c"}},
      {"a b c", 1, {"a", "b", "c"}},
      {"a\tb\nc", 3, {"a b", "c"}},
      // A long word after a short one: the short word ends its line, the long word is cut to fit, and the
      // next short word joins its last piece.
      {"ab abcdefgh c", 5, {"ab", "abcde", "fgh c"}},
      // Nothing fits: one character a line.
      {"abc de", 0.5f, {"a", "b", "c", "d", "e"}},
      // Characters are scalar values, not bytes.
      {"कखगघ", 2, {"कख", "गघ"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, false, meter, c.limit, 10), c.lines) << c.text;
}

TEST(WrapText, AWidthThatIsNotANumberNeverFits) {
  NanMeter meter;
  EXPECT_EQ(wrap_text("ab c", false, meter, 1000, 10), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FormatMoney, SignRupeesAndTwoDigitPaise) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "₹0.00"},
      {5, "₹0.05"},
      {12345, "₹123.45"},
      {100000, "₹1000.00"},
      {-250, "-₹2.50"},
      {-1, "-₹0.01"},
      {std::numeric_limits<std::int64_t>::max(), "₹92233720368547758.07"},
      {std::numeric_limits<std::int64_t>::min(), "-₹92233720368547758.08"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(format_money(amount), text) << amount;
}

}  // namespace
}  // namespace wexlo::printing
