// What a page may send, read as the server reads it: the two messages, and
// everything else as not ours.
#include "web/client_message.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(ClientMessage, MotorsAndShownAndNothingElse) {
  struct TCase {
    const char* Text;
    int Kind;  // 0 not ours, 1 motor, 2 shown
    std::uint32_t Motor = 0;
    std::int32_t Position = 0;
  };
  const TCase cases[] = {
      {R"({"type":"motor","motor":12,"position":200})", 1, 12, 200},
      {R"({"type":"motor","motor":0,"position":-2147483648})", 1, 0, INT32_MIN},
      {R"({"type":"motor","motor":65535,"position":2147483647})", 1, 65535, INT32_MAX},
      {R"({"type":"motor","motor":65536,"position":1})", 0},
      {R"({"type":"motor","motor":-1,"position":1})", 0},
      {R"({"type":"motor","motor":18446744073709551615,"position":1})", 0},
      {R"({"type":"motor","motor":3,"position":2147483648})", 0},
      {R"({"type":"motor","motor":3,"position":-2147483649})", 0},
      {R"({"type":"motor","motor":3,"position":"abc"})", 0},
      {R"({"type":"motor","motor":3.5,"position":1})", 0},
      {R"({"type":"motor","motor":3})", 0},
      {R"({"type":"shown","seq":7})", 2},
      {R"({"type":"shown","seq":-7})", 0},
      {R"({"type":"shown"})", 0},
      {R"({"type":"launch"})", 0},
      {R"({"type":5})", 0},
      {R"([1,2])", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TClientMessage message = ReadClientMessage(c.Text);
    ASSERT_EQ(static_cast<int>(message.index()), c.Kind);
    if (const auto* motor = std::get_if<TClientMotor>(&message)) {
      EXPECT_EQ(motor->Motor, c.Motor);
      EXPECT_EQ(motor->Position, c.Position);
    }
    if (const auto* shown = std::get_if<TClientShown>(&message)) {
      EXPECT_EQ(shown->Seq, 7u);
    }
  }
}

}  // namespace
}  // namespace quillo
