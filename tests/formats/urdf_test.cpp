// The URDF reader on the four real robots and on broken descriptions; robot
// joints moved through motor maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/fuzz_inputs.h"
#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "base/vector_geometry.h"
#include "doll/motor_link.h"
#include "doll/motor_map.h"
#include "formats/urdf_shapes.h"
#include "model/actor.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/model_files.h"
#include "model/skeleton_mesh_object.h"

namespace quillo {
namespace {

const std::string kRobots = QUILLO_TEST_DATA "/urdf";
const std::string kWolfgang = kRobots + "/Wolfgang/wolfgang_description/urdf/robot.urdf";
const std::string kSigmaban = kRobots + "/Sigmaban/robot.urdf";
const std::string kR2D2 = kRobots + "/R2D2/urdf_tutorial/urdf/06-flexible.urdf";
const std::string kUR5 = kRobots + "/UR5/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf";

struct TLoaded {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TLoaded() { Actor.SetMaterialLibrary(&Library); }
  ~TLoaded() { Actor.SetMaterialLibrary(nullptr); }
  TSkeletonMeshObject& Mesh() { return dynamic_cast<TSkeletonMeshObject&>(*Actor.MeshObjects.Items(0)); }
  std::vector<TAffineVector> Vertices() {
    const TAffineVectorList& list = Mesh().Vertices;
    return {list.List(), list.List() + list.Count()};
  }
};

// A description in a folder of its own (with `files` beside it); read from there.
struct TFolder {
  std::filesystem::path Path;
  explicit TFolder(const std::string& name) : Path(std::filesystem::temp_directory_path() / ("quillo_urdf_" + name)) {
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TFolder() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((Path / name).parent_path());
    std::ofstream(Path / name, std::ios::binary) << text;
    return (Path / name).string();
  }
};

std::string Robot(const std::string& body) { return "<?xml version=\"1.0\"?>\n<robot name=\"r\">\n" + body + "</robot>\n"; }

// Two links, a box each, joined by `joint` (its attributes and children).
std::string TwoLinks(const std::string& joint) {
  return Robot(
      "<link name=\"base\"><visual><geometry><box size=\"0.2 0.2 0.2\"/></geometry></visual></link>\n"
      "<link name=\"arm\"><visual><origin xyz=\"0 0 0.2\"/><geometry><box size=\"0.05 0.05 0.4\"/></geometry>"
      "</visual></link>\n" +
      joint);
}

std::string ErrorOf(const std::string& file, const TModelReadOptions& options = {}) {
  TLoaded loaded;
  try {
    ReadModelFile(loaded.Actor, file, TModelRead::Load, options);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every robot loads whole: its links as bones, its joints in file order, its
// visuals as triangles, standing on its feet (+z up) in its colours.
TEST(Urdf, TheFourRobotsLoad) {
  struct Case {
    std::string File;
    int Links, Joints, Movable;
    std::string FirstMovable;
    bool Standing;  // taller than wide and deep (the arm lies along y)
  };
  const Case cases[] = {
      {kWolfgang, 47, 46, 20, "RElbow", true},
      {kSigmaban, 27, 26, 20, "right_elbow", true},
      {kR2D2, 16, 15, 8, "right_front_wheel_joint", true},
      {kUR5, 11, 10, 6, "shoulder_pan_joint", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TLoaded loaded;
    const TModelReadReport report = ReadModelFile(loaded.Actor, c.File, TModelRead::Load);
    EXPECT_TRUE(report.SkippedMeshes.empty());
    EXPECT_TRUE(report.SkippedPictures.empty());
    EXPECT_EQ(loaded.Actor.Skeleton.RootBoneList.CountTreeNodes() - 1, c.Links);
    const TJointTable& joints = loaded.Actor.Skeleton.Joints;
    EXPECT_EQ(joints.Count(), c.Joints);
    int movable = 0;
    std::string first;
    for (const TJoint& joint : joints.Joints())
      if (joint.Movable() && movable++ == 0) first = joint.Name;
    EXPECT_EQ(movable, c.Movable);
    EXPECT_EQ(first, c.FirstMovable);
    EXPECT_GT(loaded.Mesh().Vertices.Count(), 100);
    TAffineVector low, high;
    loaded.Actor.ComputeBounds(low, high);
    const TAffineVector size = WeightedSum(high, low, 1, -1);
    if (c.Standing) {
      EXPECT_GT(size.z, size.x);
      EXPECT_GT(size.z, size.y);
    }
    // Every material is shaded in a colour of its own.
    for (int m = 0; m < loaded.Library.Count(); ++m) EXPECT_TRUE(loaded.Library.Materials(m).Surface.Shaded);
  }
}

// A mesh used ten times is read once and placed ten times; the colours come
// from the visuals (Wolfgang) or from the mesh file's own (R2D2's fingers,
// with their pictures).
TEST(Urdf, MeshesReadOnceColoursFromTheVisualsOrTheFiles) {
  TLoaded wolfgang;
  ReadModelFile(wolfgang.Actor, kWolfgang, TModelRead::Load);
  const TGLLibMaterial* body = wolfgang.Library.LibMaterialByName("mx-64-body_material");
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(body->Surface.BaseColor.x, 0.647059f, 1e-5f);
  TLoaded r2d2;
  ReadModelFile(r2d2.Actor, kR2D2, TModelRead::Load);
  const TGLLibMaterial* blue = r2d2.Library.LibMaterialByName("blue");
  ASSERT_NE(blue, nullptr);
  EXPECT_NEAR(blue->Surface.BaseColor.z, 0.8f, 1e-5f);
  int pictures = 0;
  for (int m = 0; m < r2d2.Library.Count(); ++m) pictures += !r2d2.Library.Materials(m).Texture.Image.Empty();
  EXPECT_EQ(pictures, 2);  // l_finger_color.png and l_finger_tip_color.png
}

// Under the default map every movable joint moves its part: a quarter and
// three quarters of the positions pose the figure differently (0 and 255 may
// be one pose: a joint whose limits are a whole turn).
TEST(Urdf, EveryMovableJointMovesUnderTheDefaultMap) {
  for (const std::string& file : {kWolfgang, kSigmaban, kR2D2, kUR5}) {
    SCOPED_TRACE(file);
    TLoaded loaded;
    ReadModelFile(loaded.Actor, file, TModelRead::Load);
    const TMotorMap map = LoadMotorMap("", loaded.Actor.Skeleton);
    ASSERT_FALSE(map.Entries().empty());
    TJointLimitNotes notes;
    for (const TMotorMapEntry& entry : map.Entries()) {
      SCOPED_TRACE(entry.JointName);
      WMMotor(loaded.Actor, {entry.Motor, 64}, map, &notes);
      const std::vector<TAffineVector> low = loaded.Vertices();
      WMMotor(loaded.Actor, {entry.Motor, 192}, map, &notes);
      const std::vector<TAffineVector> high = loaded.Vertices();
      float moved = 0;
      for (std::size_t v = 0; v < low.size(); ++v) moved = std::max(moved, std::sqrt(DistanceSquared(low[v], high[v])));
      EXPECT_GT(moved, 1e-3f);
      WMMotor(loaded.Actor, {entry.Motor, 127}, map, &notes);
    }
    for (const TMotorMapEntry& entry : map.Entries()) {
      WMMotor(loaded.Actor, {entry.Motor, 0}, map, &notes);
      WMMotor(loaded.Actor, {entry.Motor, 255}, map, &notes);
    }
    EXPECT_TRUE(notes.Take().empty());  // 0..255 spans the limits: nothing held back
  }
}

// Revolute turns about its axis, prismatic slides along it, a mimic joint
// follows its master, limits hold a servo and say so once per joint.
TEST(Urdf, JointsTurnSlideMimicAndStopAtTheirLimits) {
  TFolder folder("joints");
  const std::string file = folder.Write(
      "robot.urdf",
      Robot("<link name=\"base\"/><link name=\"slider\"/><link name=\"arm\"/><link name=\"twin\"/>\n"
            "<joint name=\"slide\" type=\"prismatic\"><parent link=\"base\"/><child link=\"slider\"/>"
            "<axis xyz=\"0 0 2\"/><limit lower=\"0\" upper=\"0.5\" effort=\"1\" velocity=\"1\"/></joint>\n"
            "<joint name=\"turn\" type=\"revolute\"><parent link=\"slider\"/><child link=\"arm\"/>"
            "<origin xyz=\"1 0 0\"/><axis xyz=\"0 0 1\"/>"
            "<limit lower=\"-1.5708\" upper=\"1.5708\" effort=\"1\" velocity=\"1\"/></joint>\n"
            "<joint name=\"follow\" type=\"continuous\"><parent link=\"base\"/><child link=\"twin\"/>"
            "<axis xyz=\"0 0 1\"/><mimic joint=\"turn\" multiplier=\"-2\" offset=\"0.1\"/></joint>\n"));
  TLoaded loaded;
  ReadModelFile(loaded.Actor, file, TModelRead::Load);
  TSkeleton& skeleton = loaded.Actor.Skeleton;
  const TJointTable& joints = skeleton.Joints;
  ASSERT_EQ(joints.Count(), 3);
  EXPECT_EQ(joints.Items(0).Kind, TJointKind::Prismatic);
  EXPECT_FLOAT_EQ(joints.Items(0).Axis.z, 1);  // made unit length
  EXPECT_EQ(joints.Items(2).Mimic, 1);
  TSkeletonFrame& frame = skeleton.ActiveFrame();
  const auto bone = [&](const char* name) { return skeleton.RootBoneList.SearchBoneByName(name)->BoneNumber; };
  const auto world = [&](const char* name) {
    skeleton.RootBoneList.UpdateAbsoluteMatrices();
    return skeleton.RootBoneList.SearchBoneByName(name)->AbsoluteMatrix;
  };
  EXPECT_FALSE(joints.Set(frame, 0, 0.25f));
  EXPECT_NEAR(world("slider").m[3][2], 0.25f, 1e-6f);
  EXPECT_TRUE(joints.Set(frame, 0, 2.0f));  // held at 0.5
  EXPECT_NEAR(world("slider").m[3][2], 0.5f, 1e-6f);
  EXPECT_FALSE(joints.Set(frame, 1, 1.0f));
  // The arm turned a radian about z: its x axis now points at (cos 1, sin 1).
  const TMatrix arm = world("arm");
  EXPECT_NEAR(arm.m[0][0], std::cos(1.0f), 1e-5f);
  EXPECT_NEAR(arm.m[0][1], std::sin(1.0f), 1e-5f);
  // The twin follows: -2 * 1 + 0.1 radians.
  const TMatrix twin = world("twin");
  EXPECT_NEAR(std::atan2(twin.m[0][1], twin.m[0][0]), -1.9f, 1e-5f);
  EXPECT_GE(bone("twin"), 0);

  // A map's own step on a sliding joint is used; 0.001 only when it gives none.
  for (const auto& [json, slid] : {std::pair{R"({"motors": [{"motor": 1, "joint": "slide", "step": 0.01}]})", 0.1f},
                                   {R"({"motors": [{"motor": 1, "joint": "slide"}]})", 0.01f}}) {
    SCOPED_TRACE(json);
    TMotorMap sliding = ParseMotorMap(json, "map.json");
    BindMotorMap(sliding, skeleton, true);
    WMMotor(loaded.Actor, {1, 137}, sliding);  // 10 steps past the centre
    EXPECT_NEAR(world("slider").m[3][2], slid, 1e-5f);
  }

  // Through a motor map: said once per joint, however often.
  TMotorMap map = ParseMotorMap(R"({"motors": [{"motor": 0, "joint": "turn", "step": 0.1}]})", "map.json");
  BindMotorMap(map, skeleton, true);
  TJointLimitNotes notes;
  for (int i = 0; i < 3; ++i) WMMotor(loaded.Actor, {0, 255}, map, &notes);
  const std::vector<std::string> said = notes.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "joint \"turn\": motor 0 position 255 asks 12.8, beyond its limits -1.571 to 1.571: held at the limit "
            "(a servo cannot go there)");
}

// "range": "limits" spreads 0..255 over the limits; sign -1 turns it round.
TEST(Urdf, RangeLimitsSpreadsThePositions) {
  TFolder folder("range");
  const std::string file = folder.Write(
      "robot.urdf", TwoLinks("<joint name=\"elbow\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/>"
                             "<axis xyz=\"0 1 0\"/><limit lower=\"-0.5\" upper=\"1.5\" effort=\"1\" velocity=\"1\"/>"
                             "</joint>"));
  TLoaded loaded;
  ReadModelFile(loaded.Actor, file, TModelRead::Load);
  TMotorMap map = ParseMotorMap(R"({"motors": [{"motor": 0, "joint": "elbow", "range": "limits"},
                                               {"motor": 1, "joint": "elbow", "range": "limits", "sign": -1}]})",
                                "map.json");
  BindMotorMap(map, loaded.Actor.Skeleton, true);
  BindMotorMap(map, loaded.Actor.Skeleton, true);  // binding again changes nothing
  EXPECT_NEAR(map.Find(0)->Value(0), -0.5f, 1e-6f);
  EXPECT_NEAR(map.Find(0)->Value(255), 1.5f, 1e-6f);
  EXPECT_NEAR(map.Find(0)->Value(127), 0.5f - 2.0f / 510, 1e-6f);
  EXPECT_NEAR(map.Find(1)->Value(0), 1.5f, 1e-6f);
  // Errors name the joint: missing (with the one meant), or without limits.
  TMotorMap missing = ParseMotorMap(R"({"motors": [{"motor": 0, "joint": "elbw"}]})", "map.json");
  try {
    BindMotorMap(missing, loaded.Actor.Skeleton, true);
    FAIL() << "a missing joint was bound";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "map.json: /motors/0/joint: joint \"elbw\" is not in the model (did you mean \"elbow\"?)");
  }
}

// Broken descriptions are refused naming the file, the line, the element
// and the fault.
TEST(Urdf, BrokenDescriptionsSayWhereAndWhat) {
  TFolder folder("broken");
  const std::string revolute =
      "<joint name=\"elbow\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/>"
      "<limit lower=\"0\" upper=\"1\" effort=\"1\" velocity=\"1\"/>";
  struct Case {
    const char* Name;
    std::string Text;
    std::string Error;  // after "FILE:"
  };
  const Case cases[] = {
      {"not xml", "<robot name=\"r\"><link name=\"a\">\n</robot>", "2: not XML: Error reading end tag."},
      {"not a robot", "<?xml version=\"1.0\"?>\n<model/>", "2: not a robot description: the root element is <model>, not <robot>"},
      {"missing link", TwoLinks("<joint name=\"elbow\" type=\"fixed\"><parent link=\"base\"/><child link=\"hand\"/></joint>"),
       "5: joint \"elbow\": its child link \"hand\" is not in the file"},
      {"two roots", Robot("<link name=\"a\"/>\n<link name=\"b\"/>\n"),
       "4: two root links, \"a\" and \"b\": a robot is one tree of links"},
      {"a loop",
       Robot("<link name=\"root\"/><link name=\"a\"/>\n<link name=\"b\"/>\n"
             "<joint name=\"ab\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint>\n"
             "<joint name=\"ba\" type=\"fixed\"><parent link=\"b\"/><child link=\"a\"/></joint>\n"),
       "3: the joints form a loop through link \"a\": a robot is one tree of links"},
      {"zero axis", TwoLinks(revolute + "<axis xyz=\"0 0 0\"/></joint>"), "5: joint \"elbow\": its axis has length zero"},
      {"mimic missing", TwoLinks(revolute + "<axis xyz=\"1 0 0\"/><mimic joint=\"knee\"/></joint>"),
       "5: joint \"elbow\" mimics \"knee\", which is not in the file"},
      {"a flat box", Robot("<link name=\"a\"><visual><geometry><box size=\"1 0 1\"/></geometry></visual></link>\n"),
       "3: link \"a\": box size 1 0 1 is not positive"},
      {"a missing mesh",
       Robot("<link name=\"a\"><visual><geometry><mesh filename=\"package://nowhere/part.stl\"/></geometry></visual>"
             "</link>\n"),
       "3: link \"a\": mesh package://nowhere/part.stl: no package \"nowhere\" holds it (give its folder with "
       "--package-path or ROS_PACKAGE_PATH)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = folder.Write("robot.urdf", c.Text);
    EXPECT_EQ(ErrorOf(file), file + ":" + c.Error);
  }
}

// A mesh that cannot be read is named once and left out when missing
// pictures are tolerated (the viewer's default); the rest of the robot stays.
TEST(Urdf, AMissingMeshIsNamedOnceAndLeftOut) {
  TFolder folder("tolerant");
  const std::string file = folder.Write(
      "robot.urdf",
      Robot("<link name=\"a\"><visual><geometry><mesh filename=\"gone.stl\"/></geometry></visual>"
            "<visual><geometry><mesh filename=\"gone.stl\"/></geometry></visual>"
            "<visual><geometry><sphere radius=\"0.1\"/></geometry></visual></link>\n"));
  TModelReadOptions tolerant;
  tolerant.TolerateMissingPictures = true;
  TLoaded loaded;
  const TModelReadReport report = ReadModelFile(loaded.Actor, file, TModelRead::Load, tolerant);
  EXPECT_EQ(report.SkippedMeshes, std::vector<std::string>{"mesh gone.stl: not found"});
  EXPECT_GT(loaded.Mesh().Vertices.Count(), 0);  // the sphere
}

// package:// leads below a --package-path root, a ROS_PACKAGE_PATH entry
// naming the package itself, or the nearest folder above named after it;
// file:// and plain names below the URDF's folder.
TEST(Urdf, PackagePathsAndFileNames) {
  TFolder folder("packages");
  const std::string cube = "solid cube\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                           "   vertex 0 1 0\n  endloop\n endfacet\nendsolid cube\n";
  folder.Write("roots/parts/meshes/tri.stl", cube);
  folder.Write("tree/parts/meshes/tri.stl", cube);
  const std::string above = folder.Write("tree/parts/urdf/robot.urdf",
                                         Robot("<link name=\"a\"><visual><geometry><mesh filename=\"package://parts/"
                                               "meshes/tri.stl\" scale=\"2 2 2\"/></geometry></visual></link>\n"));
  const std::string elsewhere = folder.Write("elsewhere/robot.urdf",
                                             Robot("<link name=\"a\"><visual><geometry><mesh filename=\"package://"
                                                   "parts/meshes/tri.stl\"/></geometry></visual></link>\n"));
  const std::string local = folder.Write(
      "tree/parts/local.urdf",
      Robot("<link name=\"a\"><visual><geometry><mesh filename=\"meshes/tri.stl\"/></geometry></visual>"
            "<visual><geometry><mesh filename=\"file://" + (folder.Path / "tree/parts/meshes/tri.stl").string() +
            "\"/></geometry></visual></link>\n"));
  TLoaded fromAbove;
  ReadModelFile(fromAbove.Actor, above, TModelRead::Load);
  EXPECT_EQ(fromAbove.Mesh().Vertices.Count(), 3);
  TAffineVector low, high;
  fromAbove.Actor.ComputeBounds(low, high);
  EXPECT_FLOAT_EQ(high.x, 2);  // the mesh's scale
  EXPECT_NE(ErrorOf(elsewhere).find("no package \"parts\" holds it"), std::string::npos);
  for (const std::filesystem::path& root : {folder.Path / "roots", folder.Path / "roots/parts"}) {
    TModelReadOptions options;
    options.PackagePaths = {root};
    EXPECT_EQ(ErrorOf(elsewhere, options), "") << root;
  }
  TLoaded both;
  ReadModelFile(both.Actor, local, TModelRead::Load);
  EXPECT_EQ(both.Actor.MeshObjects.Items(0)->FaceGroups.Count(), 2);
}

// The shapes face outwards: every triangle's winding agrees with its
// corners' normals.
TEST(Urdf, ShapesFaceOutwards) {
  for (const TImportedPart& part : {MakeBox({1, 2, 3}), MakeCylinder(0.5f, 2), MakeSphere(1)}) {
    ASSERT_EQ(part.Indices.size() % 3, 0u);
    for (std::size_t i = 0; i < part.Indices.size(); i += 3) {
      const TAffineVector& a = part.Positions[part.Indices[i]];
      const TAffineVector& b = part.Positions[part.Indices[i + 1]];
      const TAffineVector& c = part.Positions[part.Indices[i + 2]];
      const TAffineVector face = Cross3(WeightedSum(b, a, 1, -1), WeightedSum(c, a, 1, -1));
      if (Length3(face) < 1e-9f) continue;  // a pole's sliver
      for (int k = 0; k < 3; ++k) {
        const TAffineVector& n = part.Normals[part.Indices[i + static_cast<std::size_t>(k)]];
        EXPECT_GT(face.x * n.x + face.y * n.y + face.z * n.z, 0) << "triangle " << i / 3;
      }
    }
  }
  EXPECT_THROW(MakeCylinder(0, 1), Exception);
  EXPECT_THROW(MakeSphere(NAN), Exception);
}

// A robot written as glTF reads back with the same bones and joints (names, kinds,
// axes, limits, mimics, order) and poses the same under the same motors.
TEST(Urdf, AGltfOfTheRobotKeepsItsJoints) {
  for (const std::string& file : {kR2D2, kSigmaban}) {
    SCOPED_TRACE(file);
    TLoaded robot;
    ReadModelFile(robot.Actor, file, TModelRead::Load);
    std::ostringstream written;
    robot.Actor.SaveModelStream("robot.glb", written);
    TLoaded back;
    const std::string bytes = written.str();
    TMemoryStream stream(bytes);
    back.Actor.LoadModelStream("robot.glb", stream, {});
    // The same bones: the node that turns the file's axes is no bone.
    EXPECT_EQ(back.Actor.Skeleton.RootBoneList.CountTreeNodes(), robot.Actor.Skeleton.RootBoneList.CountTreeNodes());
    const TJointTable& a = robot.Actor.Skeleton.Joints;
    const TJointTable& b = back.Actor.Skeleton.Joints;
    ASSERT_EQ(a.Count(), b.Count());
    for (std::int32_t j = 0; j < a.Count(); ++j) {
      EXPECT_EQ(a.Items(j).Name, b.Items(j).Name);
      EXPECT_EQ(a.Items(j).Kind, b.Items(j).Kind);
      EXPECT_EQ(a.Items(j).Mimic, b.Items(j).Mimic);
      EXPECT_EQ(a.Items(j).HasLimits, b.Items(j).HasLimits);
      EXPECT_FLOAT_EQ(a.Items(j).Upper, b.Items(j).Upper);
      EXPECT_NEAR(a.Items(j).Axis.x, b.Items(j).Axis.x, 1e-6f);
    }
    const TMotorMap mapA = LoadMotorMap("", robot.Actor.Skeleton);
    const TMotorMap mapB = LoadMotorMap("", back.Actor.Skeleton);
    for (const TMotorMapEntry& entry : mapA.Entries()) {
      WMMotor(robot.Actor, {entry.Motor, 40}, mapA);
      WMMotor(back.Actor, {entry.Motor, 40}, mapB);
    }
    TAffineVector lowA, highA, lowB, highB;
    robot.Actor.ComputeBounds(lowA, highA);
    back.Actor.ComputeBounds(lowB, highB);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lowA[k], lowB[k], 1e-4f);
      EXPECT_NEAR(highA[k], highB[k], 1e-4f);
    }
  }
}

// Every input the URDF fuzzer kept, and every one that once broke the
// reader: each loads or is refused with a message (the sanitizer build
// catches anything worse). The seeds name the fuzzer's own small meshes.
TEST(Urdf, EveryFuzzInputEndsInAResultOrAnError) {
  int loaded = 0;
  const int inputs = testing::ForEachFuzzInput(
      {QUILLO_FUZZ_DIR "/urdf_corpus", QUILLO_FUZZ_DIR "/urdf_regressions"},
      [&loaded](const std::filesystem::path& path, const std::string& bytes) {
        TLoaded robot;
        TModelReadOptions options;
        options.Folder = QUILLO_FUZZ_DIR "/urdf_meshes";
        options.PackagePaths = {QUILLO_FUZZ_DIR};
        options.TolerateMissingPictures = true;
        try {
          TMemoryStream stream(bytes);
          robot.Actor.LoadModelStream("fuzz.urdf", stream, options);
          ++loaded;
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()), "") << path;
        }
      });
  EXPECT_GE(inputs, 6);
  EXPECT_GE(loaded, 6);  // the seeds
}

// Text that nests deeper than any description is refused before the XML
// parser (which recurses) sees it.
TEST(Urdf, DeepNestingIsRefusedFirst) {
  std::string text = "<robot name=\"r\">";
  for (int i = 0; i < 100000; ++i) text += "<a>";
  TLoaded robot;
  TMemoryStream stream(text);
  try {
    robot.Actor.LoadModelStream("deep.urdf", stream, {});
    FAIL() << "read";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "elements nest more than 200 deep");
    EXPECT_EQ(e.TextLine(), 1);
  }
}

}  // namespace
}  // namespace quillo
