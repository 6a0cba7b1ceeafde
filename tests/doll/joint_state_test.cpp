#include "doll/joint_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

TEST(JointState, DatagramsReadAsTheMessageHasThem) {
  const std::string many = [] {
    std::string names, positions;
    for (std::size_t i = 0; i <= kMaxJointValues; ++i) {
      names += (i == 0 ? "\"j" : ", \"j") + std::to_string(i) + "\"";
      positions += i == 0 ? "0" : ", 0";
    }
    return "{\"name\": [" + names + "], \"position\": [" + positions + "]}";
  }();
  struct Case {
    std::string Text;
    std::vector<std::pair<std::string, float>> Wanted;  // empty: refused
    const char* Why;                                   // part of the reason, when refused
  };
  const Case cases[] = {
      {R"({"name": ["elbow", "wrist"], "position": [0.5, -0.25]})", {{"elbow", 0.5f}, {"wrist", -0.25f}}, ""},
      {R"( {"header": {"stamp": 3}, "name": ["a"], "position": [1], "velocity": [], "effort": []})", {{"a", 1.0f}}, ""},
      {R"({"name": [], "position": []})", {}, ""},
      {R"({"name": ["a", "b"], "position": [1]})", {}, "lists of one length"},
      {R"({"name": ["a"]})", {}, "needs \"name\" and \"position\""},
      {R"({"name": ["a"], "position": ["1"]})", {}, "not a finite number"},
      {R"({"name": ["a"], "position": [1e300]})", {}, "not a finite number"},
      {R"({"name": [""], "position": [1]})", {}, "has no name"},
      {R"({"name": [3], "position": [1]})", {}, "has no name"},
      {R"({"name": ["a"], "position": [1])", {}, "not JSON"},
      {many, {}, "more than 1024 joints"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 80));
    ASSERT_TRUE(IsJointStateDatagram(c.Text.data(), c.Text.size()));
    std::vector<TJointValue> out{{"before", 2}};
    std::string why;
    const bool read = DecodeJointStateDatagram(c.Text.data(), c.Text.size(), out, why);
    EXPECT_EQ(read, std::string(c.Why).empty()) << why;
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    ASSERT_EQ(out.size(), 1 + c.Wanted.size());
    for (std::size_t i = 0; i < c.Wanted.size(); ++i) {
      EXPECT_EQ(out[i + 1].Name, c.Wanted[i].first);
      EXPECT_EQ(out[i + 1].Value, c.Wanted[i].second);
    }
  }
  const char binary[8] = {12, 0, 0, 0, 127, 0, 0, 0};
  EXPECT_FALSE(IsJointStateDatagram(binary, sizeof binary));
  EXPECT_FALSE(IsJointStateDatagram("12 127\n", 7));
}

TEST(JointState, WrittenAsReadAndTypedAsNameEqualsValue) {
  const std::vector<TJointValue> values{{"shoulder_pan_joint", 0.5f}, {"slide", -0.001f}};
  const std::string text = EncodeJointStateDatagram(values);
  std::vector<TJointValue> back;
  std::string why;
  ASSERT_TRUE(DecodeJointStateDatagram(text.data(), text.size(), back, why)) << why;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].Name, "slide");
  EXPECT_EQ(back[1].Value, -0.001f);

  TJointValue value;
  ASSERT_TRUE(ParseJointAssignment("elbow=0.5", value));
  EXPECT_EQ(value.Name, "elbow");
  EXPECT_EQ(value.Value, 0.5f);
  ASSERT_TRUE(ParseJointAssignment("a=b=-1e-3", value));  // the last "=" divides
  EXPECT_EQ(value.Name, "a=b");
  for (const char* bad : {"elbow", "=1", "elbow=", "elbow=x", "elbow=nan", "elbow=1e99", "elbow=1.5 "})
    EXPECT_FALSE(ParseJointAssignment(bad, value)) << bad;
}

}  // namespace
}  // namespace quillo
