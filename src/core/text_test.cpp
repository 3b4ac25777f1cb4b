// Tables of cases for the UTF-8 and Unicode helpers.
#include "core/text.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>
#include <string>

namespace wexlo::core {
namespace {

TEST(TextTest, DecodesAndEncodesWellFormedText) {
  struct Case {
    std::string text;
    std::u32string scalars;
  };
  const Case cases[] = {
      {"", U""},
      {"a", U"a"},
      {"\x7f", U"\x7f"},
      {"\xc3\xa9", U"\u00e9"},              // é, two bytes
      {"\xe0\xa4\x85", U"\u0905"},          // Devanagari a, three bytes
      {"\xef\xbf\xbd", U"\ufffd"},          // the replacement character itself
      {"\xf0\x9f\x98\x80", U"\U0001F600"},  // four bytes
      {"\xf4\x8f\xbf\xbf", U"\U0010FFFF"},  // the last scalar value
      {"a\xc3\xa9\xe0\xa4\x85z", U"a\u00e9\u0905z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(is_valid_utf8(c.text));
    EXPECT_EQ(decode_utf8(c.text), c.scalars);
    EXPECT_EQ(encode_utf8(c.scalars), c.text);
    EXPECT_EQ(char_count(c.text), c.scalars.size());
    EXPECT_EQ(lossy_utf8(c.text), c.text);
  }
}

// Each maximal ill-formed subpart stands for one character and becomes one U+FFFD.
TEST(TextTest, IllFormedBytesCountAndReplaceByMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string lossy;
  };
  const Case cases[] = {
      {"\x80", "\ufffd"},
      {"\xff", "\ufffd"},
      {"\xc0\xaf", "\ufffd\ufffd"},                      // overlong "/"
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},            // a surrogate
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xe0\x80", "\ufffd\ufffd"},
      {"ab\xe2\x82", "ab\ufffd"},  // cut off at the end
      {"\xe2\x82"
       "a",
       "\ufffd"
       "a"},
      {"a\xf1\x80\x80\xe1\x80\xc2"
       "b\x80"
       "c\x80\xbf"
       "d",
       "a\ufffd\ufffd\ufffd"
       "b\ufffd"
       "c\ufffd\ufffd"
       "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_FALSE(is_valid_utf8(c.bytes));
    EXPECT_EQ(decode_utf8(c.bytes), std::nullopt);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
    EXPECT_EQ(char_count(c.bytes), char_count(c.lossy));
  }
}

TEST(TextTest, NextScalarAdvancesPastEachCharacter) {
  const std::string text = "a\xc3\xa9\x80\xf0\x9f\x98\x80";
  std::size_t offset = 0;
  EXPECT_EQ(next_scalar(text, offset), U'a');
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(next_scalar(text, offset), U'\u00e9');
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(next_scalar(text, offset), std::nullopt);
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(next_scalar(text, offset), U'\U0001F600');
  EXPECT_EQ(offset, text.size());
}

TEST(TextTest, EncodingReplacesValuesThatAreNoScalars) {
  EXPECT_EQ(encode_utf8(U"a\xD800"
                        "b"),
            "a\ufffdb");
  EXPECT_EQ(encode_utf8(std::u32string{U'a', char32_t{0xDFFF}}), "a\ufffd");
  EXPECT_EQ(encode_utf8(std::u32string{char32_t{0x110000}}), "\ufffd");
}

TEST(TextTest, CharCountCountsScalarsNotBytes) {
  std::string hundred_devanagari;
  for (int i = 0; i < 100; ++i) hundred_devanagari += "\xe0\xa4\x95";  // क
  EXPECT_EQ(hundred_devanagari.size(), 300u);
  EXPECT_EQ(char_count(hundred_devanagari), 100u);
  EXPECT_EQ(char_count("e\xcc\x81"), 2u);  // e + combining acute: two scalars
}

TEST(TextTest, WhiteSpaceIsTheUnicodeProperty) {
  struct Case {
    char32_t c;
    bool white;
  };
  const Case cases[] = {
      {U' ', true},
      {U'\t', true},
      {U'\n', true},
      {U'\r', true},
      {U'\v', true},
      {U'\f', true},
      {U'\u0085', true},
      {U'\u00a0', true},
      {U'\u1680', true},
      {U'\u2000', true},
      {U'\u2003', true},
      {U'\u200a', true},
      {U'\u2028', true},
      {U'\u2029', true},
      {U'\u202f', true},
      {U'\u205f', true},
      {U'\u3000', true},
      {U'a', false},
      {U'0', false},
      {U'\0', false},
      {U'\u200b', false},  // zero width space
      {U'\ufeff', false},  // byte order mark
      {U'\u180e', false},  // Mongolian vowel separator, no longer white space
      {U'\u00ad', false},  // soft hyphen
      {char32_t{0x110000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(TextTest, TrimRemovesWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\n\r ", ""},
      {"a", "a"},
      {"  Ravi Kumar  ", "Ravi Kumar"},
      {"\u00a0\u3000x\u2003", "x"},
      {"\u2028a \t b\u2029", "a \t b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {" \x80 ", "\x80"},                  // an ill-formed byte is kept
      {"\xe0\xa4\x95 ", "\xe0\xa4\x95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(TextTest, SplitsAtRunsOfWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"one", {"one"}},
      {" Ravi   KUMAR ", {"Ravi", "KUMAR"}},
      {"a\u00a0b\nc\u2003\u2003d", {"a", "b", "c", "d"}},
      {"x\u200by", {"x\u200by"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(split_white_space(c.text), c.words);
  }
}

TEST(TextTest, CaseMappingUsesFullMappings) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Ravi KUMAR 42", "ravi kumar 42", "RAVI KUMAR 42"},
      {"\u00c0\u00e9\u00ce", "\u00e0\u00e9\u00ee", "\u00c0\u00c9\u00ce"},
      {"stra\u00dfe", "stra\u00dfe", "STRASSE"},  // ß has no one-letter capital
      {"\ufb01x", "\ufb01x", "FIX"},              // the fi ligature
      {"\u0130", "i\u0307", "\u0130"},            // capital I with dot above
      {"I", "i", "I"},                            // not the Turkish dotless i
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"},  // final sigma
      {"\u03a3\u0391", "\u03c3\u03b1", "\u03a3\u0391"},  // sigma that is not final
      {"\xe0\xa4\xb0\xe0\xa4\xb5\xe0\xa4\xbf", "\xe0\xa4\xb0\xe0\xa4\xb5\xe0\xa4\xbf",
       "\xe0\xa4\xb0\xe0\xa4\xb5\xe0\xa4\xbf"},  // Devanagari has no case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_lower(c.text), c.lower);
    EXPECT_EQ(to_upper(c.text), c.upper);
  }
}

TEST(TextTest, CaseMappingKeepsIllFormedBytes) {
  EXPECT_EQ(to_lower("A\x80Z"), "a\x80z");
  EXPECT_EQ(to_upper("a\xffz"), "A\xffZ");
}

// The desktop toolkit sets the process locale, and ICU's default locale follows the environment; neither
// may change a comparison key.
TEST(TextTest, CaseMappingIgnoresProcessAndIcuDefaultLocales) {
  const std::string icu_default = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may be missing on the machine; ICU's default is what matters
  EXPECT_EQ(to_lower("I"), "i");
  EXPECT_EQ(to_upper("i"), "I");
  std::setlocale(LC_ALL, "C");
  status = U_ZERO_ERROR;
  uloc_setDefault(icu_default.c_str(), &status);
}

TEST(TextTest, PathTextReplacesForeignBytes) {
  EXPECT_EQ(path_text(std::filesystem::path("/home/ravi/backups/laundry.db")),
            "/home/ravi/backups/laundry.db");
  EXPECT_EQ(path_text(std::filesystem::path("/media/usb/\xff\xfe"
                                            "data")),
            "/media/usb/\ufffd\ufffd"
            "data");
}

}  // namespace
}  // namespace wexlo::core
