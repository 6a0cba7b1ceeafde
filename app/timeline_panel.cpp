#include "app/timeline_panel.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace quillo {

namespace {

constexpr int kBar = 26, kRuler = 16, kLabel = 96, kRow = 20, kMargin = 4, kKeyPick = 5;

}  // namespace

class TTimelinePanel::TTracks : public Fl_Widget {
 public:
  TTracks(TTimelinePanel& panel, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), FPanel(panel) {}

  // The time the tracks show: the motion and a second beyond its end (where
  // the next keys go), at least two seconds.
  double Span() const { return std::max(2.0, FPanel.FEditor.Motion().Length + 1); }
  int TimeX(double seconds) const {
    const int left = x() + kLabel, width = std::max(1, w() - kLabel - kMargin);
    return left + static_cast<int>(std::lround(seconds / Span() * width));
  }
  double XTime(int px) const {
    const int left = x() + kLabel, width = std::max(1, w() - kLabel - kMargin);
    return std::clamp(static_cast<double>(px - left) / width * Span(), 0.0, Span());
  }
  int RowY(std::size_t row) const {
    return y() + kRuler + (static_cast<int>(row) - FScroll) * kRow + kRow / 2;
  }

  void draw() override {
    TMotionEditor& editor = FPanel.FEditor;
    fl_push_clip(x(), y(), w(), h());
    fl_rectf(x(), y(), w(), h(), fl_rgb_color(40, 42, 48));
    fl_font(FL_HELVETICA, 10);
    // The ruler: a tick each second (each tenth when the motion is short).
    fl_rectf(x(), y(), w(), kRuler, fl_rgb_color(60, 62, 70));
    const double span = Span(), step = span <= 3 ? 0.1 : span <= 30 ? 1 : 5;
    fl_color(fl_rgb_color(170, 170, 180));
    for (int i = 0; i * step <= span + 1e-9; ++i) {
      const double t = i * step;
      const int px = TimeX(t);
      const bool major = step >= 1 || i % 10 == 0;
      fl_line(px, y() + (major ? 2 : 9), px, y() + kRuler - 1);
      if (major) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", t);
        fl_draw(text, px + 2, y() + 11);
      }
    }
    const TServoMotion& servos = editor.Servos();
    for (std::size_t row = 0; row < FPanel.FRows.size(); ++row) {
      const int mid = RowY(row), top = mid - kRow / 2;
      if (top < y() + kRuler || top + kRow > y() + h()) continue;
      const std::uint32_t motor = FPanel.FRows[row];
      fl_rectf(x(), top, w(), kRow - 1, row % 2 ? fl_rgb_color(46, 48, 55) : fl_rgb_color(50, 52, 60));
      fl_color(fl_rgb_color(210, 210, 215));
      fl_draw(editor.Label(motor).c_str(), x() + 3, top, kLabel - 6, kRow, FL_ALIGN_LEFT | FL_ALIGN_CLIP);
      const TMotionTrack* track = editor.Motion().Find(motor);
      if (track == nullptr || track->Keys.empty()) continue;
      // Where the servo cannot follow: red.
      for (const TServoShortfall& s : servos.Shortfalls())
        if (s.Motor == motor) {
          const int from = TimeX(s.Start), to = std::max(from + 2, TimeX(s.End));
          fl_rectf(from, top, to - from, kRow - 1, fl_rgb_color(150, 30, 30));
        }
      // The curve, 0..255 over the row's height.
      fl_color(fl_rgb_color(110, 170, 230));
      const auto py = [&](double position) {
        return top + kRow - 2 - static_cast<int>(std::lround(std::clamp(position, 0.0, 255.0) / 255 * (kRow - 3)));
      };
      int lastX = TimeX(0), lastY = py(track->Sample(0));
      for (int px = lastX + 2; px <= TimeX(span); px += 2) {
        const int ny = py(track->Sample(XTime(px)));
        fl_line(lastX, lastY, px, ny);
        lastX = px, lastY = ny;
      }
      // The keys.
      for (const TMotionKey& key : track->Keys) {
        const int kx = TimeX(key.Time);
        const bool selected = editor.Selected().contains({motor, key.Time});
        fl_color(selected ? fl_rgb_color(255, 210, 60) : fl_rgb_color(235, 235, 240));
        fl_polygon(kx, mid - 4, kx + 4, mid, kx, mid + 4, kx - 4, mid);
      }
    }
    // The playhead (and, while keys are dragged, where they would go).
    const int px = TimeX(editor.Playhead());
    fl_color(fl_rgb_color(255, 120, 40));
    fl_line(px, y(), px, y() + h());
    fl_line(px + 1, y(), px + 1, y() + h());
    if (FDragging && FDragX != FPressX) {
      fl_color(fl_rgb_color(255, 210, 60));
      fl_line_style(FL_DASH);
      const int dx = FDragX - FPressX;
      for (const TMotionEditor::TKeyRef& key : editor.Selected()) {
        const auto row = std::find(FPanel.FRows.begin(), FPanel.FRows.end(), key.first) - FPanel.FRows.begin();
        const int kx = TimeX(key.second) + dx, mid = RowY(static_cast<std::size_t>(row));
        fl_line(kx, mid - 5, kx, mid + 5);
      }
      fl_line_style(0);
    }
    fl_pop_clip();
  }

  int handle(int event) override {
    TMotionEditor& editor = FPanel.FEditor;
    switch (event) {
      case FL_FOCUS:
      case FL_UNFOCUS: return 1;  // keys reach the window's table through it, as through the view
      case FL_PUSH: {
        take_focus();
        FPressX = FDragX = Fl::event_x();
        const int ey = Fl::event_y();
        FDragging = false;
        if (ey >= y() + kRuler) {
          const std::size_t row = static_cast<std::size_t>((ey - y() - kRuler) / kRow + FScroll);
          if (row < FPanel.FRows.size()) {
            const double within = kKeyPick * Span() / std::max(1, w() - kLabel - kMargin);
            if (const auto key = editor.KeyNear(FPanel.FRows[row], XTime(FPressX), within)) {
              const bool shift = (Fl::event_state() & FL_SHIFT) != 0;
              if (shift || !editor.Selected().contains(*key)) editor.Select(*key, shift);
              FDragging = editor.Selected().contains(*key);
              redraw();
              return 1;
            }
          }
        }
        if (!(Fl::event_state() & FL_SHIFT)) editor.ClearSelection();
        FScrubbing = Fl::event_x() >= x() + kLabel;
        if (FScrubbing) Scrub(Fl::event_x());
        redraw();
        return 1;
      }
      case FL_DRAG:
        if (FScrubbing) Scrub(Fl::event_x());
        if (FDragging) {
          FDragX = Fl::event_x();
          redraw();
        }
        return 1;
      case FL_RELEASE:
        if (FDragging && Fl::event_x() != FPressX) {
          const double moved = Hundredths(XTime(Fl::event_x()) - XTime(FPressX));
          editor.MoveSelected(moved);
          FPanel.FActions.Changed();
        }
        FDragging = FScrubbing = false;
        redraw();
        return 1;
      case FL_MOUSEWHEEL: {
        const int rows = static_cast<int>(FPanel.FRows.size()), shown = (h() - kRuler) / kRow;
        FScroll = std::clamp(FScroll + Fl::event_dy(), 0, std::max(0, rows - shown));
        redraw();
        return 1;
      }
      default: return Fl_Widget::handle(event);
    }
  }

 private:
  // Times set with the mouse go to the hundredth of a second.
  static double Hundredths(double seconds) { return std::round(seconds * 100) / 100; }
  void Scrub(int px) {
    FPanel.FEditor.SetPlayhead(Hundredths(XTime(px)));
    FPanel.FActions.Changed();
  }

  TTimelinePanel& FPanel;
  int FScroll = 0, FPressX = 0, FDragX = 0;
  bool FDragging = false, FScrubbing = false;
};

TTimelinePanel::TTimelinePanel(int x, int y, int w, TMotionEditor& editor, std::vector<std::uint32_t> motors,
                               bool canSend, TActions actions)
    : Fl_Group(x, y, w, Height), FEditor(editor), FMapMotors(std::move(motors)), FActions(std::move(actions)) {
  box(FL_FLAT_BOX);
  FKey = new Fl_Button(0, 0, 10, 10, "Key (K)");
  FKey->tooltip("a key at the playhead for every motor moved since the last keys");
  FKey->callback([](Fl_Widget*, void* panel) { static_cast<TTimelinePanel*>(panel)->FActions.Key(); }, this);
  FCurve = new Fl_Choice(0, 0, 10, 10, "Curve");
  for (const TMotionCurve curve : {TMotionCurve::Linear, TMotionCurve::Step, TMotionCurve::Smooth, TMotionCurve::Ease})
    FCurve->add(CurveName(curve));
  FCurve->tooltip("how the curve leaves the selected keys");
  FCurve->callback(
      [](Fl_Widget* choice, void* data) {
        auto* panel = static_cast<TTimelinePanel*>(data);
        const int chosen = static_cast<Fl_Choice*>(choice)->value();
        TMotionCurve curve;
        if (chosen >= 0 && ParseCurveName(static_cast<Fl_Choice*>(choice)->text(chosen), curve) &&
            panel->FEditor.SetCurve(curve) > 0)
          panel->FActions.Changed();
      },
      this);
  FPlay = new Fl_Button(0, 0, 10, 10, "Play (Space)");
  FPlay->callback([](Fl_Widget*, void* panel) { static_cast<TTimelinePanel*>(panel)->FActions.PlayPause(); }, this);
  FSend = new Fl_Button(0, 0, 10, 10, "Send (A)");
  FSend->tooltip("arm or disarm sending the servos' positions to the doll (--send)");
  FSend->callback([](Fl_Widget*, void* panel) { static_cast<TTimelinePanel*>(panel)->FActions.Arm(); }, this);
  if (!canSend) FSend->hide();
  FState = new Fl_Box(0, 0, 10, 10);
  FState->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  FState->labelsize(11);
  for (Fl_Widget* widget : {static_cast<Fl_Widget*>(FKey), static_cast<Fl_Widget*>(FCurve),
                            static_cast<Fl_Widget*>(FPlay), static_cast<Fl_Widget*>(FSend)}) {
    widget->labelsize(11);
    widget->clear_visible_focus();  // Space and K stay the window's
  }
  FCurve->textsize(11);
  FTracks = new TTracks(*this, 0, 0, 10, 10);
  end();
  resizable(nullptr);
  resize(x, y, w, Height);
  Refresh();
}

void TTimelinePanel::resize(int x, int y, int w, int h) {
  Fl_Widget::resize(x, y, w, h);
  int at = x + kMargin;
  FKey->resize(at, y + 3, 64, kBar - 6);
  at += 64 + 40;
  FCurve->resize(at, y + 3, 74, kBar - 6);
  at += 74 + kMargin;
  FPlay->resize(at, y + 3, 84, kBar - 6);
  at += 84 + kMargin;
  if (FSend->visible()) {
    FSend->resize(at, y + 3, 70, kBar - 6);
    at += 70 + kMargin;
  }
  FState->resize(at, y + 3, std::max(10, x + w - at - kMargin), kBar - 6);
  FTracks->resize(x, y + kBar, w, h - kBar);
}

void TTimelinePanel::Rebuild() {
  FRows = FMapMotors;
  for (const TMotionTrack& track : FEditor.Motion().Tracks)
    if (std::find(FRows.begin(), FRows.end(), track.Motor) == FRows.end()) FRows.push_back(track.Motor);
}

void TTimelinePanel::Refresh() {
  Rebuild();
  const TMotion& motion = FEditor.Motion();
  const std::string name = FEditor.File().empty() ? (motion.Name.empty() ? "new motion" : motion.Name)
                                                  : std::filesystem::path(FEditor.File()).filename().string();
  char text[256];
  std::snprintf(text, sizeof text, "%s%s   %.2f / %.2f s%s", name.c_str(), FEditor.Modified() ? " (changed)" : "",
                FEditor.Playhead(), motion.Length, FEditor.Playing() ? "   playing" : "");
  FStateText = text;
  FState->copy_label(FStateText.c_str());
  FPlay->label(FEditor.Playing() ? "Pause (Space)" : "Play (Space)");
  // The curve of the selected keys when they share one.
  int shared = -1;
  for (const TMotionEditor::TKeyRef& ref : FEditor.Selected())
    if (const TMotionTrack* track = motion.Find(ref.first)) {
      const int at = track->KeyAt(ref.second);
      if (at < 0) continue;
      const int curve = static_cast<int>(track->Keys[static_cast<std::size_t>(at)].Curve);
      shared = shared == -1 || shared == curve ? curve : -2;
    }
  FCurve->value(shared >= 0 ? shared : -1);
  redraw();
}

void TTimelinePanel::ShowArmed(bool armed) {
  FArmed = armed;
  FSend->label(armed ? "ARMED (A)" : "Send (A)");
  FSend->color(armed ? FL_RED : FL_BACKGROUND_COLOR);
  FSend->labelcolor(armed ? FL_WHITE : FL_FOREGROUND_COLOR);
  FSend->redraw();
}

int TTimelinePanel::TimeX(double seconds) const { return FTracks->TimeX(seconds); }
int TTimelinePanel::RowY(std::size_t row) const { return FTracks->RowY(row); }

}  // namespace quillo
