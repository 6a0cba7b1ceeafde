#include "model/key_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillo {
namespace {

// A vector track sampled before, on, between and after its keys, each way.
TEST(KeyTrack, LinearStepAndCubicSplineBetweenKeys) {
  const std::vector<float> times = {1, 2, 4};
  const std::vector<float> values = {0, 0, 0, 10, 20, 30, 30, 20, 10};
  // Cubic: in tangent, value, out tangent per key; the tangents are not read.
  std::vector<float> cubic;
  for (std::size_t k = 0; k < 3; ++k)
    for (int part = 0; part < 3; ++part)
      for (std::size_t c = 0; c < 3; ++c) cubic.push_back(part == 1 ? values[3 * k + c] : 99.0f);
  struct Case {
    float Time;
    float Linear, Step;  // the first component
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {1.5f, 5, 0}, {2, 10, 10}, {3, 20, 10}, {4, 30, 30}, {9, 30, 30}};
  for (const TKeyInterpolation kind :
       {TKeyInterpolation::Linear, TKeyInterpolation::Step, TKeyInterpolation::CubicSpline}) {
    const TKeyTrack track{times, kind == TKeyInterpolation::CubicSpline ? std::span<const float>(cubic) : values, 3,
                          kind};
    ASSERT_TRUE(track.Consistent());
    TKeyCursor cursor;
    for (const Case& c : cases) {
      float out[3];
      SampleKeys(track, c.Time, cursor, out);
      EXPECT_FLOAT_EQ(out[0], kind == TKeyInterpolation::Step ? c.Step : c.Linear) << c.Time;
    }
    // An earlier time after a later one starts again from the first key.
    float out[3];
    SampleKeys(track, 1.5f, cursor, out);
    EXPECT_FLOAT_EQ(out[0], kind == TKeyInterpolation::Step ? 0 : 5);
  }
  EXPECT_FALSE((TKeyTrack{times, std::span<const float>(values).first(8), 3, TKeyInterpolation::Linear}.Consistent()));
}

// Rotations blend along the shorter arc (a key stored with the opposite
// sign is the same rotation) and come out normalised.
TEST(KeyTrack, RotationsTakeTheShorterArcAndStayUnit) {
  const float s = std::sqrt(0.5f);
  const std::vector<float> times = {0, 1};
  // No turn, then a quarter turn about z stored as its negative.
  const std::vector<float> values = {0, 0, 0, 1, 0, 0, -s, -s};
  const TKeyTrack track{times, values, 4, TKeyInterpolation::Linear};
  TKeyCursor cursor;
  float q[4];
  SampleKeys(track, 0.5f, cursor, q);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6);
  EXPECT_NEAR(std::fabs(2 * std::atan2(q[2], q[3])), std::acos(-1.0) / 4, 1e-5);  // an eighth turn, not 7/8
  const std::vector<float> nothing = {0, 0, 0, 0};
  SampleKeys({std::span<const float>(times).first(1), nothing, 4, TKeyInterpolation::Linear}, 0, cursor, q);
  EXPECT_EQ(q[3], 1.0f);  // no length: no turn
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// An animation of n frames written at 10 frames a second ends at (n - 1) / 10
// seconds, stored as a float; reading it back samples n frames, for every n.
TEST(KeyTrack, FloatEndTimesKeepTheirLastFrame) {
  for (std::size_t n = 1; n <= 10000; ++n) {
    const auto end = static_cast<float>(static_cast<double>(n - 1) / 10);
    ASSERT_EQ(SamplesToCover(end, 10), n) << "an end of " << end << " s";
  }
  EXPECT_EQ(SamplesToCover(34.79999924f, 10), 349u);
  EXPECT_EQ(SamplesToCover(0.05f, 10), 1u);   // half a frame: not reached
  EXPECT_EQ(SamplesToCover(0.099f, 10), 1u);  // a hundredth of a frame short: not reached either
  EXPECT_EQ(SamplesToCover(0, 10), 1u);
}

}  // namespace
}  // namespace quillo
