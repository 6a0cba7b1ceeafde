/*
 * Samples key frames held in storage owned elsewhere. SampleKeys finds the key at or before the
 * time, starting from the caller's cursor, and blends it with the next one. The cursor is the only
 * state kept between calls, so each track needs its own.
 */
#include "model/key_track.h"

#include <algorithm>
#include <cmath>

namespace quillo {

bool TKeyTrack::Consistent() const {
  const std::size_t per = static_cast<std::size_t>(Width) * (Interpolation == TKeyInterpolation::CubicSpline ? 3 : 1);
  return (Width == 3 || Width == 4) && !Times.empty() && Values.size() == Times.size() * per;
}

std::size_t SamplesToCover(float end, double rate) {
  // An end of 34.79999924 at rate 30 gives 1043.99998, which the margin lifts to 1044; with the
  // sample at 0 that makes 1045.
  const double last = std::floor(static_cast<double>(end) * rate + 1e-3);
  return last > 0 ? static_cast<std::size_t>(last) + 1 : 1;
}

void SampleKeys(const TKeyTrack& track, float time, TKeyCursor& cursor, float* out) {
  const auto n = static_cast<std::size_t>(track.Width);
  const std::size_t keys = track.Times.size();
  const bool cubic = track.Interpolation == TKeyInterpolation::CubicSpline;
  const auto value = [&](std::size_t k, std::size_t c) {
    return static_cast<double>(track.Values[(cubic ? 3 * k + 1 : k) * n + c]);  // cubic: the middle of three
  };
  // Needs at least one key, since keys - 1 would wrap at zero.
  std::size_t k = std::min(cursor.Key, keys - 1);
  if (track.Times[k] > time) k = 0;  // an earlier time than the last: from the start
  while (k + 1 < keys && track.Times[k + 1] <= time) ++k;
  cursor.Key = k;
  double f = 0;
  if (k + 1 < keys && time > track.Times[k] && track.Interpolation != TKeyInterpolation::Step)
    f = (static_cast<double>(time) - track.Times[k]) / (static_cast<double>(track.Times[k + 1]) - track.Times[k]);
  // On the last key next is k itself and f is 0, so that key's value comes out.
  const std::size_t next = std::min(k + 1, keys - 1);
  if (n == 4) {
    // Normalised linear blend, along the shorter arc.
    double dot = 0;
    for (std::size_t c = 0; c < 4; ++c) dot += value(k, c) * value(next, c);
    // A quaternion and its negative are the same rotation, so flipping one turns the blend onto
    // the shorter arc.
    const double sign = dot < 0 ? -1 : 1;
    double q[4], length = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      q[c] = value(k, c) * (1 - f) + sign * value(next, c) * f;
      length += q[c] * q[c];
    }
    length = std::sqrt(length);
    // Written as a negation so that a NaN length also gives the identity.
    if (!(length > 1e-12)) {
      out[0] = out[1] = out[2] = 0;
      out[3] = 1;
      return;
    }
    for (std::size_t c = 0; c < 4; ++c) out[c] = static_cast<float>(q[c] / length);
  } else {
    for (std::size_t c = 0; c < n; ++c) out[c] = static_cast<float>(value(k, c) * (1 - f) + value(next, c) * f);
  }
}

}  // namespace quillo
