#include "app/bottom_panel.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>

#include "app/doll_window_logic.h"

namespace quillo {

TBottomPanel::TBottomPanel(int x, int y, int w, bool frameShown) : Fl_Group(x, y, w, Height) {
  FStatusLabel = new Fl_Box(x + 8, y + 4, 300, 33);
  FStatusLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  FStatusLabel->labelsize(11);
  // The frame label reaches to the panel's right edge: a label drawn past its
  // box would not be redrawn there when it changes (the box has no
  // background, so its parent redraws only the box's own area).
  FFrameLabel = new Fl_Box(x + 320, y + 16, std::max(w - 320 - 8, 0), 16, "Label3");
  FFrameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  if (!frameShown) FFrameLabel->hide();
  end();
  resizable(nullptr);
}

void TBottomPanel::Say(const std::string& text) {
  std::fprintf(stderr, "quillo: %s\n", text.c_str());  // the whole text, once
  fl_font(FStatusLabel->labelfont(), FStatusLabel->labelsize());
  FStatusText = FitText(text, FStatusLabel->w() - 4, [](const std::string& t) { return fl_width(t.c_str()); });
  FStatusLabel->label(FStatusText.c_str());
}

void TBottomPanel::Show(const std::string& playback, const std::string& frame) {
  if (!playback.empty() && playback != FStatusText) {
    FStatusText = playback;
    FStatusLabel->label(FStatusText.c_str());
  }
  if (frame != FFrameText) {
    FFrameText = frame;
    FFrameLabel->label(FFrameText.c_str());
  }
  if (!playback.empty() && !FFrameLabel->visible()) FFrameLabel->show();  // the frame beside the animation's name
}

std::string TBottomPanel::StatusText() const { return FStatusLabel->label() != nullptr ? FStatusLabel->label() : ""; }

std::string TBottomPanel::FrameText() const { return FFrameLabel->label() != nullptr ? FFrameLabel->label() : ""; }

}  // namespace quillo
