/*
 * Exercises the conversions between text and values: trimming, parsing floats, integers and
 * booleans, and writing numbers back as text. The number parsers ignore white space around the
 * value but must use up all the rest, and they return an empty optional when they cannot. Written
 * floats go through the parser again to show that no precision is lost.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cimstructs/convert.hpp"

using namespace cimstructs;

TEST(Convert, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_ws("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim_ws("\xC2\xA0x\xE2\x80\x83"), "x");        // NBSP, EM SPACE
  EXPECT_EQ(trim_ws("\xE3\x80\x80x\xE2\x80\xA8"), "x");    // IDEOGRAPHIC SPACE, LINE SEPARATOR
  EXPECT_EQ(trim_ws("\xC2\x85"), "");                       // NEL only
  EXPECT_EQ(trim_ws("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // ZERO WIDTH SPACE is not White_Space
  // A two-byte letter comes through complete, so trimming has to work on whole characters and not
  // on single high bytes.
  EXPECT_EQ(trim_ws("\xC3\xA9"), "\xC3\xA9");
}

TEST(Convert, ParseFloatAccepts) {
  struct Case { const char* text; double value; };
  const Case cases[] = {
      {"1", 1.0}, {" 2.5 ", 2.5}, {"+3", 3.0}, {"-0.5", -0.5}, {".5", 0.5}, {"5.", 5.0},
      {"1e3", 1000.0}, {"1E-2", 0.01}, {"1e+2", 100.0}, {"0.1", 0.1}, {"007", 7.0},
  };
  for (const auto& c : cases) {
    auto v = parse_float(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    // Exact equality is intended: the parser has to return the double nearest to the text, the
    // same one the compiler picks for the literal.
    EXPECT_EQ(*v, c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(*parse_float("INF")));
  EXPECT_TRUE(std::isinf(*parse_float("-Infinity")));
  EXPECT_LT(*parse_float("-inf"), 0);
  EXPECT_TRUE(std::isnan(*parse_float("nAn")));
  // Too large a number becomes infinity and is not refused.
  EXPECT_TRUE(std::isinf(*parse_float("1e999")));
  EXPECT_EQ(*parse_float("-1e-999"), 0.0);
  // Too small a number becomes zero with its sign kept. Since -0.0 equals 0.0, only signbit can
  // tell the two apart.
  EXPECT_TRUE(std::signbit(*parse_float("-1e-999")));
}

TEST(Convert, ParseFloatRejects) {
  // Several of these would pass the C function strtod in full or in part, such as "0x10", "nan(1)"
  // and the leading "1" of "1e". Here the whole text must be a decimal number or a complete
  // infinity or NaN word.
  for (const char* text : {"", " ", "1,5", "0x10", "1 2", "1e", "1e+", "abc", "1.2.3", ".", "+", "infinit", "nan(1)",
                           "1f", "--1", "e5"}) {
    EXPECT_FALSE(parse_float(text).has_value()) << text;
  }
}

TEST(Convert, ParseInteger) {
  EXPECT_EQ(parse_integer(" 4 "), 4);
  EXPECT_EQ(parse_integer("-3"), -3);
  EXPECT_EQ(parse_integer("+0007"), 7);
  // Both ends of the 64-bit range are accepted and one step beyond is refused, not clamped or
  // wrapped. The digits 9223372036854775808 are valid only with a minus sign, so the sign has to
  // count in the range check.
  EXPECT_EQ(parse_integer("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "", "+", "4.0", "1e3", "four", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_integer(text).has_value()) << text;
  }
}

// Lower-case "true" counts once white space is trimmed. Neither "True" nor "1" does.
TEST(Convert, ParseBoolean) {
  EXPECT_TRUE(parse_boolean("true"));
  EXPECT_TRUE(parse_boolean(" true\n"));
  EXPECT_FALSE(parse_boolean("True"));
  EXPECT_FALSE(parse_boolean("1"));
  EXPECT_FALSE(parse_boolean(""));
}

// Floats are written without an exponent, whatever their size: 1e21 takes 22 digits and 1e-7
// becomes "0.0000001". Negative zero keeps its sign, while NaN loses it.
TEST(Convert, FloatText) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {1.0, "1"}, {0.1, "0.1"}, {-0.0, "-0"}, {0.0, "0"}, {0.0001, "0.0001"}, {2.5, "2.5"}, {-5.0, "-5"},
      {1e21, "1000000000000000000000"}, {123456.789, "123456.789"}, {1e-7, "0.0000001"},
      {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text);
  // A 1 followed by 300 zeros makes 301 characters.
  EXPECT_EQ(float_text(1e300).size(), 301u);
  EXPECT_EQ(float_text(1e300).find('e'), std::string::npos);
  // Shortest texts read back to the same value.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123.456e-10}) {
    // Includes the smallest and the largest finite double, where a lost digit would most likely
    // show.
    EXPECT_EQ(*parse_float(float_text(v)), v) << float_text(v);
  }
  EXPECT_EQ(integer_text(-5), "-5");
}
