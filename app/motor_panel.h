// The motor panel: a slider per motor (0..255, labelled from the motor map),
// a "Centre" button and a status line. Dragging a slider asks the owner to
// apply that motor message; the owner moves the sliders to follow the link.
// A robot joint's row shows the joint's value in its unit (degrees,
// millimetres) in a field where a value can be typed (Enter applies it as a
// joint value), and its limits beside its name; "Centre" sets every robot
// joint to its zero (the robot's rest pose) and other motors to 127.
// A slider shows no position (dimmed, its value "-") until its motor has one,
// from the link or from the panel. The rows are laid out for the panel's
// height whenever it is resized. Without rows (a figure without a motor
// map) the panel says so.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/doll_window_logic.h"
#include "doll/joint_state.h"
#include "doll/motor_index.h"
#include "live/live_session.h"

namespace quillo {

class TMotorPanel : public Fl_Group {
 public:
  static constexpr int Width = 300;
  // The least height at which every row stays whole.
  static int MinimumHeight(std::size_t rows);

  // Builds the rows at (x, y) in a panel `h` pixels high; `move` is called
  // with (motor, position) when a slider is dragged or "Centre" pressed,
  // `moveJoints` with joint values by name when one is typed or "Centre"
  // pressed.
  TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
              std::function<void(std::uint32_t, std::int32_t)> move,
              std::function<void(std::span<const TJointValue>)> moveJoints = {});

  // Notes the position the link received for `motor` (any number; motors
  // without a slider are passed over), in constant time and without
  // allocating: every datagram calls it, shown or not.
  void Received(std::uint32_t motor, std::int32_t position);
  // A joint's value that arrived by name (a joint-state datagram): its row
  // shows it (the field, the slider). Returns it as shown ("elbow = -12.5°"),
  // or "" when no row has that joint.
  std::string JointReceived(const std::string& joint, float value);
  // Moves the sliders to the positions received since the last call (the
  // owner calls it at most once a frame; positions beyond 0..255 at the ends).
  void Follow();
  // The status line's text.
  void ShowStatus(const std::string& text);
  // Where what a typed value did is said (`refusal`: why it did nothing);
  // by default the panel's status line.
  void SetSay(std::function<void(const std::string&, bool refusal)> say) { FSay = std::move(say); }
  std::size_t Rows() const { return FRows.size(); }
  // Whether the row of `motor` shows a position (for tests).
  bool ShowsPosition(std::uint32_t motor) const;
  // The value shown for `motor` ("-" before it has one; a joint's in its
  // unit), its label, and typing `text` into a joint row's field (for tests).
  std::string ShownValue(std::uint32_t motor) const;
  std::string ShownLabel(std::uint32_t motor) const;
  void Type(std::uint32_t motor, const std::string& text);
  void PressCentre() { CentrePressed(FCentre, this); }
  const std::string& StatusText() const { return FStatusText; }
  // Whether a joint row's limits show whole beside its name, and whether a
  // row can be set at all (for tests).
  bool LimitsShownWhole(std::uint32_t motor) const;
  bool Settable(std::uint32_t motor) const;

  void resize(int x, int y, int w, int h) override;

 private:
  class TRow;
  static void SliderMoved(Fl_Widget* slider, void* panel);
  static void CentrePressed(Fl_Widget* button, void* panel);
  static void ValueTyped(Fl_Widget* input, void* panel);
  void Layout();

  std::vector<TMotorPanelRow> FRows;
  std::vector<TRow*> FRowWidgets;
  TMotorIndex FRowOfMotor;              // motor -> its row
  std::vector<std::int32_t> FReceived;  // by row: the last position received
  std::vector<bool> FPending;           // by row: received since the last Follow
  bool FAnyPending = false;
  Fl_Box* FEmpty = nullptr;  // says why there is no row
  Fl_Button* FCentre;
  Fl_Box* FStatus;
  std::string FStatusText;
  std::function<void(std::uint32_t, std::int32_t)> FMove;
  std::function<void(std::span<const TJointValue>)> FMoveJoints;
  std::function<void(const std::string&, bool)> FSay;
};

// The panel for the figure of a started live `session`, at `x`, `h` high:
// its sliders and typed joint values move the figure as the panel's
// messages; an error goes to `error`, then `changed` is called.
TMotorPanel* MotorPanelForSession(int x, int h, TLiveSession& session, const TSkeleton& skeleton,
                                  std::function<void(const std::exception&)> error, std::function<void()> changed);

}  // namespace quillo
