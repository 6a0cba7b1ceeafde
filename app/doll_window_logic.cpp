/*
 * Turns keys, mouse moves and typed texts into changes of the scene, and turns scene and motor
 * values back into short texts. MotorPanelRows joins the motor map with the skeleton, and each row
 * then converts between motor position, joint value and text on its own. TDollWindowLogic works on
 * the one TDollScene it is given and keeps the last mouse point and the frame caption between
 * calls. Typed numbers go through StrToFloat, which throws: TypedValue turns that into false,
 * while ApplyRotation lets it reach the caller.
 */
#include "app/doll_window_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "doll/motor_link.h"
#include "model/skeleton.h"

namespace quillo {

namespace {

// `value` with `decimals` decimals; a value that rounds to zero has no sign ("0.00", not "-0.00").
std::string Fixed(double value, int decimals) {
  // The callers start from a float, at most about 3.4e38 and times 1000 for millimetres, so 42
  // digits, a sign, a point and two decimals fit.
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  std::string text(digits, end);
  if (text.starts_with("-") && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

}  // namespace

std::string DrawnCaption(std::string_view caption) {
  std::string drawn;
  drawn.reserve(caption.size());
  // A CR before an LF is dropped and the LF copied on the next turn: "a\r\nb\rc" becomes
  // "a\nb\nc". The result is never longer than the input, so the one reserve is enough.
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
  // Infinity and NaN are refused like unreadable text, so callers get finite numbers. The message
  // quotes the text as typed, blanks included.
  if (!ParseWholeNumber(trimmed, value) || !std::isfinite(value))
    throw Exception("'" + text + "' is not a valid floating point value");
  return value;
}

namespace {

constexpr double kDegrees = 57.295779513082320876798154814105;

}  // namespace

// The clamp needs Lower <= Upper whenever HasLimits is set.
float TMotorPanelRow::Held(float value) const { return HasLimits ? std::clamp(value, Lower, Upper) : value; }

float TMotorPanelRow::ValueAt(std::int32_t position) const { return Held(Entry.Value(position)); }

// Solves value = Offset + slope * (position - Centre) for the position. With Centre 128, Offset 0
// and slope 0.01, 0.5 gives 178, while 2 gives 328 and is held at 255.
std::int32_t TMotorPanelRow::PositionOf(float value) const {
  const long double slope = Entry.Sign * Entry.Factor * Entry.Step;
  // With a zero slope no position changes the value, and the division below would fail, so the
  // centre stands for every value.
  if (slope == 0) return static_cast<std::int32_t>(std::lround(static_cast<double>(Entry.Centre)));
  const long double p = Entry.Centre + (static_cast<long double>(value) - Entry.Offset) / slope;
  return static_cast<std::int32_t>(std::clamp<long double>(std::round(p), 0, 255));
}

// Values are held in metres or radians: 0.5 shows as "500.0 mm" on a sliding row, 1.5708 as
// "90.0°" on a turning one.
std::string TMotorPanelRow::ShownValue(float value) const {
  return Sliding ? Fixed(1000.0 * value, 1) + " mm" : Fixed(kDegrees * value, 1) + "\u00b0";
}

bool TMotorPanelRow::TypedValue(const std::string& text, float& value) const {
  std::string number = text;
  // The unit only ends the number; the row's kind decides the conversion. On a turning row "30
  // deg" leaves "30 ", read as 30 and stored as about 0.5236. Limits are not applied here.
  for (const char* unit : {"mm", "\u00b0", "deg"})
    if (const std::size_t at = number.find(unit); at != std::string::npos) number.erase(at);
  try {
    const float typed = StrToFloat(number);
    value = static_cast<float>(Sliding ? typed / 1000.0 : typed / kDegrees);
    return std::isfinite(value);
  } catch (const Exception&) {
    return false;
  }
}

std::string TMotorPanelRow::ShownLimits() const {
  if (!HasLimits) return "";
  std::string lower = ShownValue(Lower), upper = ShownValue(Upper);
  // Drops the three characters of " mm", so this must change together with the suffix in
  // ShownValue.
  if (Sliding) lower = lower.substr(0, lower.size() - 3);  // "0.0 to 500.0 mm"
  return lower + " to " + upper;
}

std::vector<TMotorPanelRow> MotorPanelRows(const TMotorMap& map, const TSkeleton* skeleton, bool dollMotors,
                                           std::size_t limit) {
  if (map.Entries().empty()) return {};
  // The set merges both sources and sorts them: a motor with several entries gets one row, and
  // rows run by ascending motor number.
  std::set<std::uint32_t> motors;
  if (dollMotors)
    for (std::uint32_t m = 0; m < static_cast<std::uint32_t>(MotorCount); ++m) motors.insert(m);
  for (const TMotorMapEntry& entry : map.Entries()) motors.insert(entry.Motor);
  std::vector<TMotorPanelRow> rows;
  for (const std::uint32_t motor : motors) {
    if (rows.size() == limit) break;
    const TMotorMapEntry* entry = map.Find(motor);
    TMotorPanelRow row;
    row.Motor = motor;
    row.Label = std::to_string(motor) + "  " + (entry != nullptr ? entry->Label : "no joint");
    row.Enabled = entry != nullptr;
    // The index is checked before Items is called. A row that fails this test keeps its label and
    // stays enabled, but has no joint name or limits.
    if (entry != nullptr && entry->Target == TMotorTarget::RobotJoint && skeleton != nullptr &&
        entry->JointIndex >= 0 && entry->JointIndex < skeleton->Joints.Count()) {
      const TJoint& joint = skeleton->Joints.Items(entry->JointIndex);
      if (joint.Kind == TJointKind::Fixed) {  // nothing to set: shown, not offered
        row.Label += " (fixed)";
        row.Enabled = false;
        rows.push_back(std::move(row));
        continue;
      }
      row.Joint = joint.Name;
      row.Entry = *entry;
      row.Sliding = joint.Kind == TJointKind::Prismatic;
      // A continuous joint turns without end, so limits given for it are ignored and Held passes
      // its values through.
      row.HasLimits = joint.HasLimits && joint.Kind != TJointKind::Continuous;
      row.Lower = joint.Lower;
      row.Upper = joint.Upper;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FitText(const std::string& text, double width, const std::function<double(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  const std::string ellipsis = "...";
  std::size_t low = 0, high = text.size();  // the longest prefix that fits with the ellipsis
  while (low < high) {
    // Rounded up so that the range always shrinks: with low 3 and high 4, rounding down would try
    // 3 again for ever. The search relies on longer prefixes not measuring narrower.
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(text.substr(0, mid) + ellipsis) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  std::size_t cut = low;
  const std::size_t blank = text.rfind(' ', low);
  // Goes back to the last blank only when the cut falls inside a word: "walk the dog" with low 6
  // becomes "walk...". A first word too long to fit is cut where it stands.
  if (blank != std::string::npos && blank > 0 && low < text.size() && text[low] != ' ') cut = blank;
  while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == ':')) --cut;
  return text.substr(0, cut) + ellipsis;
}

TDollWindowLogic::TDollWindowLogic(TDollScene& scene) : FScene(scene) {
  // Both handlers hold `this`, so this object must stay in place and alive as long as the actor
  // can call them.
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
      // Before any choice, step 0 picks the first animation and plays it. If the name is still
      // empty afterwards, the actor has none.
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
  // Stored even when nothing is held, so the next drag turns only by its own movement. A drag from
  // (100, 100) to (110, 95) passes 5 and -10 to the camera.
  LastMouseX = x;
  LastMouseY = y;
}

// Counts as a held move, so the stretch between the last move and the release still turns the
// camera.
void TDollWindowLogic::MouseUp(int x, int y) { MouseMove(true, x, y); }

// Unreadable text counts as 0, so SelectBone then looks for bone 0.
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
  // All three texts are read before the rotation is set, so a bad one throws with the pose
  // unchanged.
  const TAffineVector angles{StrToFloat(rotationTexts[0]), StrToFloat(rotationTexts[1]), StrToFloat(rotationTexts[2])};
  skeleton.SetJointRotation(n, angles);
  skeleton.ApplyPose(true);
}

void TDollWindowLogic::ShowSkeleton(bool checked) {
  // Setting the same state again sends no change notice.
  if (FScene.Actor1.OverlaySkeleton == checked) return;
  FScene.Actor1.OverlaySkeleton = checked;
  FScene.Actor1.NotifyChange();
}

void TDollWindowLogic::ActorFrameChanged() {
  FFrameCaption = "CurrentFrame = " + std::to_string(FScene.Actor1.CurrentFrame());
}

// An animation other than the home one hands over to it at its end. TDollScene::Play makes its
// choice the home animation, so nothing is switched for that one.
void TDollWindowLogic::ActorEndFrameReached() {
  if (FScene.Actor1.ActiveAnimationName() != FScene.HomeAnimationName)
    FScene.Actor1.PlayAnimation(FScene.HomeAnimationName, true);
}

}  // namespace quillo
