// PNG pictures as the glTF writer embeds them: read back exactly, RGB when
// opaque, smaller than a plain writer's.
#include "formats/png_encoding.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <random>

#include "model/image_decoding.h"

namespace quillo {
namespace {

// The pixels as the textures' decoder reads them, and the file's channels
// (its colour type: 2 RGB, 6 RGBA).
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& png, int& w, int& h, int& channels) {
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(DecodeImage(png.data(), png.size(), w, h, rgba));
  // Byte 25 follows from the PNG layout: 8 bytes of signature, 8 of chunk length and type, 4 each
  // of width and height, 1 of bit depth. Another colour type gives 0, which matches neither
  // expected count.
  channels = png.size() > 25 ? (png[25] == 2 ? 3 : png[25] == 6 ? 4 : 0) : 0;
  return rgba;
}

TEST(PngEncoding, PicturesReadBackExactly) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  struct TCase {
    const char* Name;
    int Width, Height;
    bool Opaque, Noise;
  };
  for (const TCase c : {TCase{"opaque gradient", 64, 48, true, false}, TCase{"opaque noise", 33, 17, true, true},
                        TCase{"with alpha", 20, 30, false, false}, TCase{"one pixel", 1, 1, false, true}}) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(c.Width * c.Height * 4));
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) {
        std::uint8_t* p = &rgba[static_cast<std::size_t>((y * c.Width + x) * 4)];
        // The cast keeps the low 8 bits, so the gradient wraps: x = 63, y = 47, k = 2 gives 189 +
        // 94 = 283, stored as 27.
        for (int k = 0; k < 3; ++k) p[k] = c.Noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(x * 3 + y * k);
        // The single pixel gets alpha 0 with a random colour, so the encoder must keep colour even
        // under full transparency.
        p[3] = c.Opaque ? 255 : static_cast<std::uint8_t>(x * 7 + y);
      }
    const std::vector<std::uint8_t> png = EncodePng(c.Width, c.Height, rgba);
    int w = 0, h = 0, channels = 0;
    EXPECT_EQ(Decode(png, w, h, channels), rgba);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    EXPECT_EQ(channels, c.Opaque ? 3 : 4);
  }
}

// A textured picture (smooth with detail), as a doll's skin is.
TEST(PngEncoding, SmallerThanAPlainWriter) {
  const int w = 256, h = 256;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
  std::mt19937 random(3);
  for (int i = 0; i < w * h; ++i) {
    const int x = i % w, y = i / w;
    // The sum is a slope, an offset per channel and noise from 0 to 8. It can reach 255 + 40 + 8 =
    // 303, which wraps to 47.
    for (int k = 0; k < 3; ++k)
      rgba[static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>((x + y) / 2 + k * 20 + static_cast<int>(random() % 9));
    rgba[static_cast<std::size_t>(i * 4 + 3)] = 255;
  }
  std::vector<std::uint8_t> plain;
  // The callback is a plain function pointer and cannot capture, so the vector travels as the
  // context. It appends, which also works when the data comes in several pieces.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &plain, w, h, 4, rgba.data(), w * 4);
  EXPECT_LT(EncodePng(w, h, rgba).size(), plain.size() * 3 / 4);
}

TEST(PngEncoding, SizesThatDoNotAgreeAreRefused) {
  // A 2 by 2 picture needs 16 bytes, so 15 is one short.
  EXPECT_THROW(EncodePng(2, 2, std::vector<std::uint8_t>(15)), std::exception);
  // No bytes do agree with 0 by 0, so here the empty size itself is refused.
  EXPECT_THROW(EncodePng(0, 0, {}), std::exception);
}

}  // namespace
}  // namespace quillo
