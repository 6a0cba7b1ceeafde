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
  resize(x, y, w, Height);
}

void TBottomPanel::resize(int x, int y, int w, int h) {
  Fl_Widget::resize(x, y, w, h);
  // The status line over the whole width: above the frame label while that
  // is shown (its place is fixed), else the panel's middle.
  if (FFrameLabel->visible())
    FStatusLabel->resize(x + 8, y + 1, std::max(w - 16, 0), 15);
  else
    FStatusLabel->resize(x + 8, y + 4, std::max(w - 16, 0), 33);
  FFrameLabel->resize(x + 320, y + 16, std::max(w - 320 - 8, 0), 16);
  Fit();
}

void TBottomPanel::Say(const std::string& text, bool refusal) {
  std::fprintf(stderr, "quillo: %s\n", text.c_str());  // the whole text, once
  FWhole = text;
  FRefusal = refusal;
  Fit();
}

void TBottomPanel::Unsay(const std::string& text) {
  if (FWhole != text) return;
  FWhole.clear();
  FRefusal = false;
  Fit();
}

void TBottomPanel::Fit() {
  fl_font(FStatusLabel->labelfont(), FStatusLabel->labelsize());
  FStatusText = FitText(FWhole, FStatusLabel->w() - 4, [](const std::string& t) { return fl_width(t.c_str()); });
  FStatusLabel->label(FStatusText.c_str());
  FStatusLabel->tooltip(FStatusText != FWhole ? FWhole.c_str() : nullptr);
  redraw();
}

void TBottomPanel::Show(const std::string& playback, const std::string& frame) {
  if (!playback.empty() && playback != FWhole && !FRefusal) {
    FWhole = playback;
    Fit();
  }
  if (frame != FFrameText) {
    FFrameText = frame;
    FFrameLabel->label(FFrameText.c_str());
  }
  if (!playback.empty() && !FFrameLabel->visible()) {  // the frame beside the animation's name
    FFrameLabel->show();
    resize(x(), y(), w(), h());
  }
}

std::string TBottomPanel::StatusText() const { return FStatusLabel->label() != nullptr ? FStatusLabel->label() : ""; }

std::string TBottomPanel::FrameText() const { return FFrameLabel->label() != nullptr ? FFrameLabel->label() : ""; }

}  // namespace quillo
