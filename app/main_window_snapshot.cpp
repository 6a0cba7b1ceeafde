// What the main window shows, for tests: its texts, places and sizes.
#include "app/main_window.h"

namespace quillo {

TFormZELK001::TSnapshot TFormZELK001::Snapshot() const {
  const auto box = [](const Fl_Widget* w) {
    return w == nullptr ? TBox{} : TBox{w->x(), w->y(), w->w(), w->h(), w->visible() != 0};
  };
  const auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  TSnapshot s;
  s.Caption = text(label());
  s.FigureName = FSidePanel->FigureName();
  TSidePanel::TTexts side = FSidePanel->Texts();
  s.InspectorCaptions = std::move(side.Captions);
  s.BoneNumber = std::move(side.BoneNumber);
  s.BoneName = std::move(side.BoneName);
  s.ApplyCaption = std::move(side.ApplyCaption);
  s.Rotations = std::move(side.Rotations);
  s.BottomStatus = FBottomPanel->StatusText();
  s.Frame = FBottomPanel->FrameText();
  s.View = box(FView);
  s.SidePanel = box(FSidePanel);
  s.BottomPanel = box(FBottomPanel);
  s.MotorPanel = box(FMotorPanel);
  s.FrameLabel = box(&FBottomPanel->FrameLabel());
  s.Timeline = box(FMotion ? &FMotion->Panel() : nullptr);
  s.TimelineState = FMotion ? FMotion->Panel().StateText() : "";
  s.Armed = FMotion && FMotion->Session().Armed();
  s.MinWidth = FMinWidth;
  s.MinHeight = FMinHeight;
  return s;
}

}  // namespace quillo
