#include "app/doll_window_logic.h"

#include <cmath>
#include <cstdio>

#include "base/ascii_text.h"
#include "base/exceptions.h"

namespace quillo {

namespace {

std::string Fixed(double value, int decimals) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end);
}

}  // namespace

float StrToFloat(const std::string& text) {
  std::string_view trimmed(text);
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  float value = 0;
  if (!ParseWholeNumber(trimmed, value) || !std::isfinite(value))
    throw Exception("'" + text + "' is not a valid floating point value");
  return value;
}

TDollWindowLogic::TDollWindowLogic(TDollScene& scene) : FScene(scene) {
  scene.Actor1.OnFrameChanged = [this](TGLWorldObject&) { Actor1FrameChanged(); };
  scene.Actor1.OnEndFrameReached = [this](TGLWorldObject&) { Actor1EndFrameReached(); };
}

std::string TDollWindowLogic::FrameRateCaption(float rate) { return Fixed(rate, 1) + " FPS"; }

void TDollWindowLogic::MouseDown(int x, int y) {
  LastMouseX = x;
  LastMouseY = y;
}

void TDollWindowLogic::MouseMove(bool buttonOrModifierHeld, int x, int y) {
  if (!buttonOrModifierHeld) return;
  FScene.GLCamera1.OrbitAroundTarget(static_cast<float>(LastMouseY - y), static_cast<float>(LastMouseX - x));
  LastMouseX = x;
  LastMouseY = y;
}

int TDollWindowLogic::SpinEdit1Value() const {
  int value = 0;
  return ParseWholeNumber(SpinEdit1Text, value) ? value : 0;
}

void TDollWindowLogic::SpinEdit1Change() {
  if (SpinEdit1Text.empty()) return;
  const int n = SpinEdit1Value();
  const TSkeletonBone* bone = FScene.Actor1.Skeleton.FindBone(n);
  if (bone == nullptr) throw Exception(Format("No bone has the number %d", n));
  const TAffineVector angles = FScene.Actor1.Skeleton.JointRotation(n);
  Label2Caption = bone->BoneName;
  EditTexts = {Fixed(angles.x, 2), Fixed(angles.y, 2), Fixed(angles.z, 2)};
}

void TDollWindowLogic::Button1Click() {
  TSkeleton& skeleton = FScene.Actor1.Skeleton;
  const int n = SpinEdit1Value();
  skeleton.JointRotation(n);  // a missing entry is reported before the edits are read
  const TAffineVector angles{StrToFloat(EditTexts[0]), StrToFloat(EditTexts[1]), StrToFloat(EditTexts[2])};
  skeleton.SetJointRotation(n, angles);
  skeleton.ApplyPose(true);
}

void TDollWindowLogic::CheckBox1Click() {
  if (FScene.Actor1.OverlaySkeleton == CheckBox1Checked) return;
  FScene.Actor1.OverlaySkeleton = CheckBox1Checked;
  FScene.Actor1.NotifyChange();
}

void TDollWindowLogic::Actor1FrameChanged() { Label3Caption = "CurrentFrame = " + std::to_string(FScene.Actor1.CurrentFrame()); }

void TDollWindowLogic::Actor1EndFrameReached() {
  if (FScene.Actor1.ActiveAnimationName() != FScene.HomeAnimationName)
    FScene.Actor1.PlayAnimation(FScene.HomeAnimationName, true);
}

}  // namespace quillo
