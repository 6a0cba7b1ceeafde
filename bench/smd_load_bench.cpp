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

// A read-only stream buffer over text that stays where it is, like the
// program's resource streams: nothing is copied to make the stream.
class TTextStreamBuf : public std::streambuf {
 public:
  explicit TTextStreamBuf(const std::string& text) {
    char* begin = const_cast<char*>(text.data());  // only ever read
    setg(begin, begin, begin + text.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
    char* base = dir == std::ios::beg ? eback() : dir == std::ios::cur ? gptr() : egptr();
    return seekpos(base + offset - eback(), std::ios::in);
  }
  pos_type seekpos(pos_type position, std::ios::openmode) override {
    if (position < 0 || position > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + position, egptr());
    return position;
  }
};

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
    TTextStreamBuf buffer(ModelText());
    std::istream stream(&buffer);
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
