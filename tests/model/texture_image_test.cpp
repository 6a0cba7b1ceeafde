#include "model/texture_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/fuzz_inputs.h"
#include "model/image_decoding.h"

namespace quillo {
namespace {

// The 54-byte header of a 24-bit BMP of this size, without its pixels.
std::vector<std::uint8_t> BmpHeader(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> b(54, 0);
  const auto put32 = [&b](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  b[26] = 1;   // planes
  b[28] = 24;  // bits per pixel
  return b;
}

TEST(TextureImage, PicturesTooLargeAreRefusedBeforeDecoding) {
  struct Case {
    std::int32_t Width, Height;
    const char* Message;
  };
  for (const Case& c :
       {Case{16385, 1, "Picture too large: big.bmp (16385 x 1 pixels; at most 16384 a side and 67108864 pixels)"},
        Case{1, 16385, "Picture too large: big.bmp (1 x 16385 pixels; at most 16384 a side and 67108864 pixels)"},
        Case{9000, 9000, "Picture too large: big.bmp (9000 x 9000 pixels; at most 16384 a side and 67108864 pixels)"},
        Case{16384, 16, nullptr},  // within bounds: decoded (the decoder pads missing rows)
        Case{2048, 2048, nullptr}}) {
    const std::vector<std::uint8_t> header = BmpHeader(c.Width, c.Height);
    TGLTextureImage image;
    try {
      image.LoadFromMemory(header.data(), header.size(), "big.bmp");
      EXPECT_EQ(c.Message, nullptr) << c.Width << " x " << c.Height << " decoded";
      EXPECT_EQ(image.Width(), c.Width);
      EXPECT_EQ(image.Height(), c.Height);
    } catch (const ETexture& e) {
      ASSERT_NE(c.Message, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.Message);
      EXPECT_TRUE(image.Empty());
    }
  }
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG whose Huffman table counts more than 256 codes made the decoder
// write past its tables (found by the fuzzer): it is refused before decoding.
TEST(TextureImage, JpegHuffmanTablesAreCheckedFirst) {
  const std::vector<std::uint8_t> good = ReadAll(QUILLO_FUZZ_DIR "/texture_corpus/small.jpg");
  const std::vector<std::uint8_t> bad = ReadAll(QUILLO_FUZZ_DIR "/texture_regressions/jpeg_huffman_257_codes.jpg");
  EXPECT_TRUE(JpegHuffmanTablesFit(good.data(), good.size()));
  EXPECT_FALSE(JpegHuffmanTablesFit(bad.data(), bad.size()));
  // A DHT segment of one table counting 257 codes, after a bare SOI.
  std::vector<std::uint8_t> table = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x13, 0x00};
  for (int c = 0; c < 16; ++c) table.push_back(c == 15 ? 17 : 16);  // 15 * 16 + 17 = 257
  table.resize(table.size() + 257, 0);
  EXPECT_FALSE(JpegHuffmanTablesFit(table.data(), table.size()));
  table[7 + 15] = 16;  // 256 codes: fits
  EXPECT_TRUE(JpegHuffmanTablesFit(table.data(), table.size()));
  EXPECT_TRUE(JpegHuffmanTablesFit(nullptr, 0));
  TGLTextureImage image;
  try {
    image.LoadFromMemory(bad.data(), bad.size(), "bad.jpg");
    FAIL() << "decoded";
  } catch (const ETexture& e) {
    EXPECT_STREQ(e.what(), "Could not open file: bad.jpg");
  }
}

// Every seed and regression input of the texture fuzzer: decoded, or refused
// with ETexture, never anything else.
TEST(TextureImage, FuzzInputsDecodeOrAreRefused) {
  int decoded = 0;
  const int files = testing::ForEachFuzzInput(
      {QUILLO_FUZZ_DIR "/texture_corpus", QUILLO_FUZZ_DIR "/texture_regressions"},
      [&decoded](const std::filesystem::path& path, const std::string& bytes) {
        TGLTextureImage image;
        try {
          image.LoadFromMemory(bytes.data(), bytes.size(), path.filename().string());
          EXPECT_EQ(image.Pixels().size(), static_cast<std::size_t>(image.Width()) * image.Height() * 4);
          ++decoded;
        } catch (const ETexture&) {
        }
      });
  EXPECT_GE(files, 4);
  EXPECT_GE(decoded, 4);  // the seeds: BMP, TGA, PNG and JPEG
}

}  // namespace
}  // namespace quillo
