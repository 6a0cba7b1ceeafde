// Loading a robot from its URDF against its floor: parsing the description
// with urdfdom and reading each distinct mesh file once with Assimp (the
// steps our reader asks of it), nothing else. The robots of tests/data/urdf:
// the humanoid Wolfgang (133 visuals of 52 STL files), the arm UR5 (7 DAE
// files, 76 000 vertices), R2D2 (primitives and 2 textured DAE files) and
// Sigmaban (boxes and cylinders only).
//
//   urdf_load_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <urdf_parser/urdf_parser.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"

namespace {

const std::string kRobots = QUILLO_TEST_DATA "/urdf";

struct TRobot {
  const char* Name;
  std::string File;
  std::string PackageRoot;  // where package://PKG/... lives: ROOT/PKG/...
};

const TRobot kCases[] = {
    {"Wolfgang", kRobots + "/Wolfgang/wolfgang_description/urdf/robot.urdf", kRobots + "/Wolfgang"},
    {"UR5", kRobots + "/UR5/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf", kRobots + "/UR5"},
    {"R2D2", kRobots + "/R2D2/urdf_tutorial/urdf/06-flexible.urdf", kRobots + "/R2D2"},
    {"Sigmaban", kRobots + "/Sigmaban/robot.urdf", kRobots + "/Sigmaban"},
};

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_LoadRobot(benchmark::State& state) {
  const TRobot& robot = kCases[state.range(0)];
  state.SetLabel(robot.Name);
  for (auto _ : state) {
    quillo::TGLMaterialLibrary library;
    quillo::TGLActor actor;
    actor.SetMaterialLibrary(&library);
    quillo::ReadModelFile(actor, robot.File, quillo::TModelRead::Load);
    benchmark::DoNotOptimize(actor.MeshObjects.Count());
    actor.SetMaterialLibrary(nullptr);
  }
}
BENCHMARK(BM_LoadRobot)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The floor: the description parsed, each distinct mesh file read once.
void BM_RobotFloor(benchmark::State& state) {
  const TRobot& robot = kCases[state.range(0)];
  state.SetLabel(robot.Name);
  for (auto _ : state) {
    const urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(ReadText(robot.File));
    std::set<std::string> files;
    for (const auto& [name, link] : model->links_)
      for (const urdf::VisualSharedPtr& visual : link->visual_array)
        if (visual && visual->geometry && visual->geometry->type == urdf::Geometry::MESH)
          files.insert(static_cast<const urdf::Mesh&>(*visual->geometry).filename);
    for (const std::string& uri : files) {
      const std::string path =
          uri.starts_with("package://") ? robot.PackageRoot + "/" + uri.substr(10) : uri;
      Assimp::Importer importer;
      importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
      importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
      const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                         aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                                                         aiProcess_ValidateDataStructure);
      if (scene == nullptr) state.SkipWithError(("cannot read " + path).c_str());
      benchmark::DoNotOptimize(scene);
    }
  }
}
BENCHMARK(BM_RobotFloor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
