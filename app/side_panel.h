// The side panel: the figure's title and the joint inspector (shown with
// --inspector): the rotation of a bone in the active frame, its number, its
// name, the skeleton overlay and the button that writes the rotation back.
// Its actions go through the window's logic (doll_window_logic.h) once
// connected; its texts stay within its 107 pixels.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>

#include <array>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/doll_window_logic.h"
#include "app/gl_view.h"

namespace quillo {

class TSidePanel : public Fl_Group {
 public:
  static constexpr int Width = 107;

  // At (x, y), `h` high; the inspector's controls shown (with their
  // captions) or hidden.
  TSidePanel(int x, int y, int h, bool inspector);

  // Connects the controls: their actions through `logic`; an error goes to
  // `error`, and `changed` is called after anything that changes the view.
  // With the inspector shown, bone 0 is selected and the skeleton drawn.
  void Connect(TDollWindowLogic& logic, std::function<void(const std::exception&)> error,
               std::function<void()> changed);

  // What it shows, for tests.
  struct TTexts {
    std::vector<std::string> Captions;  // the inspector's captions shown
    std::string BoneNumber, BoneName, ApplyCaption;
    std::array<std::string, 3> Rotations;
  };
  TTexts Texts() const;
  // The figure's name, shown when the pointer rests on the title.
  void ShowFigureName(const std::string& name);
  std::string FigureName() const;
  // Types `text` into the bone number field, as a person would (for tests).
  void TypeBoneNumber(const std::string& text);

 private:
  void BoneNumberChanged();
  void ApplyClicked();
  void ShowJoint(const TJointView& view);
  // Gives `widget` a label size (its own at most, 8 at least) at which its
  // label, drawn from `textLeft`, ends before the panel's edge.
  void FitText(Fl_Widget& widget, int textLeft, int largest);

  bool FInspector;
  TDollWindowLogic* FLogic = nullptr;
  std::function<void(const std::exception&)> FError;
  std::function<void()> FChanged;
  TCaptionBox* FTitleLabel;
  Fl_Box* FBoneNameLabel;                   // the selected bone's name,
  Fl_Check_Button* FSkeletonCheck;          // the skeleton overlay,
  Fl_Int_Input* FBoneNumberEdit;            // the bone's number,
  std::array<Fl_Input*, 3> FRotationEdits;  // its x, y and z rotation (top to bottom)
  Fl_Button* FApplyButton;                  // and the button that writes them back
  std::vector<Fl_Box*> FCaptions;           // shown with the inspector only
};

}  // namespace quillo
