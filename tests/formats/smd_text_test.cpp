#include "formats/smd_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace quillo {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream stream(text);
  const TTextLines lines(stream);
  std::vector<std::string> result;
  for (int i = 0; i < lines.Count(); ++i) result.emplace_back(lines.Line(i));
  return result;
}

std::vector<std::string> Fields(const std::string& line) {
  TFieldSplitter splitter;
  splitter.Split(line);
  std::vector<std::string> result;
  for (int i = 0; i < splitter.Count(); ++i) result.emplace_back(splitter.Field(i));
  return result;
}

using Strings = std::vector<std::string>;

TEST(SmdText, LineBreaks) {
  struct Case {
    std::string Text;
    Strings Expected;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR: two breaks
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.Text), c.Expected) << c.Text.size();
  std::istringstream stream("x\ny");
  stream.get();  // reading starts at the stream's position
  const TTextLines rest(stream);
  EXPECT_EQ(rest.Count(), 2);
  EXPECT_EQ(rest.Line(0), "");
  EXPECT_THROW(rest.Line(2), EListError);
}

TEST(SmdText, FieldRule) {
  struct Case {
    std::string Line;
    Strings Expected;
  };
  const Case cases[] = {
      {"  0 \"left leg\"   -1", {"0", "left leg", "-1"}},
      {"0,\"a,b\",1", {"0", "a,b", "1"}},
      {"1 , 2,,3", {"1", "2", "", "3"}},
      {"\"say \"\"hi\"\"\" x", {"say \"hi\"", "x"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"a\"b c", {"a\"b", "c"}},
      {"1\t2\x01" "3", {"1", "2", "3"}},
      {"1,", {"1", ""}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(c.Line), c.Expected) << c.Line;
  EXPECT_THROW(Fields("0 \"open ended"), Exception);
}

TEST(SmdText, Integers) {
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt("-01"), -1);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  for (const char* bad : {"", "-", "1.0", "x1", "2147483648", "99999999999999999999"}) {
    try {
      StrToInt(bad);
      FAIL() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(SmdText, RealScan) {
  struct Case {
    const char* Text;
    bool Parses;
    double Expected;
  };
  const Case cases[] = {
      {"1.5E2", true, 150},  {"abc", false, 0},  {"1e", false, 0},      {"-", true, -0.0},
      {"-0", true, -0.0},    {".5", true, 0.5},  {"+3", true, 3},       {"0 5", true, 5},
      {"5 0", false, 0},     {"2,5", true, 2.5}, {"  ", true, 0},       {"7  ", true, 7},
      {"2.5e-1", true, 0.25}, {"1.2.3", false, 0}, {"1-", false, 0},    {"1e+2", true, 100},
      {"", false, 0},        {"1e2x", false, 0}, {"0.000001", true, 1e-6},
  };
  for (const Case& c : cases) {
    long double value = 99;
    EXPECT_EQ(TryParseFloat(c.Text, value), c.Parses) << c.Text;
    const float stored = static_cast<float>(ParseFloatOr(c.Text, 0));
    EXPECT_EQ(stored, static_cast<float>(c.Expected)) << c.Text;
    EXPECT_EQ(std::signbit(stored), std::signbit(c.Expected)) << c.Text;
  }
  // The power of ten comes from exp((e - f) ln 10) in extended precision.
  EXPECT_EQ(ParseFloatOr("1.570796", 0), 1570796 * std::exp(-6 * 2.302585092994045684017991454684364208L));
}

// The reader's quick path for plain decimals must round exactly as the full
// scan's extended-precision multiply followed by the store to a float.
TEST(SmdText, QuickPathRoundsLikeTheFullScan) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 19);
    std::string text = (random() & 1) ? "-" : "";
    const int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && point < digits) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    const float quick = ParseFloatField(text);
    const float full = static_cast<float>(ParseFloatOr(text, 0));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(quick), std::bit_cast<std::uint32_t>(full)) << text;
  }
}

// The one-pass reading of a field gives what the field rule and the full scan
// give, and declines what they handle otherwise.
TEST(SmdText, QuickFieldsAgreeWithTheFieldRule) {
  std::mt19937_64 random(9);
  const char alphabet[] = "0123456789.-+e, \"x";
  for (int i = 0; i < 100000; ++i) {
    std::string field;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < length; ++k)
      field += (random() % 4 == 0) ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>('0' + random() % 10);
    const std::string line = field + (random() % 2 ? "  12.5" : "");
    const char* p = line.data();
    float quick = 0;
    if (!QuickDecimalField(p, line.data() + line.size(), quick)) continue;
    TFieldSplitter fields;
    try {
      fields.Split(line);
    } catch (const Exception&) {
      continue;  // a later field is broken: the reader reports that through the field rule
    }
    ASSERT_EQ(std::bit_cast<std::uint32_t>(quick), std::bit_cast<std::uint32_t>(ParseFloatField(fields.Field(0))))
        << line;
    std::size_t next = std::min(line.find(' '), line.size());  // past the field and its blanks
    while (next < line.size() && line[next] == ' ') ++next;
    ASSERT_EQ(static_cast<std::size_t>(p - line.data()), next) << line;
  }
}

}  // namespace
}  // namespace quillo
