/*
 * Builds a complete PNG in memory. EncodePng checks the sizes, drops the alpha channel if every
 * pixel is opaque, and filters the rows from the top, each against the unfiltered row above. The
 * filtered rows are compressed as one zlib stream, then wrapped by Chunk into the header, data and
 * end chunks that follow the signature.
 */
#include "formats/png_encoding.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <string>

#include "base/exceptions.h"

namespace quillo {
namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the checksum covers the chunk's type and data but
  // not its length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b. For a = 10, b = 20, c = 12
// the estimate is 18, the distances are 8, 2 and 6, and b is returned. Decoders repeat this
// choice, so the tie order must stay.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw Exception("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                    "4 bytes a pixel, got " + std::to_string(rgba.size()) + " bytes");
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;
  const std::size_t channels = opaque ? 3 : 4, w = static_cast<std::size_t>(width), stride = w * channels;

  // Rows of the file's pixels, then each filtered five ways; the one with
  // the least sum of |byte| (as signed) is kept.
  std::vector<std::uint8_t> previous(stride, 0), current(stride), filtered;
  filtered.reserve((stride + 1) * static_cast<std::size_t>(height));
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(stride);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = rgba.data() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < channels; ++c) current[x * channels + c] = row[x * 4 + c];
    std::size_t best = 0, bestSum = SIZE_MAX;
    for (std::size_t f = 0; f < 5; ++f) {
      std::size_t sum = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // a is the same channel one pixel to the left, b the byte above, c the one above left.
        // Outside the picture they count as 0, which is why previous starts as zeros.
        const int a = i >= channels ? current[i - channels] : 0, b = previous[i],
                  c = i >= channels ? previous[i - channels] : 0;
        const int predictor = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
        const auto v = static_cast<std::uint8_t>(current[i] - predictor);
        trial[f][i] = v;
        // 255 stands for -1 and so costs 1; 128 costs the most.
        sum += v < 128 ? v : 256 - v;
      }
      // On a tie the lower filter number stays.
      if (sum < bestSum) bestSum = sum, best = f;
    }
    // Each row is led by its filter number, hence stride + 1 bytes per row.
    filtered.push_back(static_cast<std::uint8_t>(best));
    filtered.insert(filtered.end(), trial[best].begin(), trial[best].end());
    previous.swap(current);
  }

  // Goes in as the buffer's capacity, enough for the worst case, and comes back from compress2 as
  // the length used.
  uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK)
    throw Exception("a picture could not be compressed");
  packed.resize(packedSize);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0});  // 8 bits, RGB or RGBA
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace quillo
