// Pictures decoded while a model loads (a small pool, one worker a core)
// against the same work on one thread: reading each file, decoding it and
// making its texture levels. The models are glTF figures whose materials
// name PNG files beside them, COUNT pictures of SIDE x SIDE pixels (smooth
// shapes with grain, as photographed or painted textures have), and the Fox
// sample (one picture, embedded).
//
//   picture_loading_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"
#include "model/texture_image.h"
#include "model/texture_pyramid.h"

namespace {

using quillo::TGLActor;
using quillo::TGLMaterialLibrary;

// The folder of a figure with `count` pictures of `side` pixels, made once.
const std::filesystem::path& Figure(int count, int side) {
  static std::map<std::pair<int, int>, std::filesystem::path> made;
  auto [it, inserted] = made.try_emplace({count, side});
  if (!inserted) return it->second;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("quillo_pictures_" + std::to_string(count) + "x" + std::to_string(side));
  std::filesystem::create_directories(folder);
  nlohmann::json materials = nlohmann::json::array(), images = nlohmann::json::array(),
                 textures = nlohmann::json::array(), primitives = nlohmann::json::array();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
  std::uint32_t grain = 12345;
  for (int p = 0; p < count; ++p) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const double u = static_cast<double>(x) / side, v = static_cast<double>(y) / side;
        std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
        const double wave = std::sin(6.28 * (u * (p + 1) + v * 2)) * 0.5 + 0.5;
        px[0] = static_cast<std::uint8_t>(std::min(255.0, 200 * wave + (grain >> 28)));
        px[1] = static_cast<std::uint8_t>(std::min(255.0, 255 * u * v + (grain >> 27 & 15)));
        px[2] = static_cast<std::uint8_t>(std::min(255.0, 180 * (1 - wave) + (grain >> 24 & 15)));
        px[3] = 255;
      }
    const std::string name = "picture " + std::to_string(p) + ".png";
    stbi_write_png((folder / name).string().c_str(), side, side, 4, rgba.data(), side * 4);
    images.push_back({{"uri", "picture%20" + std::to_string(p) + ".png"}});
    textures.push_back({{"source", p}});
    materials.push_back({{"name", "m" + std::to_string(p)}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", p}}}}}});
    primitives.push_back({{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"material", p}});
  }
  const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};
  std::ofstream(folder / "figure.bin", std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof data);
  const nlohmann::json figure = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"uri", "figure.bin"}, {"byteLength", sizeof data}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}, {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 24}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}}}},
      {"images", images},
      {"textures", textures},
      {"materials", materials},
      {"meshes", {{{"primitives", primitives}}}},
      {"nodes", {{{"mesh", 0}}}},
      {"scenes", {{{"nodes", {0}}}}}};
  std::ofstream(folder / "figure.gltf") << figure.dump();
  return it->second = folder;
}

void LoadModel(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.SetMaterialLibrary(&library);
    quillo::ReadModelFile(actor, file, quillo::TModelRead::Load);
    benchmark::DoNotOptimize(library.Count());
    actor.SetMaterialLibrary(nullptr);
  }
}

// The model read as the viewer reads it: its pictures in parallel.
void BM_LoadModelWithPictures(benchmark::State& state) {
  LoadModel(state, (Figure(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))) / "figure.gltf").string());
}
BENCHMARK(BM_LoadModelWithPictures)->Args({12, 1024})->Args({4, 1024})->Args({12, 512})->UseRealTime()->Unit(benchmark::kMillisecond);

// The same pictures on one thread: read, decode, texture levels.
void BM_PicturesOnOneThread(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path& folder = Figure(count, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (int p = 0; p < count; ++p) {
      const std::string name = "picture " + std::to_string(p) + ".png";
      const std::vector<std::uint8_t> bytes = quillo::ReadPictureFile((folder / name).string());
      quillo::TDecodedPicture picture = quillo::DecodePicture(bytes.data(), bytes.size(), name);
      benchmark::DoNotOptimize(quillo::BuildTexturePyramid(picture.Rgba, picture.Width, picture.Height, true));
    }
  }
}
BENCHMARK(BM_PicturesOnOneThread)->Args({12, 1024})->Args({4, 1024})->Args({12, 512})->UseRealTime()->Unit(benchmark::kMillisecond);

// A real figure: the Fox sample (one embedded picture, skinned, animated).
void BM_LoadFox(benchmark::State& state) { LoadModel(state, QUILLO_TEST_DATA "/gltf/Fox/Fox.glb"); }
BENCHMARK(BM_LoadFox)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
