// Tables of cases for the digit, phone, name and search-pattern helpers.
#include "core/counter_helpers.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace wexlo::core {
namespace {

constexpr const char* kPhoneCharacters =
    "The phone number may only contain digits, spaces and a leading +91.";
constexpr const char* kTenDigits = "Enter a 10-digit mobile number.";

TEST(CounterHelpersTest, DbErrWrapsTheCause) {
  EXPECT_EQ(db_err("database is locked"), "Local counter database error: database is locked");
  EXPECT_EQ(db_err(""), "Local counter database error: ");
}

TEST(CounterHelpersTest, DigitValueReadsThirteenScripts) {
  const char32_t zeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                            0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0xFF10};
  for (char32_t zero : zeros) {
    SCOPED_TRACE(static_cast<unsigned>(zero));
    for (int value = 0; value <= 9; ++value) EXPECT_EQ(digit_value(zero + value), value);
    EXPECT_EQ(digit_value(zero - 1), std::nullopt);
    EXPECT_EQ(digit_value(zero + 10), std::nullopt);
  }
}

TEST(CounterHelpersTest, DigitValueRefusesOtherNumerals) {
  const char32_t cases[] = {
      U'\u00b2',      // superscript two
      U'\u00bd',      // one half
      U'\u2460',      // circled digit one
      U'\u0e51',      // Thai digit one
      U'\u1041',      // Myanmar digit one
      U'\u0d70',      // Malayalam number ten
      U'\U0001D7CE',  // mathematical bold digit zero
      U'a',          U'O', U' ',
  };
  for (char32_t c : cases) EXPECT_EQ(digit_value(c), std::nullopt) << static_cast<unsigned>(c);
}

TEST(CounterHelpersTest, AsciiDigitsKeepsOnlyDigits) {
  struct Case {
    std::string text;
    std::string digits;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", ""},
      {"98765-43210", "9876543210"},
      {"Ravi \xe0\xa5\xaf\xe0\xa5\xae 76-5x", "98765"},  // Devanagari nine and eight, then ASCII
      {"\xef\xbc\x91\xef\xbc\x92", "12"},                // fullwidth
      {"\xd9\xa3\xdb\xb4\xe0\xaf\xac", "346"},           // Arabic-Indic, Extended Arabic-Indic, Tamil
      {"\xc2\xb2\xc2\xbd", ""},                          // superscript two, one half
      {"1\x80"
       "2",
       "12"},  // an ill-formed byte is dropped like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii_digits(c.text), c.digits);
  }
}

TEST(CounterHelpersTest, StripCountryPrefix) {
  struct Case {
    std::string digits;
    std::string stripped;
  };
  const Case cases[] = {
      {"09876543210", "9876543210"},
      {"919876543210", "9876543210"},
      {"9198765432", "9198765432"},      // ten digits stay as they are
      {"19876543210", "19876543210"},    // eleven without a leading zero
      {"929876543210", "929876543210"},  // twelve without 91
      {"0919876543210", "0919876543210"},
      {"091", "091"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_country_prefix(c.digits), c.stripped) << c.digits;
  }
}

TEST(CounterHelpersTest, NormalizePhone) {
  struct Case {
    std::string typed;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"+91 98765 43210", "9876543210"},
      {"(0)98765-43210", "9876543210"},
      {"919876543210", "9876543210"},
      {"\xe0\xa5\xaf\xe0\xa5\xae\xe0\xa5\xad\xe0\xa5\xac\xe0\xa5\xab\xe0\xa5\xaa\xe0\xa5\xa9\xe0\xa5\xa8"
       "\xe0\xa5\xa7\xe0\xa5\xa6",
       "9876543210"},  // Devanagari nine to zero
      {"98765+43210", "9876543210"},
      {"9876543210", "9876543210"},
      {"  9876543210\t\n", "9876543210"},  // white space at the ends is trimmed
      {"\u3000+91\u00a098765\u00a043210\u2003", "9876543210"},
      {"98765.43210", "9876543210"},
      {"+91-(98765)-43210", "9876543210"},
      {"\xef\xbc\x99\xef\xbc\x98\xef\xbc\x97\xef\xbc\x96\xef\xbc\x95"
       "43210",
       "9876543210"},  // fullwidth
      {"98765/43210", fail(kPhoneCharacters)},
      {"98765 4321O", fail(kPhoneCharacters)},  // a letter O
      {"phone 9876543210", fail(kPhoneCharacters)},
      {"98765\t43210", fail(kPhoneCharacters)},  // only blanks and no-break spaces inside
      {"98765\u200343210", fail(kPhoneCharacters)},
      {"98765_43210", fail(kPhoneCharacters)},
      {"\xc2\xb2"
       "876543210",
       fail(kPhoneCharacters)},  // superscript two
      {"98765\x80"
       "43210",
       fail(kPhoneCharacters)},         // an ill-formed byte
      {"12a", fail(kPhoneCharacters)},  // characters are checked before the length
      {"", fail(kTenDigits)},
      {"   ", fail(kTenDigits)},
      {"+91", fail(kTenDigits)},
      {"()-.+", fail(kTenDigits)},
      {"19876543210", fail(kTenDigits)},   // 11 digits not beginning with 0
      {"929876543210", fail(kTenDigits)},  // 12 digits not beginning with 91
      {"987654321", fail(kTenDigits)},
      {"98765432101", fail(kTenDigits)},
      {"+91 091 98765 43210", fail(kTenDigits)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(normalize_phone(c.typed), c.expected);
  }
}

TEST(CounterHelpersTest, NameKey) {
  struct Case {
    std::string name;
    std::string key;
  };
  const Case cases[] = {
      {"  Ravi   KUMAR  ", "ravi kumar"},
      {" \t\u00a0\u3000 ", ""},
      {"", ""},
      {"Ravi\tKumar\nSharma", "ravi kumar sharma"},
      {"ravi kumar", "ravi kumar"},
      {"\u00c9LODIE", "\u00e9lodie"},
      {"\u039f\u0394\u039f\u03a3  \u039f\u0394\u039f\u03a3",
       "\u03bf\u03b4\u03bf\u03c2 \u03bf\u03b4\u03bf\u03c2"},
      {"\xe0\xa4\xb0\xe0\xa4\xb5\xe0\xa4\xbf  \xe0\xa4\x95\xe0\xa5\x81\xe0\xa4\xae\xe0\xa4\xbe\xe0\xa4\xb0",
       "\xe0\xa4\xb0\xe0\xa4\xb5\xe0\xa4\xbf \xe0\xa4\x95\xe0\xa5\x81\xe0\xa4\xae\xe0\xa4\xbe\xe0\xa4\xb0"},
      {"Ravi\u200bKumar", "ravi\u200bkumar"},  // zero width space does not split words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_key(c.name), c.key);
  }
  EXPECT_EQ(name_key("RAVI  Kumar"), name_key(" ravi kumar "));
}

TEST(CounterHelpersTest, LikeContainsEscapesWildcardsAndBackslash) {
  struct Case {
    std::string text;
    std::string pattern;
  };
  const Case cases[] = {
      {"50%_off\\", "%50\\%\\_off\\\\%"},
      {"", "%%"},
      {"ravi", "%ravi%"},
      {"\\%", "%\\\\\\%%"},
      {"a_b", "%a\\_b%"},
      {"\xe0\xa4\xb0", "%\xe0\xa4\xb0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(like_contains(c.text), c.pattern) << c.text;
  }
}

}  // namespace
}  // namespace wexlo::core
