// The motor panel: a slider per motor (0..255, labelled from the motor map),
// a "Centre" button and a status line. Dragging a slider asks the owner to
// apply that motor message; the owner moves the sliders to follow the link.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Slider.H>

#include <functional>
#include <string>
#include <vector>

#include "app/doll_window_logic.h"

namespace quillo {

class TMotorPanel : public Fl_Group {
 public:
  static constexpr int Width = 300;

  // Builds the rows at (x, y) in a panel `h` pixels high; `move` is called
  // with (motor, position) when a slider is dragged or "Centre" pressed.
  TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
              std::function<void(std::uint32_t, std::int32_t)> move);

  // Shows `position` on the motor's slider (positions beyond 0..255 at the end).
  void ShowPosition(std::uint32_t motor, std::int32_t position);
  // The status line's text.
  void ShowStatus(const std::string& text);

 private:
  static void SliderMoved(Fl_Widget* slider, void* panel);
  static void CentrePressed(Fl_Widget* button, void* panel);

  std::vector<TMotorPanelRow> FRows;
  std::vector<Fl_Value_Slider*> FSliders;
  Fl_Box* FStatus;
  std::string FStatusText;
  std::function<void(std::uint32_t, std::int32_t)> FMove;
};

}  // namespace quillo
