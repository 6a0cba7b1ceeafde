// The bottom panel: the status line (what the keys did, playback, what the
// live figure says) and the frame label ("CurrentFrame = N", shown with the
// inspector or while an animation is chosen). A status text always fits its
// one line: a longer one is shortened there, and said whole on stderr.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <string>

namespace quillo {

class TBottomPanel : public Fl_Group {
 public:
  static constexpr int Height = 41;

  // At (x, y), `w` wide; the frame label shown from the start or not.
  TBottomPanel(int x, int y, int w, bool frameShown);

  // Says `text` on stderr as "quillo: TEXT" and shows it, shortened to fit.
  void Say(const std::string& text);
  // The playback caption (shown when it is not empty and has changed) and
  // the frame label's text.
  void Show(const std::string& playback, const std::string& frame);

  std::string StatusText() const;
  std::string FrameText() const;
  Fl_Box& FrameLabel() { return *FFrameLabel; }

 private:
  Fl_Box* FStatusLabel;
  Fl_Box* FFrameLabel;
  std::string FStatusText, FFrameText;
};

}  // namespace quillo
