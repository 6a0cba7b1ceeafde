#include "app/motor_panel.h"

#include <FL/fl_draw.H>

#include <algorithm>

namespace quillo {

namespace {

constexpr int kStatus = 44, kButton = 22, kMargin = 4, kLabel = 132, kValue = 30, kMinRow = 14, kMaxRow = 18;

}  // namespace

// A row: the label, the value ("-" while the motor has none) and the
// slider, drawn dimmed and without its knob until then.
class TMotorPanel::TRow : public Fl_Group {
 public:
  explicit TRow(const std::string& label) : Fl_Group(0, 0, 10, 10) {
    FLabel = new Fl_Box(0, 0, 10, 10);
    FLabel->copy_label(label.c_str());
    FLabel->labelsize(10);
    FLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    FValue = new Fl_Box(0, 0, 10, 10, "-");
    FValue->labelsize(10);
    FValue->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    Slider = new TSlider(*this);
    end();
    resizable(nullptr);
  }
  void resize(int x, int y, int w, int h) override {
    Fl_Widget::resize(x, y, w, h);
    FLabel->resize(x, y, kLabel, h);
    FValue->resize(x + kLabel, y, kValue - 4, h);
    Slider->resize(x + kLabel + kValue, y, w - kLabel - kValue, h);
  }
  bool Known() const { return FKnown; }
  void SetPosition(int position) {
    Slider->value(position);
    Show();
  }
  // The slider has a position now: its number, the knob, full colour.
  void Show() {
    FKnown = true;
    FValueText = std::to_string(static_cast<int>(Slider->value()));
    FValue->label(FValueText.c_str());
    FValue->labelcolor(FL_FOREGROUND_COLOR);
    redraw();
  }
  void Dim() {
    FValue->labelcolor(FL_INACTIVE_COLOR);
    FLabel->labelcolor(FL_INACTIVE_COLOR);
  }

  class TSlider : public Fl_Slider {
   public:
    explicit TSlider(TRow& row) : Fl_Slider(0, 0, 10, 10), FRow(row) {
      type(FL_HOR_NICE_SLIDER);
      bounds(0, 255);
      step(1);
      value(127);
      when(FL_WHEN_CHANGED);
    }
    void draw() override {
      if (FRow.Known()) {
        Fl_Slider::draw();
      } else {
        draw_box(box(), fl_inactive(color()));  // the track alone: no position to show
      }
    }

   private:
    TRow& FRow;
  };
  TSlider* Slider;

 private:
  Fl_Box* FLabel;
  Fl_Box* FValue;
  std::string FValueText;
  bool FKnown = false;
};

int TMotorPanel::MinimumHeight(std::size_t rows) {
  return kMargin + static_cast<int>(rows) * kMinRow + kMargin + kButton + kMargin + kStatus + kMargin;
}

TMotorPanel::TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
                         std::function<void(std::uint32_t, std::int32_t)> move)
    : Fl_Group(x, y, Width, h), FRows(rows), FMove(std::move(move)) {
  box(FL_FLAT_BOX);
  for (const TMotorPanelRow& r : FRows) {
    auto* row = new TRow(r.Label);
    row->Slider->callback(SliderMoved, this);
    if (!r.Enabled) {
      row->Slider->deactivate();
      row->Dim();
    }
    FRowWidgets.push_back(row);
  }
  if (FRows.empty()) {
    FEmpty = new Fl_Box(0, 0, 10, 10,
                        "No motor map: motor messages are ignored.\n`smdtool motormap FILE` writes a map to "
                        "edit; open the figure with --motor-map MAP.");
    FEmpty->labelsize(11);
    FEmpty->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  }
  FCentre = new Fl_Button(0, 0, 70, kButton, "Centre");
  FCentre->labelsize(11);
  FCentre->callback(CentrePressed, this);
  FStatus = new Fl_Box(0, 0, 10, kStatus);
  FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  FStatus->labelsize(10);
  end();
  resizable(nullptr);
  for (std::size_t i = 0; i < FRows.size(); ++i) FRowOfMotor.Insert(FRows[i].Motor, static_cast<std::int32_t>(i));
  FReceived.assign(FRows.size(), 127);
  FPending.assign(FRows.size(), false);
  Layout();
}

void TMotorPanel::resize(int x, int y, int w, int h) {
  Fl_Widget::resize(x, y, w, h);  // the children are placed by Layout, not scaled
  Layout();
}

void TMotorPanel::Layout() {
  const int available = h() - kStatus - kButton - 4 * kMargin;
  const int row = std::clamp(available / std::max<int>(1, static_cast<int>(FRows.size())), kMinRow, kMaxRow);
  int top = y() + kMargin;
  for (TRow* slider : FRowWidgets) {
    slider->resize(x() + kMargin, top, w() - 2 * kMargin, row - 1);
    top += row;
  }
  if (FEmpty != nullptr) {
    FEmpty->resize(x() + kMargin, top, w() - 2 * kMargin, 4 * kMaxRow);
    top += 4 * kMaxRow;
    FCentre->deactivate();
  }
  top += kMargin;
  FCentre->resize(x() + kMargin, top, 70, kButton);
  FStatus->resize(x() + kMargin, top + kButton + kMargin, w() - 2 * kMargin, kStatus);
  redraw();
}

void TMotorPanel::Received(std::uint32_t motor, std::int32_t position) {
  const std::int32_t found = FRowOfMotor.Find(motor);
  if (found < 0) return;
  const auto row = static_cast<std::size_t>(found);
  FReceived[row] = position;
  FPending[row] = true;
  FAnyPending = true;
}

void TMotorPanel::Follow() {
  if (!FAnyPending) return;
  FAnyPending = false;
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    if (!FPending[i]) continue;
    FPending[i] = false;
    FRowWidgets[i]->SetPosition(std::clamp(FReceived[i], 0, 255));
  }
}

bool TMotorPanel::ShowsPosition(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  return row >= 0 && FRowWidgets[static_cast<std::size_t>(row)]->Known();
}

void TMotorPanel::ShowStatus(const std::string& text) {
  if (text == FStatusText) return;
  FStatusText = text;
  FStatus->copy_label(FStatusText.c_str());
}

void TMotorPanel::SliderMoved(Fl_Widget* slider, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (std::size_t i = 0; i < self->FRowWidgets.size(); ++i)
    if (self->FRowWidgets[i]->Slider == slider) {
      self->FRowWidgets[i]->Show();  // the panel gave it a position
      self->FMove(self->FRows[i].Motor, static_cast<std::int32_t>(self->FRowWidgets[i]->Slider->value()));
    }
}

void TMotorPanel::CentrePressed(Fl_Widget*, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (std::size_t i = 0; i < self->FRows.size(); ++i) {
    if (!self->FRows[i].Enabled) continue;
    self->FRowWidgets[i]->SetPosition(127);
    self->FMove(self->FRows[i].Motor, 127);
  }
}

}  // namespace quillo
