#include "base/color_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillo {
namespace {

// Values of the sRGB standard's curve, both ways, with the ends and the
// values outside 0..1 clamped.
TEST(ColorSpace, TheStandardCurveBothWays) {
  struct Case {
    float Linear, Srgb;
  };
  const Case cases[] = {{0, 0},           {0.002f, 0.02584f}, {0.0031308f, 0.04045f}, {0.18f, 0.46135f},
                        {0.5f, 0.73536f}, {0.837f, 0.92461f}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Linear);
    EXPECT_NEAR(LinearToSrgb(c.Linear), c.Srgb, 2e-4f);
    EXPECT_NEAR(SrgbToLinear(c.Srgb), c.Linear, 2e-4f);
    EXPECT_NEAR(SrgbToLinear(LinearToSrgb(c.Linear)), c.Linear, 1e-5f);
  }
  EXPECT_EQ(LinearToSrgb(-1.0f), 0.0f);
  EXPECT_EQ(LinearToSrgb(2.0f), 1.0f);
  EXPECT_EQ(SrgbToLinear(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  const TVector4f colour = LinearToSrgb(TVector4f{0.837f, 0.302f, 0.264f, 0.5f});
  EXPECT_NEAR(colour.x * 255, 236, 1);  // Xbot's body as other viewers show it
  EXPECT_NEAR(colour.y * 255, 150, 1);
  EXPECT_NEAR(colour.z * 255, 141, 1);
  EXPECT_EQ(colour.w, 0.5f);  // alpha is no colour
}

}  // namespace
}  // namespace quillo
