// Tests of the strict JSON reader, the two compact writers and the refusal sentences.
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexlo::json {
namespace {

// Exercises JSON reading, both writers and the message helpers by feeding in literal inputs and
// comparing exact text, so a change of wording or number format shows up here. Most tests loop
// over a table of cases and stream the input into the failure output. `read` yields either a value
// or an error string, so a test asserts which one it got before touching it. Several tests chain
// the functions, passing the result of `read` to `write` or `messages::describe`, and a failure
// there can come from either side. The tests share no data and can run in any order.
struct ReadCase {
  std::string text;
  std::string written;  // the value written back compactly, when the text is accepted
};

TEST(JsonReadTest, AcceptsOneWellFormedValueWithWhitespaceAround) {
  const std::vector<ReadCase> cases = {
      {"  {\"a\" : [1, 2.5, -3, true, false, null, \"x\"]}\r\n\t", R"({"a":[1,2.5,-3,true,false,null,"x"]})"},
      {"0", "0"},
      {"-0", "0"},
      {"\"\\u20b9 \\u0928\"", "\"\xE2\x82\xB9 \xE0\xA4\xA8\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},  // written order kept
  };
  for (const ReadCase& c : cases) {
    const Result<Json> value = read(c.text, RepeatedKeys::kRefuse);
    // Must stop the test on failure, because the next line dereferences the value. The streamed
    // `error()` is evaluated only when the assertion fails.
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
    EXPECT_EQ(write(*value), c.written) << c.text;
  }
}

TEST(JsonReadTest, RefusesAnythingButOneWellFormedValue) {
  // The last entry gives its length explicitly: built from the plain literal, the string would end
  // at the NUL and become `1`, which is valid. The tab case holds a real tab byte, not the
  // two-character escape.
  const std::vector<std::string> texts = {
      "",
      "   ",
      "1 2",
      "{} x",
      "{\"a\":1,}",
      "[1,]",
      "{'a':1}",
      "tru",
      "// comment\n1",
      "/* c */ 1",
      "01",
      "1.",
      ".5",
      "NaN",
      "Infinity",
      "1e400",
      "\"unterminated",
      "\"raw\ttab\"",
      "\"\\ud800\"",     // lone surrogate
      "\"\xff\"",        // invalid UTF-8 inside a string
      "\xEF\xBB\xBF{}",  // byte order mark
      std::string("1\0", 2),
  };
  for (const std::string& text : texts) {
    const Result<Json> value = read(text, RepeatedKeys::kRefuse);
    EXPECT_FALSE(value.has_value()) << "accepted: " << text;
    // The expectation above does not end the loop, so this guard keeps `error()` from being called
    // on an accepted value.
    if (!value) {
      EXPECT_FALSE(value.error().empty());
      // Errors must fit on one line, even for inputs that contain a newline themselves.
      EXPECT_EQ(value.error().find('\n'), std::string::npos) << value.error();
    }
  }
}

TEST(JsonReadTest, SyntaxErrorsNameTheLineAndColumn) {
  // Lines and columns count from 1. On the second line the space is column 1, `2` is column 2, the
  // comma column 3 and the offending `]` column 4.
  const Result<Json> value = read("[1,\n 2,]", RepeatedKeys::kRefuse);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().starts_with("parse error at line 2, column 4: ")) << value.error();
  // The JSON library's own exception tag must not leak into the message.
  EXPECT_EQ(value.error().find("[json.exception"), std::string::npos) << value.error();

  // `1e400` is well-formed but exceeds the range of a double. It must be reported with a position
  // like a syntax error, and the message must quote the literal.
  const Result<Json> overflow = read("[\n1e400]", RepeatedKeys::kRefuse);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_TRUE(overflow.error().starts_with("parse error at line 2, column ")) << overflow.error();
  EXPECT_NE(overflow.error().find("1e400"), std::string::npos) << overflow.error();
}

TEST(JsonReadTest, KeepsNumbersInTheirWrittenForm) {
  const Result<Json> value = read("[2, -2, 2.0, 2e0, 2E0, -0.0, 1.5e3]", RepeatedKeys::kRefuse);
  ASSERT_TRUE(value.has_value()) << value.error();
  const Json& a = *value;
  EXPECT_TRUE(a[0].is_number_unsigned());
  // `is_number_integer()` is also true for unsigned values, so the second check is what shows that
  // `-2` is stored as signed.
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
  // A point or an exponent makes a number floating point even when its value is whole, as in
  // `2e0`.
  for (int i = 2; i <= 6; ++i) EXPECT_TRUE(a[i].is_number_float()) << i;
}

TEST(JsonReadTest, KeepsIntegersTooLongForSixtyFourBitsAsLongIntegers) {
  // The first literal is 2^64, one above the unsigned maximum, and the second is one below the
  // signed minimum, so both sit just past the edge of 64 bits.
  const std::vector<std::string> literals = {"18446744073709551616", "-9223372036854775809",
                                             "123456789012345678901234567890"};
  for (const std::string& literal : literals) {
    const Result<Json> value = read("[" + literal + "]", RepeatedKeys::kRefuse);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_TRUE(is_long_integer((*value)[0])) << literal;
    // Code that branches on `is_number()` will miss these values and has to ask `is_long_integer`
    // as well.
    EXPECT_FALSE((*value)[0].is_number()) << literal;
    EXPECT_EQ(long_integer_text((*value)[0]), literal);
    EXPECT_EQ(messages::describe((*value)[0]), "integer `" + literal + "`");
  }
  // This equals 2^64 too, but the point and exponent keep it an ordinary double.
  const Result<Json> fraction = read("1.8446744073709551616e19", RepeatedKeys::kRefuse);
  ASSERT_TRUE(fraction.has_value());
  EXPECT_TRUE(fraction->is_number_float());
  EXPECT_FALSE(is_long_integer(*fraction));
}

TEST(JsonReadTest, RefusedRepeatsNameTheKeyAtAnyDepth) {
  // Equal values do not excuse a repeat. In the last case `k` occurs once in each inner object, so
  // the outer `a` is the key named.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,"a":1})", "duplicate field `a`"},
      {R"({"a":1,"b":{"c":1,"d":2,"c":3}})", "duplicate field `c`"},
      {R"([{"x":[{"y":1,"y":2}]}])", "duplicate field `y`"},
      {R"({"a":{"k":1},"a":{"k":1}})", "duplicate field `a`"},
  };
  for (const auto& [text, message] : cases) {
    const Result<Json> value = read(text, RepeatedKeys::kRefuse);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error(), message);
  }
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(read(R"([{"a":1},{"a":2}])", RepeatedKeys::kRefuse).has_value());
  // Nesting is no repeat either, since each `a` belongs to a different object.
  EXPECT_TRUE(read(R"({"a":{"a":{"a":1}}})", RepeatedKeys::kRefuse).has_value());
}

TEST(JsonReadTest, KeptRepeatsStayAsMembersInWrittenOrder) {
  const Result<Json> value = read(R"({"a":1,"b":2,"a":3})", RepeatedKeys::kKeep);
  ASSERT_TRUE(value.has_value()) << value.error();
  std::vector<std::pair<std::string, int>> seen;
  // Walking the underlying container shows both `a` members, where a lookup by key could return
  // only one.
  for (const auto& [key, item] : *value->get_ptr<const Json::object_t*>())
    seen.emplace_back(key, item.get<int>());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"a", 3}}));
}

TEST(JsonReadTest, RefusesNestingDeeperThanTheLimit) {
  // The limit is inclusive: exactly `kMaxDepth` open arrays are accepted and one more is refused.
  const std::string at_limit = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(read(at_limit, RepeatedKeys::kRefuse).has_value());

  const std::string too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  const Result<Json> value = read(too_deep, RepeatedKeys::kRefuse);
  ASSERT_FALSE(value.has_value());
  // The text spells out 128 instead of using `kMaxDepth`, so a new limit in the message needs an
  // edit here.
  EXPECT_EQ(value.error(), "JSON nesting is deeper than 128 levels");

  // A hostile depth is refused without exhausting the stack.
  std::string hostile;
  // Builds a million bytes of objects that are opened and never closed. What matters is that
  // `read` returns an error at all.
  for (int i = 0; i < 200000; ++i) hostile += "{\"a\":";
  EXPECT_FALSE(read(hostile, RepeatedKeys::kKeep).has_value());
}

TEST(JsonWriteTest, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", "\"a/b\""},
      {"\xE2\x82\xB9 \xE0\xA4\xAE\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xA0\xE0\xA5\x80",
       "\"\xE2\x82\xB9 \xE0\xA4\xAE\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xA0\xE0\xA5\x80\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      // Invalid UTF-8 is replaced, never thrown on.
      {"ok\xff end", "\"ok\xEF\xBF\xBD end\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(Json(c.text)), c.written);
    EXPECT_EQ(write_sorted(SortedJson(c.text)), c.written);
    // Object keys must be escaped exactly like string values.
    EXPECT_EQ(write(Json::object({{c.text, 1}})), "{" + c.written + ":1}");
  }
}

TEST(JsonWriteTest, WritesDoublesShortestWithADigitAfterThePoint) {
  // Whole doubles keep `.0`, so they read back as floating point and not as integers. Plain
  // notation lasts through 1e14, and 1e15 switches to an exponent.
  const std::vector<std::pair<double, std::string>> cases = {
      {30.0, "30.0"},
      {32.5, "32.5"},
      {101.6, "101.6"},
      {0.0, "0.0"},
      {6553.5, "6553.5"},
      {-2.0, "-2.0"},
      {0.1, "0.1"},
      {1e14, "100000000000000.0"},
      {123456.789, "123456.789"},
      {1e15, "1e+15"},
      {5e-324, "5e-324"},
  };
  for (const auto& [number, written] : cases) {
    EXPECT_EQ(write(Json(number)), written);
    EXPECT_EQ(write_sorted(SortedJson(number)), written);
    // Shortest form that reads back to the same value.
    const Result<Json> back = read(written, RepeatedKeys::kRefuse);
    ASSERT_TRUE(back.has_value());
    // Exact comparison is intended, since the shortest form must restore the identical double,
    // down to the smallest positive one, 5e-324.
    EXPECT_EQ(back->get<double>(), number) << written;
  }
  // JSON has no spelling for NaN or infinity, so both are written as `null` and do not survive a
  // round trip.
  EXPECT_EQ(write(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(write(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonWriteTest, ResultsKeepInsertionOrderAndSortedWritesSortEveryLevel) {
  Json result = Json::object();
  result["zeta"] = 1;
  result["alpha"] = Json::object({{"y", 1}, {"b", 2}});
  result["mid"] = Json::array({Json::object({{"k", true}, {"c", nullptr}})});
  EXPECT_EQ(write(result), R"({"zeta":1,"alpha":{"y":1,"b":2},"mid":[{"k":true,"c":null}]})");

  SortedJson details = SortedJson::object();
  details["zeta"] = 1;
  details["alpha"] = SortedJson::object({{"y", 1}, {"b", 2}});
  details["mid"] = SortedJson::array({SortedJson::object({{"k", true}, {"c", nullptr}})});
  // Keys sort by byte value, so `U` (0x55) comes before `a` (0x61).
  details["Upper"] = "before lower case";
  EXPECT_EQ(write_sorted(details),
            R"({"Upper":"before lower case","alpha":{"b":2,"y":1},"mid":[{"c":null,"k":true}],"zeta":1})");
  // A result tree converted for an audit row sorts too.
  EXPECT_EQ(write_sorted(SortedJson(result)),
            R"({"alpha":{"b":2,"y":1},"mid":[{"c":null,"k":true}],"zeta":1})");
}

TEST(JsonWriteTest, IntegersArePlainDecimal) {
  const Json values = Json::array({0, -5, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(), std::uint32_t{4294967295u}});
  EXPECT_EQ(write(values), "[0,-5,-9223372036854775808,9223372036854775807,4294967295]");
}

TEST(JsonMessagesTest, DescribeWhatWasFound) {
  // Descriptions come from the parsed value, not its spelling, so `2e0` is shown as `2.0`. Strings
  // are escaped again as JSON, while arrays and objects give only their kind.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"4294967296", "integer `4294967296`"},
      {"2.0", "floating point `2.0`"},
      {"2e0", "floating point `2.0`"},
      {"0.5", "floating point `0.5`"},
      {R"("abc")", R"(string "abc")"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, description] : cases) {
    const Result<Json> value = read(text, RepeatedKeys::kRefuse);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(messages::describe(*value), description) << text;
  }
}

TEST(JsonMessagesTest, SentenceForms) {
  EXPECT_EQ(messages::invalid_type(Json("abc"), "u32"), R"(invalid type: string "abc", expected u32)");
  // Takes the digits as text, whereas `invalid_type` takes a value and describes it.
  EXPECT_EQ(messages::invalid_integer_value("-1", "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(messages::missing_field("pin"), "missing field `pin`");
  EXPECT_EQ(messages::duplicate_field("pin"), "duplicate field `pin`");
  EXPECT_EQ(messages::invalid_length(3, "fewer elements in array"),
            "invalid length 3, expected fewer elements in array");

  // The wording depends on how many names are known: none, one, two joined by "or", or a list
  // after "one of".
  const std::vector<std::string> none;
  const std::vector<std::string> one = {"a"};
  const std::vector<std::string> two = {"fullName", "pin"};
  const std::vector<std::string> three = {"a", "b", "c"};
  EXPECT_EQ(messages::unknown_field("x", none), "unknown field `x`, there are no fields");
  EXPECT_EQ(messages::unknown_field("x", one), "unknown field `x`, expected `a`");
  EXPECT_EQ(messages::unknown_field("x", two), "unknown field `x`, expected `fullName` or `pin`");
  EXPECT_EQ(messages::unknown_field("x", three), "unknown field `x`, expected one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace wexlo::json
