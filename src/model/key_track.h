// The key frames of one animated property (a translation, a rotation or a
// scale) and their sampling at any time: what a model file's animation
// channels hold, turned into the skeleton frames the actor plays (beside
// frame interpolation, which blends stored frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillo {

enum class TKeyInterpolation : std::uint8_t {
  Linear,      // straight between keys (rotations: normalised, along the shorter arc)
  Step,        // each key holds until the next
  CubicSpline  // read at its key values, between them as Linear
};

// A track over storage that is not its own. Times ascend (at least one key);
// Values hold Width numbers per key, three times that for CubicSpline (in
// tangent, value, out tangent): the caller checks this once, sampling
// trusts it. Width is 3 (a vector) or 4 (a rotation quaternion x, y, z, w).
struct TKeyTrack {
  std::span<const float> Times;
  std::span<const float> Values;
  int Width = 3;
  TKeyInterpolation Interpolation = TKeyInterpolation::Linear;

  // Whether Values has the size Times and Width call for.
  bool Consistent() const;
};

// Where the last sample of a track was: samples at times that only grow
// resume from it, so a whole animation costs one pass over the keys.
struct TKeyCursor {
  std::size_t Key = 0;  // the last key at or before the time sampled last
};

// How many samples `rate` a second (the first at 0) take to reach a track
// ending at `end` seconds: the last sample at or just before the end. Times
// stored as 32-bit floats fall a hair short of a sample (34.8 s as
// 34.79999924): within a thousandth of a sample the end counts as reached.
std::size_t SamplesToCover(float end, double rate);

// The track's value at `time` (seconds) into `out` (Width numbers): before
// the first key its value, after the last key its value. A rotation comes
// out normalised (the identity when it has no length). Allocates nothing.
void SampleKeys(const TKeyTrack& track, float time, TKeyCursor& cursor, float* out);

}  // namespace quillo
