// The bottom panel: the status line (what the keys did, playback, what the
// live figure says) and the frame label ("CurrentFrame = N", shown with the
// inspector or while an animation is chosen). The status line takes the
// panel's width (the line above the frame label while that is shown); a
// text longer than that is cut at a word, whole in its tooltip and on stderr.
// A refusal (why an action did nothing) stays until the next text said: the
// playback caption does not replace it.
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

  // Says `text` on stderr as "quillo: TEXT" and shows it, cut to fit.
  void Say(const std::string& text, bool refusal = false);
  // Takes `text` off the status line when it shows it (it no longer holds).
  void Unsay(const std::string& text);
  // The playback caption (shown when it is not empty and has changed) and
  // the frame label's text.
  void Show(const std::string& playback, const std::string& frame);

  std::string StatusText() const;
  std::string FrameText() const;
  Fl_Box& FrameLabel() { return *FFrameLabel; }
  // The text said last, whole.
  const std::string& WholeStatus() const { return FWhole; }
  void resize(int x, int y, int w, int h) override;

 private:
  Fl_Box* FStatusLabel;
  Fl_Box* FFrameLabel;
  std::string FStatusText, FFrameText, FWhole;
  bool FRefusal = false;
  void Fit();
};

}  // namespace quillo
