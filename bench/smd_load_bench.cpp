// Loading the doll's model: our whole load against Assimp's SMD importer (with
// and without vertex joining), against a bare pass that only splits the text
// into fields and converts every number, and against a minimal scan.
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/memory_stream.h"
#include "formats/smd_text.h"
#include "model/actor.h"
#include "smd_layouts.h"

namespace {

using namespace quillo;

#if defined(__GLIBC__)
// Every reader's large blocks come from the heap and stay there. Left to
// itself, glibc moves its mmap threshold after large blocks are freed, so
// that what ran before decides which reader gets fresh pages on every load
// (Assimp's times then jump from 3 to 18 ms on this machine). Setting
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 measures the opposite
// case instead: fresh pages for every large block, as at start-up.
const bool kSteadyHeap = [] {
  if (std::getenv("GLIBC_TUNABLES") != nullptr) return false;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
#endif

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
  TModelReadOptions options;
  options.Folder = std::filesystem::temp_directory_path();
  options.TolerateMissingPictures = true;
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  for (auto _ : state) {
    library.Clear();
    TMemoryStream stream(ModelText());  // like the program's resource streams
    actor.LoadModelStream("kelmar.smd", stream, options);
    benchmark::DoNotOptimize(actor.MeshObjects.Items(0)->Vertices.List());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}
BENCHMARK(BM_OurLoad)->Unit(benchmark::kMillisecond);

// The field rule and the exact number scan over every line, reading the text
// in place as the loader does, building nothing.
void BM_BareSplitAndConvert(benchmark::State& state) {
  for (auto _ : state) {
    TMemoryStream stream(ModelText());
    const TStreamText text(stream);
    TFieldSplitter fields;
    double sum = 0;
    for (TLineCursor lines(text.Text()); !lines.AtEnd(); lines.Next()) {
      fields.Split(lines.Line());
      for (int f = 0; f < fields.Count(); ++f) sum += static_cast<double>(ParseFloatField(fields.Field(f)));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}
BENCHMARK(BM_BareSplitAndConvert)->Unit(benchmark::kMillisecond);

// The least a reader must do: one pass over the bytes that skips blanks and
// converts each [-]digits[.digits] run with a plain decimal loop (not the
// format's exact rounding, no field rule, no line rules).
void BM_BareMinimalScan(benchmark::State& state) {
  static constexpr double kScale[] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
  for (auto _ : state) {
    const char* p = ModelText().data();
    const char* const end = p + ModelText().size();
    double sum = 0;
    while (p < end) {
      while (p < end && static_cast<unsigned char>(*p) <= ' ') ++p;
      const bool negative = p < end && *p == '-';
      p += negative;
      const char* const start = p;
      std::uint64_t digits = 0;
      int fraction = -1;
      for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
          digits = digits * 10 + static_cast<unsigned>(*p - '0');
          fraction += fraction >= 0;
        } else if (*p == '.' && fraction < 0) {
          fraction = 0;
        } else {
          break;
        }
      }
      if (p != start) {
        const double value = static_cast<double>(digits) * kScale[std::clamp(fraction, 0, 9)];
        sum += negative ? -value : value;
      }
      while (p < end && (static_cast<unsigned char>(*p) > ' ')) ++p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ModelText().size()));
}
BENCHMARK(BM_BareMinimalScan)->Unit(benchmark::kMillisecond);

// Assimp reads `text` from a temporary file named after `name` on every load.
void AssimpLoad(benchmark::State& state, const std::string& text, const std::string& name, unsigned flags) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("quillo_bench_" + name + ".smd");
  std::ofstream(file, std::ios::binary) << text;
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
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void Assimp(benchmark::State& state, unsigned flags) { AssimpLoad(state, ModelText(), "kelmar", flags); }

void BM_AssimpSmd(benchmark::State& state) { Assimp(state, 0); }
BENCHMARK(BM_AssimpSmd)->Unit(benchmark::kMillisecond);

void BM_AssimpSmdJoinIdenticalVertices(benchmark::State& state) { Assimp(state, aiProcess_JoinIdenticalVertices); }
BENCHMARK(BM_AssimpSmdJoinIdenticalVertices)->Unit(benchmark::kMillisecond);

// ---- Every layout found in the wild (bench/smd_layouts.h), about 3 MB each:
// our reading as the tools do it (compatible) and exactly, Assimp with and
// without joining, on the same text in the same run. Bytes per second are
// what compare across layouts.

constexpr std::size_t kLayoutBytes = 3 << 20;

const std::string& LayoutText(std::size_t index) {
  static std::vector<std::string> texts(bench::SMDLayouts().size());
  if (texts[index].empty()) texts[index] = bench::MakeSMD(index, kLayoutBytes);
  return texts[index];
}

void OurLayoutLoad(benchmark::State& state, std::size_t index, bool compatible) {
  TModelReadOptions options;
  options.Folder = std::filesystem::temp_directory_path();
  options.TolerateMissingPictures = true;
  options.Compatible = compatible;
  const std::string& text = LayoutText(index);
  const std::string model = bench::ModelForAnimation(index);
  TGLMaterialLibrary library;
  for (auto _ : state) {
    state.PauseTiming();
    library.Clear();
    auto actor = std::make_unique<TGLActor>();
    actor->SetMaterialLibrary(&library);
    if (!model.empty()) {
      TMemoryStream modelStream(model);
      actor->LoadModelStream("model.smd", modelStream, options);
    }
    state.ResumeTiming();
    TMemoryStream stream(text);
    if (model.empty())
      actor->LoadModelStream("layout.smd", stream, options);
    else
      actor->AddModelStream("layout.smd", stream, options);
    benchmark::DoNotOptimize(actor->Skeleton.FrameList.Count());
    state.PauseTiming();
    actor.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void AssimpLayoutLoad(benchmark::State& state, std::size_t index, unsigned flags) {
  AssimpLoad(state, LayoutText(index), bench::SMDLayouts()[index].Name, flags);
}

const bool kLayoutsRegistered = [] {
  for (std::size_t i = 0; i < bench::SMDLayouts().size(); ++i) {
    const std::string name = bench::SMDLayouts()[i].Name;
    benchmark::RegisterBenchmark(("BM_Layout/" + name + "/ours").c_str(), [i](benchmark::State& s) {
      OurLayoutLoad(s, i, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Layout/" + name + "/ours_exact").c_str(), [i](benchmark::State& s) {
      OurLayoutLoad(s, i, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Layout/" + name + "/assimp").c_str(), [i](benchmark::State& s) {
      AssimpLayoutLoad(s, i, 0);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Layout/" + name + "/assimp_join").c_str(), [i](benchmark::State& s) {
      AssimpLayoutLoad(s, i, aiProcess_JoinIdenticalVertices);
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
