/*
 * Resamples a picture to power-of-two sides, turning its rows over on the way, and on request
 * halves the result again and again down to 1 x 1. Each level is averaged from the one before it
 * and not from the picture, so the order of the list is also the order of the work.
 */
#include "model/texture_pyramid.h"

#include <algorithm>
#include <cstring>

namespace quillo {

namespace {

// 300 gives 512 and 512 stays 512; the doubling stops at 4096, so a side of 5000 is shrunk to
// 4096.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < 4096) p *= 2;
  return p;
}

// Resamples to the given size (nearest), flipping rows so that the bottom row comes first.
std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& rgba, int width, int height, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Row 0 of the result is the picture's last row. With height 3 and h 4, y = 0, 1, 2, 3 reads
    // rows 2, 2, 1, 0.
    const int sy = height - 1 - static_cast<int>(static_cast<long long>(y) * height / h);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * width / w);
      std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                  &rgba[(static_cast<std::size_t>(sy) * width + sx) * 4], 4);
    }
  }
  return out;
}

}  // namespace

std::vector<TTextureLevel> BuildTexturePyramid(const std::vector<std::uint8_t>& rgba, int width, int height,
                                               bool mipmaps) {
  std::vector<TTextureLevel> levels;
  if (width <= 0 || height <= 0) return levels;
  int w = PowerOfTwoAtLeast(width), h = PowerOfTwoAtLeast(height);
  levels.push_back({w, h, Resample(rgba, width, height, w, h)});
  while (mipmaps && (w > 1 || h > 1)) {
    // The next level: each texel the mean of up to four below it.
    const std::vector<std::uint8_t>& level = levels.back().Rgba;
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<std::uint8_t> next(static_cast<std::size_t>(nw) * nh * 4);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0, count = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              // The clamp matters once a side is down to 1: both steps then read the same texel,
              // so count is still 4 and the mean stays right.
              const int sx = std::min(w - 1, 2 * x + dx), sy = std::min(h - 1, 2 * y + dy);
              sum += level[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
              ++count;
            }
          // Adding half the count rounds to nearest: a sum of 10 over 4 texels gives 3, not 2.
          next[(static_cast<std::size_t>(y) * nw + x) * 4 + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    // Comes after the last read of `level`, which refers into `levels` and may dangle once
    // push_back reallocates.
    levels.push_back({nw, nh, std::move(next)});
    w = nw;
    h = nh;
  }
  return levels;
}

}  // namespace quillo
