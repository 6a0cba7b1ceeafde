#include "app/doll_window_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/exceptions.h"
#include "doll/motor_link.h"

namespace quillo {
namespace {

// The window's logic on the doll as start-up leaves it (bitmaps read from the assets).
struct Window : ::testing::Test {
  TDollScene scene;
  TDollWindowLogic logic{scene};
  std::filesystem::path saved = std::filesystem::current_path();
  Window() {
    std::filesystem::current_path(QUILLO_ASSETS_DIR);
    scene.StartUp();
  }
  ~Window() override { std::filesystem::current_path(saved); }
};

TEST_F(Window, StartUpState) {
  EXPECT_EQ(scene.Actor1.CurrentFrame(), 0);
  EXPECT_EQ(scene.Actor1.EndFrame(), -1);
  EXPECT_EQ(scene.Actor1.AnimationMode, aamNone);
  EXPECT_EQ(scene.HomeAnimationName, "walkhm");
  EXPECT_EQ(scene.AnimationControler1.AnimationName(), "walkhm");
  EXPECT_EQ(logic.Label3Caption, "CurrentFrame = 0");
  EXPECT_EQ(scene.GLMaterialLibrary1.Count(), 5);
  for (int step = 0; step < 5; ++step) scene.GLWorld1.Progress(0.5, step * 0.5);
  EXPECT_EQ(scene.Actor1.CurrentFrame(), 0);  // the doll never animates by itself
}

TEST_F(Window, Caption) {
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(0), "0.0 FPS");
  EXPECT_EQ(TDollWindowLogic::FrameRateCaption(59.96f), "60.0 FPS");
}

TEST_F(Window, InspectorShowsAndWritesRotations) {
  logic.SpinEdit1Text = "25";
  logic.SpinEdit1Change();
  EXPECT_EQ(logic.Label2Caption, "neck_up_head");
  EXPECT_EQ(logic.EditTexts, (std::array<std::string, 3>{"0.00", "0.00", "0.00"}));
  TMotorMessage message{11, 255};
  WMMotor(scene.Actor1, message);
  logic.SpinEdit1Change();
  EXPECT_EQ(logic.EditTexts[0], "1.57");

  logic.SpinEdit1Text = "";
  logic.SpinEdit1Change();  // an empty text changes nothing
  EXPECT_EQ(logic.Label2Caption, "neck_up_head");

  logic.SpinEdit1Text = "1";
  logic.SpinEdit1Change();
  const TAffineVector before = scene.Actor1.Skeleton.ActiveFrame().EulerAngles[1];
  logic.EditTexts[1] = "0.5";
  logic.Button1Click();
  const TAffineVector after = scene.Actor1.Skeleton.ActiveFrame().EulerAngles[1];
  EXPECT_EQ(after.y, 0.5f);
  EXPECT_EQ(after.x, std::stof(logic.EditTexts[0]));
  EXPECT_EQ(before.z, after.z);

  logic.EditTexts[2] = "abc";
  try {
    logic.Button1Click();
    FAIL() << "a non-number was written";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
  logic.SpinEdit1Text = "40";  // no such entry: reported, nothing written
  logic.EditTexts[2] = "1";
  EXPECT_THROW(logic.Button1Click(), Exception);
  EXPECT_THROW(logic.SpinEdit1Change(), EListError);
  logic.SpinEdit1Text = "x";
  EXPECT_EQ(logic.SpinEdit1Value(), 0);
}

TEST_F(Window, CheckBoxFirstClickLeavesTheOverlayOff) {
  EXPECT_FALSE(scene.Actor1.OverlaySkeleton);
  logic.CheckBox1Checked = false;  // the first click unchecks the box
  logic.CheckBox1Click();
  EXPECT_FALSE(scene.Actor1.OverlaySkeleton);
  logic.CheckBox1Checked = true;
  logic.CheckBox1Click();
  EXPECT_TRUE(scene.Actor1.OverlaySkeleton);
}

TEST_F(Window, MouseOrbitsOnlyWithAButtonOrModifier) {
  const TVector4f start = scene.GLCamera1.Position.AsVector();
  logic.MouseDown(100, 100);
  logic.MouseMove(false, 150, 130);
  EXPECT_EQ(logic.LastMouseX, 100);
  EXPECT_EQ(scene.GLCamera1.Position.X(), start.x);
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

}  // namespace
}  // namespace quillo
