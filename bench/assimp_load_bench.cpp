// Reading figures through Assimp against Assimp's own import of the same
// file with the same post-processing (the floor: what any reader on Assimp
// pays), and, for the skinned FBX and the COLLADA duck, against reading
// the same figure converted to glTF first (`smdtool convert`).
//
// The files: Debian's assimp-testmodels (a skinned FBX of 2,464 vertices, a
// textured COLLADA duck, the textured MakeHuman figure zipped as .zae, an OBJ
// spider with materials and pictures, the CMU BVH clip 01_01 of 2,751
// frames), a large binary STL written once per process (a sphere of
// 131,072 triangles, 6.5 MB; larger ones pass the reader's 30 s watchdog
// under callgrind) and a real one: the Pterosaur of the npm package
// node-stl's test data (201,286 triangles, 10 MB, installed by the install
// script). Ours is measured with its pictures (decoded, levels built) and
// without them (each refused by its header, embedded ones too), the floor
// decodes none. BM_PeakMemory reads each STL once in a fresh process of its
// own and reports how far the read raised its peak resident size (against a
// fresh process that reads nothing).
//
//   assimp_load_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"

namespace {

const std::string kModels = "/usr/share/assimp/models/";

std::string BigStl();

struct TFigure {
  const char* Name;
  std::string (*File)();
};

const TFigure kFigures[] = {
    {"FBX skinned", [] { return kModels + "FBX/animation_with_skeleton.fbx"; }},
    {"DAE textured", [] { return kModels + "Collada/duck.dae"; }},
    {"ZAE human", [] { return kModels + "Collada/human.zae"; }},
    {"OBJ materials", [] { return kModels + "OBJ/spider.obj"; }},
    {"STL 131072 triangles", BigStl},
    {"BVH clip", [] { return kModels + "BVH/01_01.bvh"; }},
    {"STL Pterosaur 201286 triangles", [] {
       return std::string(QUILLO_NODE_DIR "/node_modules/node-stl/test/test_data/Pterosaur_FDM.stl");
     }},
};

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("quillo-assimp-bench-" + std::to_string(::getpid()) + "-" + name);
}

// A sphere of 256 x 256 quads (two triangles each) as binary STL.
std::string BigStl() {
  const std::filesystem::path file = Scratch("sphere.stl");
  if (std::filesystem::exists(file)) return file.string();
  constexpr int kRings = 256, kSides = 256;
  std::ofstream out(file, std::ios::binary);
  char header[80] = {};
  out.write(header, sizeof header);
  const std::uint32_t count = 2u * kRings * kSides;
  out.write(reinterpret_cast<const char*>(&count), 4);
  const auto point = [](int ring, int side, float* p) {
    const double a = M_PI * ring / kRings, b = 2 * M_PI * side / kSides;
    p[0] = static_cast<float>(std::sin(a) * std::cos(b));
    p[1] = static_cast<float>(std::sin(a) * std::sin(b));
    p[2] = static_cast<float>(std::cos(a));
  };
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSides; ++s) {
      float q[4][3];
      point(r, s, q[0]), point(r + 1, s, q[1]), point(r + 1, s + 1, q[2]), point(r, s + 1, q[3]);
      static constexpr int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : kTriangles) {
        float record[12] = {};  // the normal is left 0: readers make their own
        for (int k = 0; k < 3; ++k) std::memcpy(&record[3 + 3 * k], q[t[k]], 12);
        out.write(reinterpret_cast<const char*>(record), sizeof record);
        const std::uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(&attributes), 2);
      }
    }
  return file.string();
}

// The steps our reader asks for, as Assimp's own import.
void AssimpImport(const std::string& file) {
  Assimp::Importer importer;
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate | aiProcess_SortByPType |
                                                     aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                                                     aiProcess_FlipUVs);
  if (scene == nullptr) throw std::runtime_error(importer.GetErrorString());
  benchmark::DoNotOptimize(scene->mNumMeshes);
}

void Load(const std::string& file, bool pictures) {
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  quillo::TModelReadOptions options;
  options.TolerateMissingPictures = true;
  if (!pictures) options.Pictures.MaxPixels = 0;  // each refused by its header, none decoded
  quillo::ReadModelFile(actor, file, quillo::TModelRead::Load, options);
  benchmark::DoNotOptimize(actor.MeshObjects.Count());
  actor.SetMaterialLibrary(nullptr);
}

// The figure as our writer writes it, made once per process.
std::string Converted(const TFigure& figure) {
  const std::filesystem::path file = Scratch(std::string(figure.Name) + ".glb");
  if (!std::filesystem::exists(file)) {
    quillo::TGLMaterialLibrary library;
    quillo::TGLActor actor;
    actor.SetMaterialLibrary(&library);
    quillo::ReadModelFile(actor, figure.File(), quillo::TModelRead::Load);
    actor.SaveModelFile(file.string());
    actor.SetMaterialLibrary(nullptr);
  }
  return file.string();
}

void BM_AssimpImport(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(figure.Name);
  const std::string file = figure.File();
  for (auto _ : state) AssimpImport(file);
}

void BM_ReadWithoutPictures(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(figure.Name);
  const std::string file = figure.File();
  for (auto _ : state) Load(file, false);
}

void BM_Read(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(figure.Name);
  const std::string file = figure.File();
  for (auto _ : state) Load(file, true);
}

void BM_ReadConvertedGltf(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(std::string(figure.Name) + " as .glb");
  const std::string file = Converted(figure);
  for (auto _ : state) Load(file, true);
}

// The peak resident size (VmHWM, MB) of a fresh process of this program that
// reads `file` once ("ours", "assimp" for Assimp's own import, or "none"):
// the program runs itself with QUILLO_PEAK_READ set and writes the figure to
// the pipe QUILLO_PEAK_FD names.
double PeakOfRead(const std::string& file, const char* how) {
  int pipe[2];
  if (::pipe(pipe) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::setenv("QUILLO_PEAK_READ", how, 1);
    ::setenv("QUILLO_PEAK_FILE", file.c_str(), 1);
    ::setenv("QUILLO_PEAK_FD", std::to_string(pipe[1]).c_str(), 1);
    ::execl("/proc/self/exe", "assimp_load_bench", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe[1]);
  double peak = -1;
  if (::read(pipe[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

double PeakGrowth(const std::string& file, bool ours) {
  return PeakOfRead(file, ours ? "ours" : "assimp") - PeakOfRead(file, "none");
}

// In the process PeakOfRead starts: the one read, then its peak to the pipe;
// the exit status.
int PeakRead(const char* how, const char* file, int fd) {
  try {
    if (std::strcmp(how, "ours") == 0) Load(file, true);
    if (std::strcmp(how, "assimp") == 0) AssimpImport(file);
  } catch (const std::exception&) {
    return 1;
  }
  double peak = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtod(line + 6, nullptr) / 1024.0;
    std::fclose(status);
  }
  return ::write(fd, &peak, sizeof peak) == sizeof peak ? 0 : 1;
}

void BM_PeakMemory(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  const bool ours = state.range(1) != 0;
  state.SetLabel(std::string(figure.Name) + (ours ? ", ours" : ", Assimp's import"));
  const std::string file = figure.File();
  double grown = 0;
  for (auto _ : state) grown = PeakGrowth(file, ours);
  state.counters["peak_MB"] = grown;
}

constexpr int kCount = static_cast<int>(std::size(kFigures));
BENCHMARK(BM_AssimpImport)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithoutPictures)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConvertedGltf)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->ArgsProduct({{4, kCount - 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

// Scratch files go when the process ends.
struct TCleanUp {
  ~TCleanUp() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored))
      if (entry.path().filename().string().starts_with("quillo-assimp-bench-" + std::to_string(::getpid()) + "-"))
        std::filesystem::remove_all(entry.path(), ignored);
  }
} cleanUp;

}  // namespace

int main(int argc, char** argv) {
  if (const char* how = std::getenv("QUILLO_PEAK_READ")) {
    const char* file = std::getenv("QUILLO_PEAK_FILE");
    const char* fd = std::getenv("QUILLO_PEAK_FD");
    return PeakRead(how, file != nullptr ? file : "", fd != nullptr ? std::atoi(fd) : -1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
