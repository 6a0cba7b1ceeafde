// What the main window does, apart from showing it: the frame-rate caption,
// the camera orbit, the joint inspector's actions and the actor's events.
// The window hands each action the texts of its controls and shows what it
// returns; tests call the actions directly.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/doll_scene.h"
#include "app/key_bindings.h"
#include "doll/motor_map.h"

namespace quillo {

// What the inspector shows for a bone: its name and its x, y and z rotation
// in the active frame, as "0.00" texts (radians).
struct TJointView {
  std::string BoneName;
  std::array<std::string, 3> Rotation;
};

class TDollWindowLogic {
 public:
  explicit TDollWindowLogic(TDollScene& scene);

  // "%.1f FPS" of the frame rate measured over the last second; a second in
  // which nothing was drawn shows "0.0 FPS". (The figure's name is the side
  // panel title's tooltip.)
  static std::string FrameRateCaption(float rate);

  // Mouse: a press remembers the position; a move with any button or modifier
  // held orbits the camera by one degree per pixel from the position last
  // remembered; every move remembers its position (so that a modifier
  // pressed after a free move orbits from where the pointer is).
  void MouseDown(int x, int y);
  void MouseMove(bool buttonOrModifierHeld, int x, int y);
  // A release ends the drag where the button came up: the camera orbits for
  // whatever part of it no move reported (the toolkit merges the moves of a
  // busy moment into one it delivers after the release, without the button).
  void MouseUp(int x, int y);
  int LastMouseX = 0;
  int LastMouseY = 0;

  // What a key of the table does to the scene (Home, F, T, G, Space, [ and
  // ]; the others are the window's): what to say in the status line, or "".
  std::string Act(TKeyAction action);

  // The bone number the inspector's number field stands for: its text as an
  // integer, or 0.
  static int BoneNumber(const std::string& boneText);
  // The number field changed: what to show for the bone, or nothing for an
  // empty text. Raises EListError "List index out of bounds (n)" for a number
  // outside the skeleton's bone table, Exception for a number no bone has or a
  // bone without an entry in the active frame.
  std::optional<TJointView> SelectBone(const std::string& boneText);
  // The apply button: writes the three rotation texts into the bone's entry
  // of the active frame and re-poses the model, as a motor message does.
  // Raises Exception, writing nothing, for a bone without an entry and then
  // for a text that is not a number ("'<text>' is not a valid floating
  // point value").
  void ApplyRotation(const std::string& boneText, const std::array<std::string, 3>& rotationTexts);
  // The skeleton check box: overlays the skeleton or not.
  void ShowSkeleton(bool checked);

  // The frame label's text: "CurrentFrame = " and the actor's current frame,
  // kept up to date by the actor's frame event ("Label3" before the first).
  const std::string& FrameCaption() const { return FFrameCaption; }
  // The actor's events.
  void ActorFrameChanged();
  void ActorEndFrameReached();

 private:
  TDollScene& FScene;
  std::string FFrameCaption = "Label3";
};

// One slider of the motor panel: the motor, its label, and whether the map
// gives it anything to do (a motor it does not list is shown, disabled).
struct TMotorPanelRow {
  std::uint32_t Motor = 0;
  std::string Label;
  bool Enabled = false;
  // A robot joint's row (a map entry naming a joint of the table): its name,
  // how its positions become values (the entry, copied) and how they read:
  // degrees for a turning joint, millimetres for a sliding one, with its
  // limits when it has them. Empty Joint: a row of positions only.
  std::string Joint;
  TMotorMapEntry Entry;
  bool Sliding = false;
  bool HasLimits = false;
  float Lower = 0, Upper = 0;  // radians or metres

  // A joint value held at the joint's limits (as the joint table holds it).
  float Held(float value) const;
  // The joint's value (radians, metres) at motor position p, held at its limits.
  float ValueAt(std::int32_t position) const;
  // The motor position (0..255) nearest to joint value `value`.
  std::int32_t PositionOf(float value) const;
  // A joint value as shown ("-12.5°", "35.0 mm") and typed text in those
  // units back to a value (radians, metres; false for text that is no number).
  std::string ShownValue(float value) const;
  bool TypedValue(const std::string& text, float& value) const;
  // "-90° to 90°", "0 to 500 mm"; "" without limits.
  std::string ShownLimits() const;
};

// The panel's rows: every motor the map lists and, for the doll
// (`dollMotors`), its motors 0-21, in motor order, at most `limit` of them;
// labels "N  label" from the map ("N  no joint" for a doll motor it does not
// list). A robot joint's row says its limits too. None for a map without
// motors (a figure without a map: its messages are ignored).
std::vector<TMotorPanelRow> MotorPanelRows(const TMotorMap& map, const TSkeleton* skeleton = nullptr,
                                           bool dollMotors = true, std::size_t limit = 48);

// A caption as the toolkit is to draw it: the stored caption keeps the line
// breaks of its origin (CR LF, or CR alone), which FLTK would show as ^M;
// each becomes one LF.
std::string DrawnCaption(std::string_view caption);

// `text` as it fits `width` (in the units `measure` gives a text's width):
// whole when it fits, else cut at the last blank that leaves room for "..."
// after it (or within a word when none does).
std::string FitText(const std::string& text, double width, const std::function<double(const std::string&)>& measure);

// A decimal number with a full stop (surrounding blanks allowed), as a float;
// Exception "'<text>' is not a valid floating point value" otherwise.
float StrToFloat(const std::string& text);

}  // namespace quillo
