#include "doll/motor_recording.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/exceptions.h"

namespace quillo {
namespace {

TEST(MotorRecording, ReadsEveryLineAndSkipsBlankOnes) {
  std::istringstream in("0 11 127\r\n\n  \t\n0.250 -1 5\n12.5\t4294967295\t-2147483648\n");
  const std::vector<TTimedMotorMessage> messages = ReadMotorRecording(in, "walk.txt");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Seconds, 0.0);
  EXPECT_EQ(messages[0].Message.Motor, 11u);
  EXPECT_EQ(messages[0].Message.Position, 127);
  EXPECT_EQ(messages[1].Seconds, 0.25);
  EXPECT_EQ(messages[1].Message.Motor, 4294967295u);
  EXPECT_EQ(messages[2].Message.Position, INT32_MIN);
}

TEST(MotorRecording, BadLinesAreNamedByFileAndLine) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  for (const Case& c : {
           Case{"0 1 2\nfoo bar\n", "r.txt:2: expected \"SECONDS MOTOR POSITION\", got 'foo bar'"},
           Case{"0 1\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '0 1'"},
           Case{"0 1 2 3\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '0 1 2 3'"},
           Case{"-1 1 2\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '-1 1 2'"},
           Case{"inf 1 2\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got 'inf 1 2'"},
           Case{"0 1 2147483648\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '0 1 2147483648'"},
           Case{"\x89PNG\r\n\x1a\n", "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '\\x89PNG'"},
           Case{std::string(50, 'x'),
                "r.txt:1: expected \"SECONDS MOTOR POSITION\", got '" + std::string(40, 'x') + "...'"},
           Case{"", "r.txt: holds no motor messages"},
           Case{"\n \n", "r.txt: holds no motor messages"},
       }) {
    std::istringstream in(c.Text);
    try {
      ReadMotorRecording(in, "r.txt");
      FAIL() << c.Text;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

}  // namespace
}  // namespace quillo
