#include "app/motor_panel.h"

#include <algorithm>

namespace quillo {

TMotorPanel::TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
                         std::function<void(std::uint32_t, std::int32_t)> move)
    : Fl_Group(x, y, Width, h), FRows(rows), FMove(std::move(move)) {
  box(FL_FLAT_BOX);
  constexpr int kStatus = 44, kButton = 22, kMargin = 4;
  const int available = h - kStatus - kButton - 3 * kMargin;
  const int row = std::max(10, std::min(18, available / std::max<int>(1, static_cast<int>(rows.size()))));
  const int labelWidth = 130;
  int top = y + kMargin;
  for (const TMotorPanelRow& r : FRows) {
    auto* slider = new Fl_Value_Slider(x + kMargin + labelWidth, top, Width - labelWidth - 2 * kMargin, row - 1);
    slider->type(FL_HOR_NICE_SLIDER);
    slider->bounds(0, 255);
    slider->step(1);
    slider->value(127);
    slider->textsize(10);
    slider->copy_label(r.Label.c_str());
    slider->labelsize(10);
    slider->align(FL_ALIGN_LEFT);
    slider->callback(SliderMoved, this);
    slider->when(FL_WHEN_CHANGED);
    if (!r.Enabled) slider->deactivate();
    FSliders.push_back(slider);
    top += row;
  }
  top += kMargin;
  auto* centre = new Fl_Button(x + kMargin, top, 70, kButton, "Centre");
  centre->labelsize(11);
  centre->callback(CentrePressed, this);
  FStatus = new Fl_Box(x + kMargin, top + kButton + kMargin, Width - 2 * kMargin, kStatus);
  FStatus->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  FStatus->labelsize(10);
  end();
  for (std::size_t i = 0; i < FRows.size(); ++i) FRowOfMotor.Insert(FRows[i].Motor, static_cast<std::int32_t>(i));
  FReceived.assign(FRows.size(), 127);
  FPending.assign(FRows.size(), false);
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
    FSliders[i]->value(std::clamp(FReceived[i], 0, 255));
  }
}

void TMotorPanel::ShowStatus(const std::string& text) {
  if (text == FStatusText) return;
  FStatusText = text;
  FStatus->copy_label(FStatusText.c_str());
}

void TMotorPanel::SliderMoved(Fl_Widget* slider, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (std::size_t i = 0; i < self->FSliders.size(); ++i)
    if (self->FSliders[i] == slider)
      self->FMove(self->FRows[i].Motor, static_cast<std::int32_t>(self->FSliders[i]->value()));
}

void TMotorPanel::CentrePressed(Fl_Widget*, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (std::size_t i = 0; i < self->FRows.size(); ++i) {
    if (!self->FRows[i].Enabled) continue;
    self->FSliders[i]->value(127);
    self->FMove(self->FRows[i].Motor, 127);
  }
}

}  // namespace quillo
