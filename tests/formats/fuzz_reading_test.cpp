// How the model fuzzers read: their folder goes when they end, and a large
// picture is refused by its header instead of being decoded at every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_reading.h"
#include "../support/gltf_text.h"
#include "base/memory_stream.h"
#include "formats/png_encoding.h"
#include "model/actor.h"
#include "model/material_library.h"

namespace quillo {
namespace {

TEST(FuzzReading, TheEmptyFolderGoesWithItsOwner) {
  std::filesystem::path path;
  {
    const fuzz::TEmptyFolder folder;
    path = folder.Path();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A figure with an embedded 512 x 512 picture reads without decoding it
// (skipped, said), one with a 256 x 256 picture with it.
TEST(FuzzReading, PicturesAreDecodedUpTo256Square) {
  static constexpr float kCorners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (const int side : {256, 512}) {
    SCOPED_TRACE(side);
    const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 200);
    const std::vector<std::uint8_t> png = EncodePng(side, side, rgba);
    const std::string figure =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":")" + testing::DataUri(kCorners, sizeof kCorners) + R"("}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
        R"("images":[{"uri":")" + testing::DataUri(png.data(), png.size()) + R"("}],"textures":[{"source":0}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.SetMaterialLibrary(&library);
    TMemoryStream stream(figure);
    const TModelReadReport report = actor.LoadModelStream("fuzz.gltf", stream, fuzz::ReadOptions());
    ASSERT_EQ(library.Count(), 1);
    EXPECT_EQ(library.Materials(0).Texture.Image.Empty(), side > 256);
    EXPECT_EQ(report.SkippedPictures.empty(), side <= 256);
    actor.SetMaterialLibrary(nullptr);
  }
}

}  // namespace
}  // namespace quillo
