// A picture as a PNG file's bytes, smaller than a general-purpose writer
// makes them: RGB when every pixel is opaque, each row filtered the way that
// leaves it the least to compress (the usual sum-of-differences guess), and
// zlib at its best level. The pixels read back exactly as given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillo {

// `rgba`: width * height * 4 bytes, rows top first. Raises Exception when
// the sizes do not agree (or are 0) or zlib fails.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgba);

}  // namespace quillo
