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
#include "formats/smd_line_scan.h"

namespace quillo {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream stream(text);
  const TStreamText held(stream);
  std::vector<std::string> result;
  for (TLineCursor lines(held.Text()); !lines.AtEnd(); lines.Next()) result.emplace_back(lines.Line());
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
  const TStreamText rest(stream);
  TLineCursor lines(rest.Text());
  EXPECT_EQ(lines.Line(), "");
  lines.Next();
  EXPECT_EQ(lines.Line(), "y");
  lines.Next();
  EXPECT_TRUE(lines.AtEnd());
  try {
    lines.Line();
    FAIL() << "a line past the last";
  } catch (const EListError& e) {
    EXPECT_EQ(std::string(e.what()), "List index out of bounds (2)");
  }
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
      {"1\t2\x01"
       "3",
       {"1", "2", "3"}},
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
      {"1.5E2", true, 150}, {"abc", false, 0}, {"1e", false, 0},       {"-", true, -0.0},        {"-0", true, -0.0},
      {".5", true, 0.5},    {"+3", true, 3},   {"0 5", true, 5},       {"5 0", false, 0},        {"2,5", true, 2.5},
      {"  ", true, 0},      {"7  ", true, 7},  {"2.5e-1", true, 0.25}, {"1.2.3", false, 0},      {"1-", false, 0},
      {"1e+2", true, 100},  {"", false, 0},    {"1e2x", false, 0},     {"0.000001", true, 1e-6},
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

// What the field rule reads from a vertex line, against the quick path's
// reading: the parent bone below twelve fields (a tenth passed over), the
// links from twelve on; every value bit for bit.
void ExpectFieldRuleValues(const TFieldSplitter& fields, const TQuickVertex& vertex, std::string_view line) {
  const bool linked = fields.Count() >= 12;
  ASSERT_TRUE(fields.Count() == 9 || fields.Count() == 10 || linked) << line;
  const auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  for (int f = 0; f < 8; ++f)
    ASSERT_TRUE(same(vertex.Values[f], ParseFloatField(fields.Field(f + 1)))) << line << " field " << f + 1;
  if (!linked) {
    ASSERT_EQ(vertex.LinkCount, 0) << line;
    ASSERT_EQ(vertex.Bone, StrToInt(fields.Field(0))) << line;
    if (fields.Count() == 10) {
      ASSERT_EQ(fields.Field(9).find_first_not_of("0123456789"), std::string_view::npos) << line;
    }
    return;
  }
  ASSERT_EQ(vertex.LinkCount, StrToInt(fields.Field(9))) << line;
  ASSERT_EQ(fields.Count(), 10 + 2 * vertex.LinkCount) << line;
  for (int i = 0; i < vertex.LinkCount; ++i) {
    ASSERT_EQ(vertex.LinkBones[i], StrToInt(fields.Field(10 + 2 * i))) << line;
    ASSERT_TRUE(same(vertex.LinkWeights[i], ParseFloatField(fields.Field(11 + 2 * i)))) << line;
  }
}

// The one-pass reading of a vertex line gives what the field rule and the
// full scan give, stops where the line does, and declines what they handle
// otherwise.
TEST(SmdText, QuickVertexLinesAgreeWithTheFieldRule) {
  std::mt19937_64 random(9);
  const char alphabet[] = "0123456789.-+e, \"x\t";
  const std::string before = "triangles\r\nnull.bmp\r\n";  // what precedes a vertex line in a file
  int accepted[2] = {0, 0};                                // without and with links
  for (int i = 0; i < 100000; ++i) {
    std::string line;
    // Nine fields, a tenth, or a link count and its pairs (the count right
    // most of the time, the pairs sometimes short or long).
    int count = 9 + static_cast<int>(random() % 2);
    std::string linkCount;
    if (random() % 3 == 0) {
      const int links = static_cast<int>(random() % 10);
      linkCount = std::to_string(links);
      count = 10 + 2 * links + (random() % 4 == 0 ? static_cast<int>(random() % 3) - 1 : 0);
    }
    for (int f = 0; f < count; ++f) {
      if (f == 9 && !linkCount.empty()) {
        line += linkCount + (f + 1 < count ? " " : "");
        continue;
      }
      line.append(random() % 6, ' ');
      const int length = 1 + static_cast<int>(random() % (random() % 8 == 0 ? 20 : 10));
      for (int k = 0; k < length; ++k) {
        const bool odd = random() % 40 == 0;
        line += odd ? alphabet[random() % (sizeof alphabet - 1)]
                    : (k == length - 5 && f > 0 ? '.' : static_cast<char>('0' + random() % 10));
      }
      if (f + 1 < count) line += ' ';
    }
    line.append(random() % 3, ' ');
    const char* breaks[] = {"\r\n", "\n", "\r", ""};
    const std::string text = before + line + breaks[random() % 4] + (random() % 2 ? "kelmar6.bmp\r\n" : "");
    const char* start = text.data() + before.size();
    TQuickVertex vertex{};
    const char* stop = QuickVertexLine(text.data(), start, text.data() + text.size(), vertex);
    if (stop == nullptr) continue;
    ASSERT_EQ(std::string_view(start, static_cast<std::size_t>(stop - start)), line);
    TFieldSplitter fields;
    fields.Split(line);
    ASSERT_NO_FATAL_FAILURE(ExpectFieldRuleValues(fields, vertex, line));
    ++accepted[vertex.LinkCount > 0];
  }
  EXPECT_GT(accepted[0], 1000);  // the quick path was taken, not only declined
  EXPECT_GT(accepted[1], 100);
}

// A frame's bone line read in one pass gives the field rule's bone and six
// values bit for bit; any other shape is declined.
TEST(SmdText, QuickBoneLinesAgreeWithTheFieldRule) {
  std::mt19937_64 random(11);
  const char alphabet[] = "0123456789.-+e, \"x\t";
  const std::string before = "skeleton\r\ntime 0\r\n";
  int accepted = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string line(random() % 3, ' ');
    const int count = 6 + static_cast<int>(random() % 3);
    for (int f = 0; f < count; ++f) {
      const int length = 1 + static_cast<int>(random() % 10);
      for (int k = 0; k < length; ++k) {
        const bool odd = random() % 60 == 0;
        line += odd ? alphabet[random() % (sizeof alphabet - 1)]
                    : (k == length - 4 && f > 0 ? '.' : static_cast<char>('0' + random() % 10));
      }
      line.append(f + 1 < count ? 1 + random() % 3 : random() % 2, random() % 4 ? ' ' : '\t');
    }
    const std::string text = before + line + "\r\n  1 0 0 0 0 0 0\r\nend\r\n";
    const char* start = text.data() + before.size();
    std::int32_t bone = 0;
    float values[6];
    const char* stop = QuickBoneLine(text.data(), start, text.data() + text.size(), bone, values);
    if (stop == nullptr) continue;
    ++accepted;
    ASSERT_EQ(std::string_view(start, static_cast<std::size_t>(stop - start)), line);
    TFieldSplitter fields;
    fields.Split(line);
    ASSERT_EQ(fields.Count(), 7) << line;
    ASSERT_EQ(bone, StrToInt(fields.Field(0))) << line;
    for (int f = 0; f < 6; ++f)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(values[f]),
                std::bit_cast<std::uint32_t>(ParseFloatField(fields.Field(f + 1))))
          << line << " field " << f + 1;
  }
  EXPECT_GT(accepted, 1000);
}

// The line end is the first CR or LF; the hash depends on the line's bytes
// alone, not on what follows the break or where the line lies.
TEST(SmdText, LineEndAndHash) {
  const std::string filler(40, 'z');
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 90u}) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
    std::uint64_t first = 0, second = 0;
    const std::string a = line + "\r\n" + filler;
    const std::string b = "x" + line + "\nq" + filler;
    const char* stopA = LineEndAndHash(a.data(), a.data() + a.size(), first);
    const char* stopB = LineEndAndHash(b.data() + 1, b.data() + b.size(), second);
    ASSERT_EQ(stopA, a.data() + length);
    ASSERT_EQ(stopB, b.data() + 1 + length);
    EXPECT_EQ(first, second) << length;
  }
  // No break before the last 16 bytes of the text: no answer.
  const std::string tail = "0123456789abcdef0123\r\n";
  std::uint64_t hash = 0;
  EXPECT_EQ(LineEndAndHash(tail.data(), tail.data() + tail.size(), hash), nullptr);
}

// Every ordinary line is taken, with the values the field rule gives; lines
// of other shapes are left to the field rule.
TEST(SmdText, QuickVertexLineShapes) {
  struct Case {
    const char* Line;
    bool Quick;
  };
  const Case cases[] = {
      {" 14    0.0000    0.0000  -85.0000    0.0000    0.0000   -1.0000    0.0312    0.0000", true},
      {"0 1.000000 -2.500000 3 0 0 1 .5 5.", true},
      {"+3 -0.0 -0 +1.25 0.1 0.2 0.3 1234567.123456 0.75", true},
      {"2147483647 1 2 3 4 5 6 7 8", false},  // a bone beyond nine digits
      {"1 2 3 4 5 6 7 8", false},             // eight fields
      {"1 2 3 4 5 6 7 8 9 0", true},          // a tenth field of digits: passed over
      {"1 2 3 4 5 6 7 8 9 10 \t", true},
      {"1 2 3 4 5 6 7 8 9 0 3", false},  // eleven
      {"1 2 3 4 5 6 7 8 9 1.0", false},  // a tenth that is not digits alone
      {"1 2 3 4 5 6 7 8 9 0x", false},
      {"1 2,3 4 5 6 7 8 9", false},                 // a comma
      {"1 2 3 4 5 6 7 8 1e2", false},               // an exponent
      {"1 2 3 4 5 6 7 8 \"9\"", false},             // a quote
      {"1.5 2 3 4 5 6 7 8 9", false},               // a real bone
      {"1 2 3 4 5 6 7 8 - ", false},                // a sign alone
      {"1 2 3 4 5 6 7 8 1234567890123456", false},  // a field longer than the window
      {"0 1 2 3 4 5 6 7 8 1 5 1.000000", true},     // one link
      {"0 1 2 3 4 5 6 7 8 4 1 0.25 2 0.25 3 0.25 4 0.25", true},
      {"0 1 2 3 4 5 6 7 8 2 1 0.5", false},    // fewer pairs than the count: the field rule's error
      {"0 1 2 3 4 5 6 7 8 1 1 0.5 9", false},  // a field after the pairs
      {"0 1 2 3 4 5 6 7 8 9 1 .1 2 .1 3 .1 4 .1 5 .1 6 .1 7 .1 8 .1 9 .1", false},  // beyond the quick links
      {"0 1 2 3 4 5 6 7 8 1 1.5 1", false},                                         // a real bone
      {"0 1 2 3 4 5 6 7 8 1+7 9.5", false},  // a tenth field that only starts with digits
  };
  for (const Case& c : cases) {
    const std::string text = std::string("triangles\r\nnull.bmp\r\n") + c.Line + "\r\nkelmar6.bmp\r\nend\r\n";
    const char* start = text.data() + 21;
    TQuickVertex vertex{};
    const char* stop = QuickVertexLine(text.data(), start, text.data() + text.size(), vertex);
    ASSERT_EQ(stop != nullptr, c.Quick) << c.Line;
    if (stop == nullptr) continue;
    EXPECT_EQ(*stop, '\r');
    TFieldSplitter fields;
    fields.Split(c.Line);
    ASSERT_NO_FATAL_FAILURE(ExpectFieldRuleValues(fields, vertex, c.Line));
  }
}

}  // namespace
}  // namespace quillo
