// What the main window does, apart from showing it: the frame-rate caption,
// the camera orbit, the joint inspector's handlers and the actor's events.
// The window wires these to its controls; tests call them directly.
#pragma once

#include <array>
#include <string>

#include "app/doll_scene.h"

namespace quillo {

class TDollWindowLogic {
 public:
  explicit TDollWindowLogic(TDollScene& scene);

  // "%.1f FPS" of a measured frame rate.
  static std::string FrameRateCaption(float rate);

  // Mouse: a press remembers the position; a move with any button or modifier
  // held orbits the camera by one degree per pixel and remembers the position.
  void MouseDown(int x, int y);
  void MouseMove(bool buttonOrModifierHeld, int x, int y);
  int LastMouseX = 0;
  int LastMouseY = 0;

  // The inspector's controls, as texts.
  std::string SpinEdit1Text = "0";
  std::string Label2Caption = "Label2";
  std::array<std::string, 3> EditTexts{"Edit2", "Edit2", "Edit2"};  // Edit2, Edit3, Edit4: x, y, z
  bool CheckBox1Checked = true;
  std::string Label3Caption = "Label3";

  // The spin edit's value: its text as an integer, or 0.
  int SpinEdit1Value() const;
  void SpinEdit1Change();
  // Raises Exception "'<text>' is not a valid floating point value" for an
  // edit that is not a number, and for a bone with no entry in the active
  // frame; nothing is written then.
  void Button1Click();
  void CheckBox1Click();
  void Actor1FrameChanged();
  void Actor1EndFrameReached();

 private:
  TDollScene& FScene;
};

// A decimal number with a full stop (surrounding blanks allowed), as a float;
// Exception "'<text>' is not a valid floating point value" otherwise.
float StrToFloat(const std::string& text);

}  // namespace quillo
