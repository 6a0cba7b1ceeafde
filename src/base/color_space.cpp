#include "base/color_space.h"

#include <cmath>

namespace quillo {

namespace {

float Unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN fails both: 0

}  // namespace

float LinearToSrgb(float linear) {
  const float v = Unit(linear);
  if (v == 1) return 1;  // exactly: the curve's float arithmetic lands a hair above
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

float SrgbToLinear(float srgb) {
  const float v = Unit(srgb);
  if (v == 1) return 1;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

TVector4f LinearToSrgb(const TVector4f& linear) {
  return {LinearToSrgb(linear.x), LinearToSrgb(linear.y), LinearToSrgb(linear.z), linear.w};
}

TVector4f SrgbToLinear(const TVector4f& srgb) {
  return {SrgbToLinear(srgb.x), SrgbToLinear(srgb.y), SrgbToLinear(srgb.z), srgb.w};
}

}  // namespace quillo
