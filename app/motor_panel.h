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
#include "doll/motor_index.h"

namespace quillo {

class TMotorPanel : public Fl_Group {
 public:
  static constexpr int Width = 300;

  // Builds the rows at (x, y) in a panel `h` pixels high; `move` is called
  // with (motor, position) when a slider is dragged or "Centre" pressed.
  TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
              std::function<void(std::uint32_t, std::int32_t)> move);

  // Notes the position the link received for `motor` (any number; motors
  // without a slider are passed over), in constant time and without
  // allocating: every datagram calls it, shown or not.
  void Received(std::uint32_t motor, std::int32_t position);
  // Moves the sliders to the positions received since the last call (the
  // owner calls it at most once a frame; positions beyond 0..255 at the ends).
  void Follow();
  // The status line's text.
  void ShowStatus(const std::string& text);

 private:
  static void SliderMoved(Fl_Widget* slider, void* panel);
  static void CentrePressed(Fl_Widget* button, void* panel);

  std::vector<TMotorPanelRow> FRows;
  std::vector<Fl_Value_Slider*> FSliders;
  TMotorIndex FRowOfMotor;  // motor -> its row
  std::vector<std::int32_t> FReceived;    // by row: the last position received
  std::vector<bool> FPending;             // by row: received since the last Follow
  bool FAnyPending = false;
  Fl_Box* FStatus;
  std::string FStatusText;
  std::function<void(std::uint32_t, std::int32_t)> FMove;
};

}  // namespace quillo
