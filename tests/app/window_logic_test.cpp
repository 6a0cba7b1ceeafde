#include "app/doll_window_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "doll/motor_link.h"
#include "doll/motor_map.h"

namespace quillo {
namespace {

// The window's logic on the doll as start-up leaves it (bitmaps read from the assets).
struct Window : ::testing::Test {
  TDollScene scene;
  TDollWindowLogic logic{scene};
  Window() {
    TFigureStartOptions options;
    options.DollFolder = QUILLO_ASSETS_DIR;
    scene.StartUp(options);
  }
};

TEST_F(Window, StartUpState) {
  EXPECT_EQ(scene.Actor1.CurrentFrame(), 0);
  EXPECT_EQ(scene.Actor1.EndFrame(), -1);
  EXPECT_EQ(scene.Actor1.AnimationMode, aamNone);
  EXPECT_EQ(scene.HomeAnimationName, "walkhm");
  EXPECT_EQ(scene.AnimationControler1.AnimationName(), "walkhm");
  EXPECT_EQ(logic.FrameCaption(), "CurrentFrame = 0");
  EXPECT_EQ(scene.GLMaterialLibrary1.Count(), 5);
  for (int step = 0; step < 5; ++step) scene.GLWorld1.Progress(0.5, step * 0.5);
  EXPECT_EQ(scene.Actor1.CurrentFrame(), 0);  // the doll never animates by itself
}

TEST(DrawnCaption, LineBreaksOfEveryOriginBecomeLineFeeds) {
  struct Case {
    const char* Stored;
    const char* Drawn;
  };
  for (const Case& c : {Case{"\r\nQuillo", "\nQuillo"}, Case{"a\rb", "a\nb"}, Case{"a\n\rb", "a\n\nb"},
                        Case{"a\r\r\nb", "a\n\nb"}, Case{"end\r", "end\n"}, Case{"plain", "plain"}, Case{"", ""}})
    EXPECT_EQ(DrawnCaption(c.Stored), c.Drawn) << c.Stored;
}

TEST_F(Window, Caption) {
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(0), "0.0 FPS");
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(59.96f), "60.0 FPS");
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(0.04f), "0.0 FPS");  // a second with nothing drawn
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(0.05f), "0.1 FPS");
}

TEST_F(Window, InspectorShowsAndWritesRotations) {
  std::optional<TJointView> view = logic.SelectBone("25");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->BoneName, "neck_up_head");
  EXPECT_EQ(view->Rotation, (std::array<std::string, 3>{"0.00", "0.00", "0.00"}));
  TMotorMessage message{11, 255};
  WMMotor(scene.Actor1, message);
  EXPECT_EQ(logic.SelectBone("25")->Rotation[0], "1.57");
  EXPECT_FALSE(logic.SelectBone(""));  // an empty text changes nothing
  scene.Actor1.Skeleton.SetJointRotation(25, {-1e-6f, -0.004f, -0.006f});
  EXPECT_EQ(logic.SelectBone("25")->Rotation, (std::array<std::string, 3>{"0.00", "0.00", "-0.01"}));  // no "-0.00"

  view = logic.SelectBone("1");
  ASSERT_TRUE(view);
  const TAffineVector before = scene.Actor1.Skeleton.ActiveFrame().EulerAngles[1];
  logic.ApplyRotation("1", {view->Rotation[0], "0.5", view->Rotation[2]});
  const TAffineVector after = scene.Actor1.Skeleton.ActiveFrame().EulerAngles[1];
  EXPECT_EQ(after.y, 0.5f);
  EXPECT_EQ(after.x, std::stof(view->Rotation[0]));
  EXPECT_EQ(before.z, after.z);

  try {
    logic.ApplyRotation("1", {"0", "0", "abc"});
    FAIL() << "a non-number was written";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
  EXPECT_EQ(scene.Actor1.Skeleton.ActiveFrame().EulerAngles[1].y, 0.5f);  // nothing written
  EXPECT_THROW(logic.ApplyRotation("40", {"0", "0", "1"}), Exception);    // no such entry
  EXPECT_THROW(logic.SelectBone("40"), EListError);
  EXPECT_EQ(TDollWindowLogic::BoneNumber("x"), 0);
  EXPECT_EQ(logic.SelectBone("x")->BoneName, "human02");  // a text that is no number selects bone 0
}

TEST_F(Window, CheckBoxFirstClickLeavesTheOverlayOff) {
  EXPECT_FALSE(scene.Actor1.OverlaySkeleton);
  logic.ShowSkeleton(false);  // the first click unchecks the box
  EXPECT_FALSE(scene.Actor1.OverlaySkeleton);
  logic.ShowSkeleton(true);
  EXPECT_TRUE(scene.Actor1.OverlaySkeleton);
}

TEST_F(Window, MouseOrbitsOnlyWithAButtonOrModifier) {
  const TVector4f start = scene.GLCamera1.Position.AsVector();
  logic.MouseDown(100, 100);
  logic.MouseMove(false, 100, 130);
  EXPECT_EQ(logic.LastMouseY, 130);  // remembered, without orbiting
  EXPECT_EQ(scene.GLCamera1.Position.X(), start.x);
  logic.MouseMove(false, 100, 100);
  logic.MouseMove(true, 130, 100);  // right: the camera turns about the up direction
  EXPECT_NE(scene.GLCamera1.Position.X(), start.x);
  EXPECT_EQ(logic.LastMouseX, 130);
  const auto distance = [&] {
    const TVector4f p = scene.GLCamera1.Position.AsVector();
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  };
  EXPECT_NEAR(distance(), std::sqrt(10.0f * 10 + 60 * 60), 1e-3f);
  // Dragging far down stops 0.025 rad short of the up pole.
  for (int i = 0; i < 50; ++i) logic.MouseMove(true, 130, logic.LastMouseY + 20);
  const TVector4f p = scene.GLCamera1.Position.AsVector();
  EXPECT_NEAR(std::acos(p.y / distance()), 0.025f, 1e-3f);
}

// A drag, the pointer moved elsewhere with no key held, then a modifier held
// and the pointer moved one pixel: the camera turns by one degree, measured
// from where the pointer was, not from where the drag ended.
TEST_F(Window, AModifierPressedAfterAFreeMoveOrbitsFromThePointer) {
  logic.MouseDown(100, 100);
  logic.MouseMove(true, 120, 110);
  logic.MouseUp(120, 110);
  logic.MouseMove(false, 300, 400);
  const TAffineVector before = scene.GLCamera1.Position.AsAffineVector();
  logic.MouseMove(true, 301, 400);
  const TAffineVector after = scene.GLCamera1.Position.AsAffineVector();
  const float turned = std::acos(std::clamp(
      (before.x * after.x + before.y * after.y + before.z * after.z) / (Length3(before) * Length3(after)), -1.0f, 1.0f));
  EXPECT_NEAR(turned * 180 / 3.14159265f, 1.0f, 0.2f);
}

// A drag whose moves the toolkit merged past the release still orbits: the
// release ends it where the button came up, as a move there would have.
TEST_F(Window, AReleaseEndsTheDragWhereTheButtonCameUp) {
  const TVector4f start = scene.GLCamera1.Position.AsVector();
  logic.MouseDown(200, 200);
  logic.MouseUp(260, 170);
  const TVector4f released = scene.GLCamera1.Position.AsVector();
  EXPECT_NE(released.x, start.x);
  TDollScene other;
  TDollWindowLogic moved(other);
  moved.MouseDown(200, 200);
  moved.MouseMove(true, 260, 170);
  moved.MouseUp(260, 170);  // nothing left to orbit
  const TVector4f dragged = other.GLCamera1.Position.AsVector();
  EXPECT_EQ(released.x, dragged.x);
  EXPECT_EQ(released.y, dragged.y);
  EXPECT_EQ(released.z, dragged.z);
  logic.MouseMove(false, 300, 300);  // the merged move, delivered without the button
  EXPECT_EQ(scene.GLCamera1.Position.X(), released.x);
}

// The camera's distance to its target.
float CameraDistance(const TDollScene& scene) {
  return Length3(
      WeightedSum(scene.GLCamera1.Position.AsAffineVector(), scene.DummyCube1.Position.AsAffineVector(), 1, -1));
}

// The pixel rows (top, bottom) the figure's posed vertices reach in the view.
std::pair<float, float> ModelRows(const TDollScene& scene) {
  const TMatrix toScene = scene.Actor1.AbsoluteMatrix();
  const TMatrix view = scene.GLCamera1.ViewMatrix();
  const float tan = scene.GLCamera1.HalfHeightAtUnitDistance();
  float top = INFINITY, bottom = -INFINITY;
  for (int m = 0; m < scene.Actor1.MeshObjects.Count(); ++m) {
    const TAffineVectorList& vertices = scene.Actor1.MeshObjects.Items(m)->Vertices;
    for (int v = 0; v < vertices.Count(); ++v) {
      const TAffineVector p = TransformPoint3(TransformPoint3(vertices[v], toScene), view);
      const float row = (1 - p.y / (-p.z * tan)) / 2 * static_cast<float>(scene.ViewHeight);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
    }
  }
  return {top, bottom};
}

// The wheel moves the camera along its line, within the depth range; Home
// puts it back; F frames the model; T keeps the target on the moving model.
TEST_F(Window, CameraZoomHomeFrameAndFollow) {
  const float start = CameraDistance(scene);
  ASSERT_TRUE(scene.Zoom(1));
  EXPECT_NEAR(CameraDistance(scene), 0.9f * start, 1e-3f * start);
  while (scene.Zoom(1)) {
  }
  EXPECT_NEAR(CameraDistance(scene), 2 * scene.GLCamera1.NearPlane, 1e-4f);  // never past the target
  while (scene.Zoom(-1)) {
  }
  EXPECT_NEAR(CameraDistance(scene), 0.5f * scene.GLCamera1.DepthOfView, 1e-2f);  // never out of depth
  scene.GLCamera1.OrbitAroundTarget(30, 40);
  scene.ResetCamera();
  EXPECT_NEAR(CameraDistance(scene), start, 1e-4f * start);
  EXPECT_EQ(scene.GLCamera1.Position.AsAffineVector().y, 10.0f);

  // Framed: the figure spans two thirds of the view's height below the
  // logo, centred there, clear of the logo; at any view size.
  for (const auto& [width, height] : {std::pair{408, 377}, std::pair{1093, 759}, std::pair{408, 600}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    scene.ViewWidth = width;
    scene.ViewHeight = height;
    scene.FrameModel();
    const auto [top, bottom] = ModelRows(scene);
    const float band = scene.LogoBandHeight();
    EXPECT_GT(top, band);
    EXPECT_NEAR(bottom - top, 2.0f / 3 * (static_cast<float>(height) - band), 1.5f);
    EXPECT_NEAR((top + bottom) / 2, (band + static_cast<float>(height)) / 2, 1.5f);
  }

  // Following: the actor moves 10 units along x; target and camera follow.
  const TAffineVector target = scene.DummyCube1.Position.AsAffineVector();
  const TAffineVector eye = scene.GLCamera1.Position.AsAffineVector();
  scene.SetFollow(true);
  EXPECT_FALSE(scene.FollowStep());
  scene.Actor1.Position.SetCoordinate(0, scene.Actor1.Position.X() + 10);
  EXPECT_TRUE(scene.FollowStep());
  EXPECT_FLOAT_EQ(scene.DummyCube1.Position.X(), target.x + 10);
  EXPECT_FLOAT_EQ(scene.GLCamera1.Position.X(), eye.x + 10);
  EXPECT_FLOAT_EQ(scene.GLCamera1.Position.Y(), eye.y);
  scene.SetFollow(false);
  scene.Actor1.Position.SetCoordinate(0, scene.Actor1.Position.X() + 10);
  EXPECT_FALSE(scene.FollowStep());
}

// The figure as it stands: F frames the posed figure where the position
// motors put it, and following brings a figure they took out of view back
// and keeps it there, through F and Home.
TEST_F(Window, FramingAndFollowingKeepTheFigureInView) {
  WMMotor(scene.Actor1, {12, 255});  // an arm raised
  scene.FrameModel();
  const auto [top, bottom] = ModelRows(scene);
  const float band = scene.LogoBandHeight();
  EXPECT_GT(top, band);
  EXPECT_NEAR(bottom - top, 2.0f / 3 * (static_cast<float>(scene.ViewHeight) - band), 1.5f);
  scene.ResetCamera();

  WMMotor(scene.Actor1, {16, 200});  // far to the side
  EXPECT_FALSE(scene.FigureInView());
  scene.SetFollow(true);
  EXPECT_TRUE(scene.FigureInView());
  WMMotor(scene.Actor1, {16, 150});
  scene.FollowStep();
  EXPECT_TRUE(scene.FigureInView());
  scene.FrameModel();
  scene.FollowStep();
  EXPECT_TRUE(scene.FigureInView());
  const auto [framedTop, framedBottom] = ModelRows(scene);
  EXPECT_NEAR(framedBottom - framedTop, 2.0f / 3 * (static_cast<float>(scene.ViewHeight) - band), 1.5f);
  scene.ResetCamera();
  scene.FollowStep();
  EXPECT_TRUE(scene.FigureInView());
}

// The panel's rows: the doll's 22 motors with the map's labels, motor 4
// shown but idle; a map's other motors join in motor order; another
// figure's panel has only the motors its map lists.
TEST(MotorPanel, RowsFollowTheMap) {
  const std::vector<TMotorPanelRow> doll = MotorPanelRows(DollMotorMap());
  ASSERT_EQ(doll.size(), 22u);
  EXPECT_EQ(doll[0].Label, "0  right forearm");
  EXPECT_FALSE(doll[4].Enabled);
  EXPECT_EQ(doll[4].Label, "4  no joint");
  EXPECT_EQ(doll[16].Label, "16  body sideways");
  const TMotorMap figure =
      ParseMotorMap(R"({"motors": [{"motor": 30, "bone": 1, "component": "x", "label": "tail"}]})", "f.json");
  const std::vector<TMotorPanelRow> rows = MotorPanelRows(figure);
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_EQ(rows.back().Label, "30  tail");
  EXPECT_TRUE(rows.back().Enabled);
  EXPECT_FALSE(rows[0].Enabled);
  EXPECT_EQ(MotorPanelRows(figure, nullptr, true, 5).size(), 5u);
  const std::vector<TMotorPanelRow> own = MotorPanelRows(figure, nullptr, false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Label, "30  tail");
  EXPECT_TRUE(own[0].Joint.empty());  // a bone's angle: positions only
}

// A robot joint's row reads in the joint's unit: degrees for a turning
// joint, millimetres for a sliding one, with its limits; typed values go
// back to radians and metres; a position maps to the value and back.
TEST(MotorPanel, RobotJointRowsReadInTheJointsUnits) {
  TMotorPanelRow turning;
  turning.Joint = "elbow";
  turning.Entry.Step = 0.01L;  // radians a position
  turning.HasLimits = true;
  turning.Lower = -1.5707964f;
  turning.Upper = 1.5707964f;
  EXPECT_EQ(turning.ShownValue(0.5235988f), "30.0\u00b0");
  EXPECT_EQ(turning.ShownValue(-0.0001f), "0.0\u00b0");  // no "-0.0"
  EXPECT_EQ(turning.ShownLimits(), "-90.0\u00b0 to 90.0\u00b0");
  EXPECT_FLOAT_EQ(turning.ValueAt(137), 0.1f);
  EXPECT_FLOAT_EQ(turning.ValueAt(255), 1.28f);
  EXPECT_FLOAT_EQ(turning.ValueAt(-1000), -1.5707964f);  // held at the limit
  EXPECT_EQ(turning.PositionOf(0.1f), 137);
  EXPECT_EQ(turning.PositionOf(100.0f), 255);
  float value = 0;
  ASSERT_TRUE(turning.TypedValue(" 45 ", value));
  EXPECT_NEAR(value, 0.7853982f, 1e-6f);
  ASSERT_TRUE(turning.TypedValue("-30\u00b0", value));
  EXPECT_NEAR(value, -0.5235988f, 1e-6f);
  EXPECT_FALSE(turning.TypedValue("up", value));

  TMotorPanelRow sliding = turning;
  sliding.Sliding = true;
  sliding.Lower = 0;
  sliding.Upper = 0.5f;
  EXPECT_EQ(sliding.ShownValue(0.0351f), "35.1 mm");
  EXPECT_EQ(sliding.ShownLimits(), "0.0 to 500.0 mm");
  ASSERT_TRUE(sliding.TypedValue("120 mm", value));
  EXPECT_NEAR(value, 0.12f, 1e-6f);
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// A status text fits its line: whole when it does, else cut at a blank with
// "..." after it (within a word only when a word is longer than the line).
TEST(FitText, CutsAtABlankToFitTheWidth) {
  const auto chars = [](const std::string& text) { return static_cast<double>(text.size()); };
  const struct {
    std::string Text;
    double Width;
    std::string Shown;
  } cases[] = {
      {"The grid is shown (G)", 40, "The grid is shown (G)"},
      {"The grid is shown (G)", 21, "The grid is shown (G)"},
      {"The grid is shown (G)", 16, "The grid is..."},
      {"joint \"elbow\": held at the limit", 24, "joint \"elbow\": held..."},
      {"Supercalifragilistic", 10, "Superca..."},
      {"a, b", 4, "a, b"},
      {"abc def", 3, "..."},
  };
  for (const auto& c : cases) {
    const std::string shown = FitText(c.Text, c.Width, chars);
    EXPECT_EQ(shown, c.Shown) << c.Text << " in " << c.Width;
    EXPECT_LE(chars(shown), std::max(c.Width, 3.0));
  }
}

}  // namespace
}  // namespace quillo
