// Colour spaces: linear light (how glTF keeps its colours) and sRGB (how a
// display shows 8-bit values and pictures are stored), per the sRGB standard
// (IEC 61966-2-1) curve.
#pragma once

#include "base/vector_types.h"

namespace quillo {

// A linear component 0..1 as sRGB 0..1; values outside 0..1 are clamped
// first, NaN gives 0.
float LinearToSrgb(float linear);
// An sRGB component 0..1 as linear light 0..1 (clamped likewise); the
// inverse of LinearToSrgb.
float SrgbToLinear(float srgb);
// The colour's red, green and blue converted; alpha is kept as it is.
TVector4f LinearToSrgb(const TVector4f& linear);
TVector4f SrgbToLinear(const TVector4f& srgb);

}  // namespace quillo
