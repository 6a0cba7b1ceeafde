#include "app/doll_window_logic.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "doll/motor_link.h"

namespace quillo {

namespace {

std::string Fixed(double value, int decimals) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end);
}

}  // namespace

std::string DrawnCaption(std::string_view caption) {
  std::string drawn;
  drawn.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '\r') {
      drawn += caption[i];
    } else if (i + 1 >= caption.size() || caption[i + 1] != '\n') {
      drawn += '\n';  // a CR alone breaks the line too; a CR LF becomes its LF
    }
  }
  return drawn;
}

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

std::vector<TMotorPanelRow> MotorPanelRows(const TMotorMap& map, std::size_t limit) {
  if (map.Entries().empty()) return {};
  std::set<std::uint32_t> motors;
  for (std::uint32_t m = 0; m < static_cast<std::uint32_t>(MotorCount); ++m) motors.insert(m);
  for (const TMotorMapEntry& entry : map.Entries()) motors.insert(entry.Motor);
  std::vector<TMotorPanelRow> rows;
  for (const std::uint32_t motor : motors) {
    if (rows.size() == limit) break;
    const TMotorMapEntry* entry = map.Find(motor);
    rows.push_back(
        {motor, std::to_string(motor) + "  " + (entry != nullptr ? entry->Label : "no joint"), entry != nullptr});
  }
  return rows;
}

std::string FitText(const std::string& text, double width, const std::function<double(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  const std::string ellipsis = "...";
  std::size_t low = 0, high = text.size();  // the longest prefix that fits with the ellipsis
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(text.substr(0, mid) + ellipsis) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  std::size_t cut = low;
  const std::size_t blank = text.rfind(' ', low);
  if (blank != std::string::npos && blank > 0 && low < text.size() && text[low] != ' ') cut = blank;
  while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == ':')) --cut;
  return text.substr(0, cut) + ellipsis;
}

TDollWindowLogic::TDollWindowLogic(TDollScene& scene) : FScene(scene) {
  scene.Actor1.OnFrameChanged = [this](TGLWorldObject&) { ActorFrameChanged(); };
  scene.Actor1.OnEndFrameReached = [this](TGLWorldObject&) { ActorEndFrameReached(); };
}

std::string TDollWindowLogic::Act(TKeyAction action) {
  switch (action) {
    case TKeyAction::Home: FScene.ResetCamera(); return "";
    case TKeyAction::Frame: FScene.FrameModel(); return "";
    case TKeyAction::Follow:
      FScene.SetFollow(!FScene.Following());
      return FScene.Following() ? "The camera follows the model (T)" : "The camera no longer follows the model (T)";
    case TKeyAction::Grid:
      FScene.XYZGrid1.Visible = !FScene.XYZGrid1.Visible;
      return FScene.XYZGrid1.Visible ? "The grid is shown (G)" : "The grid is hidden (G)";
    case TKeyAction::PlayPause:
      if (FScene.CurrentAnimation().empty())
        FScene.ChooseAnimation(0);
      else
        FScene.SetPlaying(!FScene.Playing());
      return FScene.CurrentAnimation().empty() ? "The model has no animation to play" : FScene.PlaybackCaption();
    case TKeyAction::PreviousAnimation: FScene.ChooseAnimation(-1); return FScene.PlaybackCaption();
    case TKeyAction::NextAnimation: FScene.ChooseAnimation(1); return FScene.PlaybackCaption();
    default: return "";  // the window's own
  }
}

std::string TDollWindowLogic::FrameRateCaption(float rate) { return Fixed(rate, 1) + " FPS"; }

void TDollWindowLogic::MouseDown(int x, int y) {
  LastMouseX = x;
  LastMouseY = y;
}

void TDollWindowLogic::MouseMove(bool buttonOrModifierHeld, int x, int y) {
  if (buttonOrModifierHeld)
    FScene.GLCamera1.OrbitAroundTarget(static_cast<float>(LastMouseY - y), static_cast<float>(LastMouseX - x));
  LastMouseX = x;
  LastMouseY = y;
}

void TDollWindowLogic::MouseUp(int x, int y) { MouseMove(true, x, y); }

int TDollWindowLogic::BoneNumber(const std::string& boneText) {
  int value = 0;
  return ParseWholeNumber(boneText, value) ? value : 0;
}

std::optional<TJointView> TDollWindowLogic::SelectBone(const std::string& boneText) {
  if (boneText.empty()) return std::nullopt;
  const int n = BoneNumber(boneText);
  const TSkeletonBone* bone = FScene.Actor1.Skeleton.FindBone(n);
  if (bone == nullptr) throw Exception(Format("No bone has the number %d", n));
  const TAffineVector angles = FScene.Actor1.Skeleton.JointRotation(n);
  return TJointView{bone->BoneName, {Fixed(angles.x, 2), Fixed(angles.y, 2), Fixed(angles.z, 2)}};
}

void TDollWindowLogic::ApplyRotation(const std::string& boneText, const std::array<std::string, 3>& rotationTexts) {
  TSkeleton& skeleton = FScene.Actor1.Skeleton;
  const int n = BoneNumber(boneText);
  skeleton.JointRotation(n);  // a missing entry is reported before the texts are read
  const TAffineVector angles{StrToFloat(rotationTexts[0]), StrToFloat(rotationTexts[1]), StrToFloat(rotationTexts[2])};
  skeleton.SetJointRotation(n, angles);
  skeleton.ApplyPose(true);
}

void TDollWindowLogic::ShowSkeleton(bool checked) {
  if (FScene.Actor1.OverlaySkeleton == checked) return;
  FScene.Actor1.OverlaySkeleton = checked;
  FScene.Actor1.NotifyChange();
}

void TDollWindowLogic::ActorFrameChanged() {
  FFrameCaption = "CurrentFrame = " + std::to_string(FScene.Actor1.CurrentFrame());
}

void TDollWindowLogic::ActorEndFrameReached() {
  if (FScene.Actor1.ActiveAnimationName() != FScene.HomeAnimationName)
    FScene.Actor1.PlayAnimation(FScene.HomeAnimationName, true);
}

}  // namespace quillo
