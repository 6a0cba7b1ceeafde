// A burst of datagrams handed on as one batch: when the link goes quiet, or
// at the latest when the burst is old enough; a clock of the test's own.
#include "doll/motor_burst.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using namespace std::chrono_literals;
using TClock = TMotorBurst::TClock;

TEST(MotorBurst, HandedOnWhenTheLinkGoesQuiet) {
  TMotorBurst burst(500us, 2ms);
  const TClock::time_point t0{};
  EXPECT_FALSE(burst.First());
  burst.Batch.push_back({3, 100});
  EXPECT_EQ(burst.Read(t0), t0 + 500us);
  burst.Batch.push_back({5, 200});
  EXPECT_EQ(burst.Read(t0 + 100us), t0 + 600us);  // a later read moves it
  EXPECT_EQ(burst.First(), t0);
  EXPECT_EQ(burst.Batch.size(), 2u);
  burst.Clear();
  EXPECT_TRUE(burst.Batch.empty());
  EXPECT_FALSE(burst.First());
  EXPECT_EQ(burst.Read(t0 + 20ms), t0 + 20ms + 500us);  // the next burst starts over
  EXPECT_EQ(burst.First(), t0 + 20ms);
}

// A sender that never pauses still gets its messages through every `longest`.
TEST(MotorBurst, AStreamWithoutPausesIsHandedOnEveryLongest) {
  TMotorBurst burst(500us, 2ms);
  const TClock::time_point t0{};
  int handedOn = 0;
  for (auto now = t0; now < t0 + 10ms; now += 300us) {
    burst.Batch.push_back({1, 1});
    if (burst.Read(now) <= now) {
      ++handedOn;
      EXPECT_LE(now - *burst.First(), 2ms + 300us);
      burst.Clear();
    }
  }
  EXPECT_EQ(handedOn, 4);  // at 2.1, 4.5, 6.9 and 9.3 ms
}

// As the programs make it: a lone datagram is handed on half a millisecond
// after it was read, and a burst that never pauses within 2 ms.
TEST(MotorBurst, ByDefaultALoneDatagramWaitsHalfAMillisecond) {
  TMotorBurst burst;
  const TClock::time_point t0{};
  burst.Batch.push_back({3, 100});
  EXPECT_EQ(burst.Read(t0), t0 + 500us);
  EXPECT_EQ(burst.Read(t0 + 1900us), t0 + 2400us);
  EXPECT_EQ(burst.Read(t0 + 2ms), t0 + 2ms);  // 2 ms after the first read: at once
}

}  // namespace
}  // namespace quillo
