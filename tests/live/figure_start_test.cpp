#include "live/figure_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/test_robots.h"
#include "base/exceptions.h"
#include "doll/motor_link.h"
#include "live/live_model.h"
#include "model/actor.h"
#include "model/material_library.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;

struct TFigure {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TFigure() { Actor.SetMaterialLibrary(&Library); }
  ~TFigure() { Actor.SetMaterialLibrary(nullptr); }
};

TFigureStartOptions Options(const std::string& model, const std::string& map = "") {
  TFigureStartOptions options;
  options.Model.Model = model;
  options.Model.MotorMap = map;
  options.DollFolder = QUILLO_ASSETS_DIR;
  return options;
}

fs::path Folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("quillo_figure_start_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

const std::string kStl =
    QUILLO_TEST_DATA "/urdf/UR5/example-robot-data/robots/ur_description/meshes/ur5/collision/base.stl";

// Which map a figure gets without --motor-map: the doll's for the doll's
// skeleton (built in or from its file), the default one for a robot, none
// for any other figure (whose messages then change nothing, said once).
TEST(FigureStart, EachKindOfFigureGetsItsMap) {
  const fs::path folder = Folder("kinds");
  std::ofstream(folder / "robot.urdf") << testing::MeshArm(kStl, kStl);
  struct Case {
    std::string Name, Model;
    TFigureKind Kind;
    std::size_t Motors;
    bool NoMapNote;
  } cases[] = {
      {"the built-in doll", "", TFigureKind::Doll, DollMotorMap().Entries().size(), false},
      {"the doll's own file", QUILLO_ASSETS_DIR "/kelmar.smd", TFigureKind::Doll, DollMotorMap().Entries().size(),
       false},
      {"a robot", (folder / "robot.urdf").string(), TFigureKind::Robot, 1, false},
      {"a glTF figure", QUILLO_TEST_DATA "/gltf/RiggedSimple/RiggedSimple.gltf", TFigureKind::Other, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFigure figure;
    const TStartedFigure started = StartFigure(figure.Actor, Options(c.Model));
    EXPECT_EQ(started.Kind, c.Kind);
    EXPECT_EQ(started.Map.Entries().size(), c.Motors);
    EXPECT_EQ(started.BuiltIn, c.Model.empty());
    const bool said = std::find(started.Notes.begin(), started.Notes.end(), NoMotorMapNote) != started.Notes.end();
    EXPECT_EQ(said, c.NoMapNote);
  }
  fs::remove_all(folder);
}

// A figure without a map moves for no motor message, and no message is an
// error (the doll's map picked the fox's bones by number and twisted it).
TEST(FigureStart, AFigureWithoutAMapIgnoresTheMotors) {
  TFigure figure;
  const TStartedFigure started =
      StartFigure(figure.Actor, Options(QUILLO_TEST_DATA "/gltf/RiggedSimple/RiggedSimple.gltf"));
  TAffineVector lowBefore, highBefore, low, high;
  figure.Actor.ComputeBounds(lowBefore, highBefore);
  int errors = 0;
  TLiveModel::TSinks sinks;
  sinks.Error = [&errors](const std::exception&) { ++errors; };
  TLiveModel live(figure.Actor, started.Map, sinks);
  std::vector<TMotorMessage> demo;
  for (std::uint32_t motor = 0; motor < 22; ++motor) demo.push_back({motor, 250});
  live.Apply(demo, TLiveModel::TSource::Link, TLiveModel::TClock::now());
  figure.Actor.ComputeBounds(low, high);
  EXPECT_EQ(errors, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(low[k], lowBefore[k]);
    EXPECT_EQ(high[k], highBefore[k]);
  }
}

// What could not be read is summed up for the status line; a figure with
// nothing to draw is refused with the reason, unless the program draws none.
TEST(FigureStart, MissingMeshesAndEmptyFigures) {
  const fs::path folder = Folder("missing");
  std::ofstream(folder / "half.urdf") << testing::MeshArm(kStl, "missing.stl");
  std::ofstream(folder / "none.urdf") << testing::MeshArm("gone.stl", "missing.stl");
  std::ofstream(folder / "empty.gltf") << R"({"asset": {"version": "2.0"}})";
  // A mesh that has no vertex: its triangles section is empty.
  std::ofstream(folder / "hollow.smd") << "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
                                          "0 0 0 0 0 0 0\nend\ntriangles\nend\n";
  {
    TFigure figure;
    const TStartedFigure half = StartFigure(figure.Actor, Options((folder / "half.urdf").string()));
    EXPECT_EQ(half.MissingSummary(), "1 of 2 meshes missing: see the terminal");
    EXPECT_EQ(half.MissingList(), "mesh missing.stl: not found\n");
    EXPECT_EQ(half.Lines().front(), "mesh missing.stl: not found; the model is shown without that mesh");
  }
  const struct {
    fs::path File;
    std::string Message;
  } refused[] = {
      {folder / "none.urdf",
       "none.urdf: nothing to show: none of its 2 meshes could be read (the first: mesh gone.stl: not found; "
       "--package-path says where a robot's packages are)"},
      {folder / "empty.gltf", "empty.gltf: nothing to show: it has no mesh with a vertex"},
      {folder / "hollow.smd", "hollow.smd: nothing to show: it has no mesh with a vertex"},
  };
  for (const auto& c : refused) {
    TFigure figure;
    try {
      StartFigure(figure.Actor, Options(c.File.string()));
      ADD_FAILURE() << c.File << " was started";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), (folder / c.Message).string());
    }
    TFigureStartOptions tool = Options(c.File.string());
    tool.RequireDrawable = false;  // smdtool reads what there is
    EXPECT_NO_THROW(StartFigure(figure.Actor, tool));
  }
  TFigure nothing;
  EXPECT_EQ(StartFigure(nothing.Actor, Options(QUILLO_ASSETS_DIR "/kelmar.smd")).MissingSummary(), "");
  fs::remove_all(folder);
}

// The built-in doll's skeleton alone, for programs that pose bones only.
TEST(FigureStart, TheDollsSkeletonAlone) {
  TFigure figure;
  TFigureStartOptions options = Options("");
  options.DollSkeletonOnly = true;
  options.RequireDrawable = false;
  const TStartedFigure started = StartFigure(figure.Actor, options);
  EXPECT_EQ(started.Kind, TFigureKind::Doll);
  EXPECT_EQ(figure.Actor.MeshObjects.Count(), 0);
  EXPECT_EQ(figure.Actor.Skeleton.RootBoneList.CountTreeNodes() - 1, 27);
}

}  // namespace
}  // namespace quillo
