// Reading glTF files against reading the same figures as `smdtool convert`
// writes them (one skinned mesh object: every primitive over shared
// accessors): a converted file should read about as fast as its original.
// The files: Debian's 2CylinderEngine.glb (115 primitives, 84,657 vertices
// once converted), the Fox (skinned, textured) and RobotExpressive (skinned,
// 13 materials) of tests/data, and the robot UR5 of tests/data/urdf written
// as rigid parts. The converted files are written once, before the runs.
//
//   gltf_load_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"

namespace {

struct TFigure {
  const char* Name;
  std::string File;
};

const TFigure kFigures[] = {
    {"2CylinderEngine", "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"},
    {"Fox", QUILLO_TEST_DATA "/gltf/Fox/Fox.glb"},
    {"RobotExpressive", QUILLO_TEST_DATA "/gltf/RobotExpressive/RobotExpressive.glb"},
    {"UR5", QUILLO_TEST_DATA "/urdf/UR5/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf"},
};

void Load(const std::string& file) {
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  quillo::ReadModelFile(actor, file, quillo::TModelRead::Load);
  benchmark::DoNotOptimize(actor.MeshObjects.Count());
  actor.SetMaterialLibrary(nullptr);
}

// The figure as our writer writes it, made once per process.
std::string Converted(const TFigure& figure) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("quillo-bench-" + std::to_string(::getpid()) + "-" + figure.Name + ".glb");
  if (!std::filesystem::exists(file)) {
    quillo::TGLMaterialLibrary library;
    quillo::TGLActor actor;
    actor.SetMaterialLibrary(&library);
    quillo::ReadModelFile(actor, figure.File, quillo::TModelRead::Load);
    actor.SaveModelFile(file.string());
    actor.SetMaterialLibrary(nullptr);
  }
  return file.string();
}

void BM_ReadOriginal(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(figure.Name);
  for (auto _ : state) Load(figure.File);
}

void BM_ReadConverted(benchmark::State& state) {
  const TFigure& figure = kFigures[state.range(0)];
  state.SetLabel(figure.Name);
  const std::string file = Converted(figure);
  for (auto _ : state) Load(file);
}

BENCHMARK(BM_ReadOriginal)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConverted)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
