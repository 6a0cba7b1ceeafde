#include "model/image_decoding.h"

#include <climits>

// The distribution's decoder, private to this file and limited to the formats
// textures use. Its code is not ours to tidy: its warnings are not reported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace quillo {

bool JpegHuffmanTablesFit(const std::uint8_t* p, std::size_t n) {
  if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) return true;  // not a JPEG
  // Walk the markers as the decoder does: segments are skipped by their
  // length, entropy-coded data is searched for the next marker.
  std::size_t i = 2;
  while (i < n) {
    while (i < n && p[i] != 0xFF) ++i;
    while (i < n && p[i] == 0xFF) ++i;
    if (i >= n) break;
    const std::uint8_t marker = p[i++];
    if (marker == 0x00 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || i + 2 > n) break;
    const std::size_t length = static_cast<std::size_t>(p[i]) << 8 | p[i + 1];
    if (marker == 0xC4) {
      // Tables: a class/id byte, 16 counts, then as many symbols as counted.
      // Bytes past the end read as 0, as the decoder reads them.
      const auto at = [&](std::size_t k) -> unsigned { return k < n ? p[k] : 0u; };
      std::size_t k = i + 2;
      long left = static_cast<long>(length) - 2;
      while (left > 0) {
        unsigned codes = 0;
        for (std::size_t c = 1; c <= 16; ++c) codes += at(k + c);
        if (codes > 256) return false;
        k += 17 + codes;
        left -= 17 + static_cast<long>(codes);
      }
    }
    i += length;
  }
  return true;
}

bool ImageHeaderSize(const std::uint8_t* bytes, std::size_t size, int& width, int& height) {
  // The decoder reads a JPEG's tables to find its size: they are checked first.
  if (size > static_cast<std::size_t>(INT_MAX) || !JpegHuffmanTablesFit(bytes, size)) return false;
  int channels = 0;
  return stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels) != 0;
}

bool DecodeImage(const std::uint8_t* bytes, std::size_t size, int& width, int& height,
                 std::vector<std::uint8_t>& rgba) {
  if (size > static_cast<std::size_t>(INT_MAX) || !JpegHuffmanTablesFit(bytes, size)) return false;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (pixels == nullptr || width <= 0 || height <= 0) {
    stbi_image_free(pixels);
    return false;
  }
  rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace quillo
