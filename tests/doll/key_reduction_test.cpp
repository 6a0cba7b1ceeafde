#include "doll/key_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "doll/demo_motion.h"

namespace quillo {
namespace {

// How far the motion is from the recording at its messages' times (the last
// message of a motor at one time counting).
double WorstMiss(const TMotion& motion, const std::vector<TTimedMotorMessage>& messages) {
  double worst = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const TTimedMotorMessage& m = messages[i];
    bool later = false;
    for (std::size_t j = i + 1; j < messages.size() && messages[j].Seconds == m.Seconds; ++j)
      later = later || messages[j].Message.Motor == m.Message.Motor;
    if (later) continue;
    const TMotionTrack* track = motion.Find(m.Message.Motor);
    if (track == nullptr) return INFINITY;
    worst = std::max(worst, std::fabs(track->Sample(m.Seconds) - m.Message.Position));
  }
  return worst;
}

// The demo's motion of every motor for `seconds` at `perSecond` messages a
// second per motor.
std::vector<TTimedMotorMessage> DemoRecording(double seconds, int perSecond) {
  std::vector<TTimedMotorMessage> messages;
  for (long tick = 0; tick <= static_cast<long>(seconds * perSecond); ++tick)
    for (std::uint32_t motor = 0; motor < 22; ++motor) {
      const double t = static_cast<double>(tick) / perSecond;
      messages.push_back({t, {motor, DemoPosition(motor, t)}});
    }
  return messages;
}

TEST(KeyReduction, TheToleranceHoldsAtEveryMessageAndSmoothInputKeepsFewKeys) {
  const std::vector<TTimedMotorMessage> recording = DemoRecording(8, 200);
  for (const double tolerance : {0.0, 0.5, 1.0, 3.0, 10.0}) {
    const TMotion motion = ReduceRecording(recording, tolerance, "demo");
    EXPECT_LE(WorstMiss(motion, recording), tolerance + 1e-9) << tolerance;
    std::size_t keys = 0;
    for (const TMotionTrack& track : motion.Tracks) keys += track.Keys.size();
    if (tolerance >= 1) {
      EXPECT_LE(keys, recording.size() / 20) << tolerance;
    }
  }
  const TMotion motion = ReduceRecording(recording, 1, "demo");
  EXPECT_EQ(motion.Tracks.size(), 22u);
  EXPECT_EQ(motion.Length, 8);
  EXPECT_EQ(motion.Name, "demo");
  // A motor that never moves keeps its first and last key.
  EXPECT_EQ(motion.Find(4)->Keys.size(), 2u);
}

// Positions are written as a person would: at most three decimals.
TEST(KeyReduction, PositionsAreWrittenWithAtMostThreeDecimals) {
  const TMotion motion = ReduceRecording(DemoRecording(8, 200), 1, "demo");
  std::size_t checked = 0;
  for (const TMotionTrack& track : motion.Tracks)
    for (const TMotionKey& key : track.Keys) {
      const std::string text = nlohmann::json(key.Position).dump();
      const std::size_t dot = text.find('.');
      EXPECT_TRUE(dot == std::string::npos || text.size() - dot - 1 <= 3) << text;
      ++checked;
    }
  EXPECT_GT(checked, 100u);
}

// Jumps, holds, messages out of order and several at one time: the last of
// a motor's messages at one time counts; the tolerance holds.
TEST(KeyReduction, JumpsHoldsAndRepeatedTimes) {
  std::vector<TTimedMotorMessage> recording = {
      {0, {5, 127}},   {0.5, {5, 127}}, {0.5, {5, 10}},  {0.501, {5, 250}}, {2, {5, 250}},
      {1.0, {6, 0}},   {3, {5, 0}},     {3, {6, 255}},   {0.2, {5, 127}},
  };
  for (const double tolerance : {0.0, 1.0}) {
    const TMotion motion = ReduceRecording(recording, tolerance, "jumps");
    EXPECT_LE(WorstMiss(motion, recording), tolerance + 1e-9);
    EXPECT_EQ(motion.Tracks[0].Motor, 5u);
    EXPECT_DOUBLE_EQ(motion.Tracks[0].Sample(0.5), 10);
    for (const TMotionTrack& track : motion.Tracks)
      for (std::size_t k = 1; k < track.Keys.size(); ++k) EXPECT_GT(track.Keys[k].Time, track.Keys[k - 1].Time);
  }
  // One message: one key.
  const std::vector<TTimedMotorMessage> one = {{1.5, {2, 99}}};
  const TMotion motion = ReduceRecording(one, 1, "one");
  ASSERT_EQ(motion.Tracks.size(), 1u);
  EXPECT_EQ(motion.Tracks[0].Keys, (std::vector<TMotionKey>{{1.5, 99, TMotionCurve::Linear}}));
}

}  // namespace
}  // namespace quillo
