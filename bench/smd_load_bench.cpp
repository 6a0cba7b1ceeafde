// Loading the doll's model: our whole load against Assimp's SMD importer (with
// and without vertex joining) and against a bare pass that only splits the
// text into fields and converts every number.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/memory_stream.h"
#include "formats/smd_text.h"
#include "model/actor.h"

namespace {

using namespace quillo;

const std::string& ModelText() {
  static const std::string text = [] {
    std::ifstream in(QUILLO_ASSETS_DIR "/kelmar.smd", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }();
  return text;
}

void BM_OurLoad(benchmark::State& state) {
  // No bitmaps beside the text: materials are made, no image is decoded.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  actor.TolerateMissingTextures = true;
  for (auto _ : state) {
    library.Clear();
    TMemoryStream stream(ModelText());  // like the program's resource streams
    actor.LoadModelStream("kelmar.smd", stream);
    benchmark::DoNotOptimize(actor.MeshObjects.Items(0)->Vertices.List());
  }
  std::filesystem::current_path(saved);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}
BENCHMARK(BM_OurLoad)->Unit(benchmark::kMillisecond);

void BM_BareSplitAndConvert(benchmark::State& state) {
  for (auto _ : state) {
    const TTextLines lines{std::string(ModelText())};
    TFieldSplitter fields;
    double sum = 0;
    for (int i = 0; i < lines.Count(); ++i) {
      fields.Split(lines.Line(i));
      for (int f = 0; f < fields.Count(); ++f) sum += static_cast<double>(ParseFloatField(fields.Field(f)));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}
BENCHMARK(BM_BareSplitAndConvert)->Unit(benchmark::kMillisecond);

void Assimp(benchmark::State& state, unsigned flags) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillo_bench_kelmar.smd";
  std::ofstream(file, std::ios::binary) << ModelText();
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), flags);
    if (scene == nullptr) {
      state.SkipWithError(importer.GetErrorString());
      break;
    }
    benchmark::DoNotOptimize(scene->mNumMeshes);
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}

void BM_AssimpSmd(benchmark::State& state) { Assimp(state, 0); }
BENCHMARK(BM_AssimpSmd)->Unit(benchmark::kMillisecond);

void BM_AssimpSmdJoinIdenticalVertices(benchmark::State& state) { Assimp(state, aiProcess_JoinIdenticalVertices); }
BENCHMARK(BM_AssimpSmdJoinIdenticalVertices)->Unit(benchmark::kMillisecond);

}  // namespace
