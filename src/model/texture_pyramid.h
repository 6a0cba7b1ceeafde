// A picture as a texture takes it: its size rounded up to powers of two
// (nearest texel), rows from the bottom, and, for minification filters that
// use them, every smaller level down to 1 x 1 (each texel the mean of the up
// to four below it). Pure arithmetic on pixels: it may be made on any
// thread (a reader's, while the window opens) and only uploaded on the
// drawing one.
#pragma once

#include <cstdint>
#include <vector>

namespace quillo {

struct TTextureLevel {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;  // rows from the bottom
};

// The levels of `rgba` (rows from the top, `width` x `height`): level 0
// alone, or the whole chain when `mipmaps`. Sides are at most 4096.
std::vector<TTextureLevel> BuildTexturePyramid(const std::vector<std::uint8_t>& rgba, int width, int height,
                                               bool mipmaps);

}  // namespace quillo
