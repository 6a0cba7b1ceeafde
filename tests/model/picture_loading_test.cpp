#include "model/picture_loading.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillo {
namespace {

// A PNG of `side` x `side` pixels, every pixel (shade, shade, shade).
std::vector<std::uint8_t> Png(int side, std::uint8_t shade) {
  const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, shade);
  std::vector<std::uint8_t> png;
  stbi_write_png_to_func(
      [](void* out, void* bytes, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(out);
        v->insert(v->end(), static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
      },
      &png, side, side, 4, rgba.data(), side * 4);
  return png;
}

// Pictures from files and from memory, good and broken, in one batch: each
// good one reaches its image; the first broken one (in the order queued) is
// the error, whatever finishes first; tolerated, every broken one is said in
// order and nothing else stops.
TEST(PictureLoader, EveryPictureInItsPlaceAndTheFirstErrorWins) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillo-pictures-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::uint8_t> big = Png(300, 7), small = Png(2, 200), garbage(100, 0x55);
  std::ofstream(folder / "small.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(small.data()), static_cast<std::streamsize>(small.size()));

  for (const bool tolerate : {false, true}) {
    SCOPED_TRACE(tolerate ? "tolerated" : "required");
    TModelReadOptions options;
    options.Folder = folder;
    options.TolerateMissingPictures = tolerate;
    TModelReadReport report;
    std::vector<TGLTextureImage> images(7);
    TPictureLoader loader(options, report);
    loader.AddBytes(images[0], big, "big");
    loader.AddFile(images[1], "small.png");  // beside the model, not in the current directory
    loader.AddBytes(images[2], garbage, "garbage 1");
    loader.AddFile(images[3], "missing.png");
    loader.AddFailure("Could not open file: ../far.png (not a file beside the model)");
    loader.AddBytes(images[4], big, "big again");
    loader.AddBytes(images[5], garbage, "garbage 2");
    if (!tolerate) {
      try {
        loader.LoadAll();
        FAIL() << "broken pictures were accepted";
      } catch (const ETexture& e) {
        EXPECT_STREQ(e.what(), "Could not open file: garbage 1");
      }
      EXPECT_EQ(images[0].Width(), 300);  // queued before the error
      EXPECT_EQ(images[1].Width(), 2);
      EXPECT_TRUE(images[4].Empty());  // queued after it
      continue;
    }
    loader.LoadAll();
    EXPECT_EQ(images[0].Width(), 300);
    EXPECT_EQ(images[0].Pixels()[0], 7);
    EXPECT_EQ(images[1].Pixels()[0], 200);
    EXPECT_EQ(images[1].FileName(), "small.png");
    EXPECT_EQ(images[4].Height(), 300);
    for (const int broken : {2, 3, 5}) EXPECT_TRUE(images[static_cast<std::size_t>(broken)].Empty()) << broken;
    EXPECT_EQ(report.SkippedPictures,
              (std::vector<std::string>{"Could not open file: garbage 1", "Could not open file: missing.png",
                                        "Could not open file: ../far.png (not a file beside the model)",
                                        "Could not open file: garbage 2"}));
  }
  std::filesystem::remove_all(folder);
}

// The limits the options give are the ones decoding keeps.
TEST(PictureLoader, TheOptionsLimitsHold) {
  const std::vector<std::uint8_t> picture = Png(64, 1);
  TModelReadOptions options;
  options.Pictures.MaxSide = 32;
  TModelReadReport report;
  TGLTextureImage image;
  TPictureLoader loader(options, report);
  loader.AddBytes(image, picture, "wide.png");
  try {
    loader.LoadAll();
    FAIL() << "a picture beyond the limits was decoded";
  } catch (const ETexture& e) {
    EXPECT_STREQ(e.what(), "Picture too large: wide.png (64 x 64 pixels; at most 32 a side and 67108864 pixels)");
  }
}

}  // namespace
}  // namespace quillo
