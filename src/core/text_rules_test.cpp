// The shared text rules, table by table.
#include "core/text_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wexlo::core {
namespace {

// Runs tables of inputs through the three text rules and compares the trimmed value or the exact
// message. Two of the tables share one case type, in which a flag tells whether the expected
// string is a value or an error; the optional rule has its own, since success there may also mean
// no text. Inputs built by repetition probe the length limits.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Either the text a rule gives or its message, so one table holds both.
struct TextCase {
  std::string input;
  // Read only by the required_text table; the valid_reason cases put 0 here, because that rule has
  // fixed bounds.
  std::size_t max;
  std::string expected;  // the value, or the message when `fails`
  bool fails;
};

TEST(RequiredText, TrimsCountsCharactersAndRefusesControls) {
  // With three bytes each, 100 of them make 300 bytes and still pass a limit of 100; a byte count
  // would refuse them.
  const std::string devanagari = "\u0915";  // one code point, three bytes
  const TextCase cases[] = {
      {"  Ann  ", 100, "Ann", false},
      {"\u00a0\u3000Ann\u2003", 100, "Ann", false},  // Unicode white space, not only ASCII
      {"   ", 100, "Label is required.", true},
      {"", 100, "Label is required.", true},
      {"\t\r\n", 100, "Label is required.", true},
      {repeat("a", 100), 100, repeat("a", 100), false},
      {repeat("a", 101), 100, "Label must be 100 characters or fewer.", true},
      {repeat(devanagari, 100), 100, repeat(devanagari, 100), false},
      {repeat(devanagari, 101), 100, "Label must be 100 characters or fewer.", true},
      {"line one\nline two", 100, "line one\nline two", false},
      {"a\tb", 100, "Label contains characters that are not allowed.", true},
      {"a\rb", 100, "Label contains characters that are not allowed.", true},
      {std::string("a\0b", 3), 100, "Label contains characters that are not allowed.", true},
      {"a\x1f"
       "b",
       100, "Label contains characters that are not allowed.", true},
      {"a\x7f"
       "b",
       100, "Label contains characters that are not allowed.", true},
      {"a\u0085b", 100, "Label contains characters that are not allowed.", true},  // C1 next line
      {"a\u009fb", 100, "Label contains characters that are not allowed.", true},
      {"a\u00a0b", 100, "a\u00a0b", false},  // first character after the C1 block
      {"a  b", 100, "a  b", false},          // inner blanks are the caller's business
      // The length is checked before the characters, on the trimmed text.
      {repeat("a", 100) + "\t" + "b", 100, "Label must be 100 characters or fewer.", true},
      {"  " + repeat("a", 100) + "  ", 100, repeat("a", 100), false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<std::string> result = required_text(c.input, "Label", c.max);
    if (c.fails) {
      // ASSERT leaves the test here on a mismatch, so error() is read only from a result that
      // holds one.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    } else {
      // The streamed error() is evaluated only when the assertion fails, so it is not called on a
      // success.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// Uses other labels and limits than the table above, to show that both come from the arguments and
// are not fixed in the message.
TEST(RequiredText, MessagesNameTheLabelAndLimit) {
  EXPECT_EQ(required_text("", "Customer name", 100).error(), "Customer name is required.");
  EXPECT_EQ(required_text(repeat("x", 301), "Address", 300).error(),
            "Address must be 300 characters or fewer.");
  EXPECT_EQ(required_text("a\tb", "Notes", 500).error(), "Notes contains characters that are not allowed.");
}

TEST(OptionalText, AbsentNullAndBlankGiveNothingButBadTextIsRefused) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
    // Empty means the case must succeed, with or without a text; otherwise the whole message has
    // to match.
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {" \t\n ", std::nullopt, ""},
      {"  Pune  ", "Pune", ""},
      {"a\tb", std::nullopt, "Address contains characters that are not allowed."},
      {repeat("a", 11), std::nullopt, "Address must be 10 characters or fewer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("<absent>"));
    // The limit of 10 makes the eleven-letter case fail on length, while the other inputs stay
    // below it.
    const auto result = optional_text(c.input, "Address", 10);
    if (!c.message.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.message);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(ValidReason, OneSentenceForEveryFailure) {
  const std::string message = "Give a reason of 3 to 200 characters.";
  // Too short, too long and disallowed characters share one message, so only the input tells the
  // failures apart. "  ab  " has six characters but two after trimming, which is below the minimum
  // of 3.
  const TextCase cases[] = {
      {"  lost  ", 0, "lost", false},
      {"abc", 0, "abc", false},
      {"ab", 0, message, true},
      {"  ab  ", 0, message, true},
      {"", 0, message, true},
      {repeat("r", 200), 0, repeat("r", 200), false},
      {repeat("r", 201), 0, message, true},
      {repeat("\u0930", 200), 0, repeat("\u0930", 200), false},
      {"broken\tdrum", 0, message, true},
      {"broken\ndrum", 0, "broken\ndrum", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<std::string> result = valid_reason(c.input);
    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

}  // namespace
}  // namespace wexlo::core
