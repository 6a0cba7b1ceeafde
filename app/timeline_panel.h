// The timeline below the view: a track per motor of the map (and per track
// of the motion the map does not list) with its keys and curve over the
// motion's time and a second beyond its end (where new keys go), the
// stretches where the servo cannot follow in red, and the playhead. Above
// it a bar: Key (K), the selected keys' curve, Play (Space), Send (shown
// with --send; red while armed) and the motion's name, time and state.
//
// Mouse: a press on the ruler or beside the keys moves the playhead there
// and a drag scrubs; a press on a key selects it (Shift adds or removes) and
// a drag moves the selected keys in time (one undo step, on release); the
// wheel scrolls the tracks. The panel edits through the motion editor and
// calls `changed` after every change of the motion or the playhead.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "live/motion_editor.h"

namespace quillo {

class TTimelinePanel : public Fl_Group {
 public:
  static constexpr int Height = 180;

  struct TActions {
    std::function<void()> Changed;    // the motion or the playhead changed: pose and redraw
    std::function<void()> Key;        // the Key button (as K)
    std::function<void()> PlayPause;  // the Play button (as Space)
    std::function<void()> Arm;        // the Send button (as A)
  };

  // `motors`: the map's motors in its order, shown whether or not they have keys.
  TTimelinePanel(int x, int y, int w, TMotionEditor& editor, std::vector<std::uint32_t> motors, bool canSend,
                 TActions actions);

  // Shows the editor's state (after a change made elsewhere: keys, undo).
  void Refresh();
  // Whether sending is armed, as the Send button shows it.
  void ShowArmed(bool armed);

  // The rows, in order: the motor of each.
  const std::vector<std::uint32_t>& Rows() const { return FRows; }
  // Where things are, for tests: the x of a time, the y of a row's middle.
  int TimeX(double seconds) const;
  int RowY(std::size_t row) const;
  std::string StateText() const { return FStateText; }
  bool Armed() const { return FArmed; }

  void resize(int x, int y, int w, int h) override;

 private:
  class TTracks;
  void Rebuild();

  TMotionEditor& FEditor;
  std::vector<std::uint32_t> FMapMotors, FRows;
  TActions FActions;
  Fl_Button *FKey, *FPlay, *FSend;
  Fl_Choice* FCurve;
  Fl_Box* FState;
  TTracks* FTracks;
  std::string FStateText;
  bool FArmed = false;
};

}  // namespace quillo
