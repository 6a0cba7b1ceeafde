/*
 * Builds a column of slider rows and carries values both ways between them and the owner. Incoming
 * motor positions are noted by Received and reach the sliders at the next Follow, while joint
 * values arriving by name go straight to their row through JointReceived. A drag, a typed value or
 * a press of the button updates the row first and then calls FMove or FMoveJoints. FRows,
 * FRowWidgets, FReceived and FPending share one row index, which FRowOfMotor finds from a motor
 * number. MotorPanelForSession ties the two callbacks to a live session.
 */
#include "app/motor_panel.h"

#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace quillo {

namespace {

// MinimumHeight and Layout both add up these sizes, so a new element or margin has to be counted
// in both. With the panel 300 wide a row has 292 pixels, which leaves 130 for an ordinary slider
// (292 - 132 - 30) and 114 for a joint's (292 - 116 - 62).
constexpr int kStatus = 44, kButton = 22, kMargin = 4, kLabel = 132, kValue = 30, kMinRow = 14, kMaxRow = 18;
constexpr int kJointLabel = 116, kJointValue = 62;  // a robot joint's row: a field for its value

}  // namespace

// A row: the label, the value ("-" while the motor has none) and the
// slider, drawn dimmed and without its knob until then.
class TMotorPanel::TRow : public Fl_Group {
 public:
  // The children get dummy 10 x 10 boxes here; resize gives them their real places. The Fl_Group
  // constructor makes the row the current group, so widgets created before end() become its
  // children.
  explicit TRow(const TMotorPanelRow& row) : Fl_Group(0, 0, 10, 10), FModel(row) {
    // The name, and beside it the joint's limits, whole: the name gives way.
    FLabel = new Fl_Box(0, 0, 10, 10);
    FLimitsText = row.ShownLimits();
    FLabelText = row.Label + (FLimitsText.empty() ? "" : "  " + FLimitsText);
    FLabel->label(row.Label.c_str());
    FLabel->labelsize(10);
    FLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    // FLTK keeps the pointer given to tooltip() and label(), so these texts live in members rather
    // than in locals.
    FLabel->tooltip(FLabelText.c_str());
    if (!FLimitsText.empty()) {
      FLimits = new Fl_Box(0, 0, 10, 10);
      FLimits->label(FLimitsText.c_str());
      FLimits->labelsize(9);
      FLimits->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
      FLimits->tooltip(FLabelText.c_str());
    }
    if (Joint()) {
      Field = new Fl_Input(0, 0, 10, 10);
      Field->textsize(10);
      // Enter runs the callback even when the text is unchanged, so the value already shown can be
      // applied again.
      Field->when(FL_WHEN_ENTER_KEY | FL_WHEN_NOT_CHANGED);
      Field->tooltip(row.Sliding ? "the joint's value in millimetres: type one and press Enter"
                                 : "the joint's value in degrees: type one and press Enter");
      Field->value("-");
    } else {
      FValue = new Fl_Box(0, 0, 10, 10, "-");
      FValue->labelsize(10);
      FValue->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    }
    Slider = new TSlider(*this);
    end();
    // Children are placed by the row's own resize, never by FLTK's scaling.
    resizable(nullptr);
  }
  bool Joint() const { return !FModel.Joint.empty(); }
  const TMotorPanelRow& Model() const { return FModel; }
  // Sets the row's own box through Fl_Widget, passing over Fl_Group's version, which would move
  // the children too. Label, limits, value and slider then follow from left to right.
  void resize(int x, int y, int w, int h) override {
    Fl_Widget::resize(x, y, w, h);
    const int label = Joint() ? kJointLabel : kLabel, value = Joint() ? kJointValue : kValue;
    int limits = 0;
    if (FLimits != nullptr) {
      fl_font(FLimits->labelfont(), FLimits->labelsize());
      // The limits take their text's width plus 6 pixels but leave the name at least 24. In a
      // joint row a text 50 wide gets 56 and the name 60; a text 100 wide is held to 92. fl_width
      // measures in the current font, hence the fl_font call first.
      limits = std::min(label - 24, static_cast<int>(fl_width(FLimitsText.c_str())) + 6);
      FLimits->resize(x + label - limits, y, limits, h);
    }
    FLabel->resize(x, y, label - limits, h);
    // A row has either Field or FValue, never both; 4 pixels stay free before the slider.
    if (Field != nullptr) Field->resize(x + label, y, value - 4, h);
    if (FValue != nullptr) FValue->resize(x + label, y, value - 4, h);
    Slider->resize(x + label + value, y, w - label - value, h);
  }
  bool Known() const { return FKnown; }
  // Setting a slider's value from code does not run its callback, so a position shown here is not
  // sent back through FMove.
  void SetPosition(int position) {
    Slider->value(position);
    Show();
  }
  // A joint set to `value` by name: the field shows it, the slider the
  // position nearest to it.
  void SetJointValue(float value) {
    Slider->value(FModel.PositionOf(value));
    FKnown = true;
    // The text is made from the value itself and not from the slider, which knows whole positions
    // alone.
    ShowField(FModel.ShownValue(FModel.Held(value)));
  }
  // The field's text from its start (the sign shows), with fewer decimals
  // where the field is too narrow for them.
  void ShowField(std::string text) {
    fl_font(Field->textfont(), Field->textsize());
    const double room = Field->w() - 6;
    // Erases the point and the one character after it: "-12.5°" becomes "-12°".
    if (fl_width(text.c_str()) > room)
      if (const std::size_t dot = text.find('.'); dot != std::string::npos) text.erase(dot, 2);
    // Kept after shortening, so RestoreField and the status messages repeat exactly what the field
    // showed.
    FValueText = std::move(text);
    Field->value(FValueText.c_str());
    Field->position(0);
    redraw();
  }
  // Puts back the value shown before (typed text that is not a number).
  void RestoreField() {
    Field->value(FKnown ? FValueText.c_str() : "-");
    Field->position(0);
  }
  const std::string& ValueText() const { return FValueText; }
  // False also for a row that has no limits to show.
  bool LimitsWhole() const {
    if (FLimits == nullptr) return false;
    fl_font(FLimits->labelfont(), FLimits->labelsize());
    return FLimits->w() >= fl_width(FLimitsText.c_str());
  }
  // The slider has a position now: its number (or its joint's value), the
  // knob, full colour.
  void Show() {
    FKnown = true;
    const auto position = static_cast<std::int32_t>(Slider->value());
    if (Joint()) {
      // After a drag the joint's value is worked out from the slider's whole position, replacing a
      // finer value typed before.
      ShowField(FModel.ShownValue(FModel.ValueAt(position)));
      return;
    } else {
      FValueText = std::to_string(position);
      FValue->label(FValueText.c_str());
      // Lifts the grey that Dim gave the number; the name of a disabled row stays grey.
      FValue->labelcolor(FL_FOREGROUND_COLOR);
    }
    redraw();
  }
  // Reads the widget and not FValueText, so it gives "-" before the first value.
  std::string ShownValue() const { return Field != nullptr ? Field->value() : FValue->label(); }
  std::string ShownLabel() const { return FLabelText; }
  // Greys the texts and blocks typing. The slider is deactivated separately by the panel's
  // constructor.
  void Dim() {
    if (FValue != nullptr) FValue->labelcolor(FL_INACTIVE_COLOR);
    if (Field != nullptr) Field->deactivate();
    FLabel->labelcolor(FL_INACTIVE_COLOR);
  }

  class TSlider : public Fl_Slider {
   public:
    explicit TSlider(TRow& row) : Fl_Slider(0, 0, 10, 10), FRow(row) {
      type(FL_HOR_NICE_SLIDER);
      bounds(0, 255);
      step(1);
      // A placeholder: draw shows no knob until the row is known, so this value is not seen as a
      // position.
      value(127);
      // The callback runs during the drag, at each change of value, and not just on release.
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
  Fl_Input* Field = nullptr;  // a joint's value, typed

 private:
  TMotorPanelRow FModel;
  Fl_Box* FLabel;
  Fl_Box* FLimits = nullptr;
  Fl_Box* FValue = nullptr;
  std::string FLabelText, FLimitsText, FValueText;
  bool FKnown = false;
};

// For 10 rows this gives 4 + 140 + 4 + 22 + 4 + 44 + 4 = 222 pixels, at which Layout finds exactly
// 14 for each row.
int TMotorPanel::MinimumHeight(std::size_t rows) {
  return kMargin + static_cast<int>(rows) * kMinRow + kMargin + kButton + kMargin + kStatus + kMargin;
}

TMotorPanel::TMotorPanel(int x, int y, int h, const std::vector<TMotorPanelRow>& rows,
                         std::function<void(std::uint32_t, std::int32_t)> move,
                         std::function<void(std::span<const TJointValue>)> moveJoints)
    : Fl_Group(x, y, Width, h), FRows(rows), FMove(std::move(move)), FMoveJoints(std::move(moveJoints)) {
  box(FL_FLAT_BOX);
  // Goes through the member copy and not the parameter: a row's label points into the Label string
  // it is given, which must last as long as the widget. For the same reason FRows must not be
  // changed once the rows exist.
  for (const TMotorPanelRow& r : FRows) {
    auto* row = new TRow(r);
    row->Slider->callback(SliderMoved, this);
    if (row->Field != nullptr) row->Field->callback(ValueTyped, this);
    // A disabled row cannot be dragged or typed into and the button skips it, but it still follows
    // what is received.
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
  // The 127 is a filler; Follow reads an entry only after Received has set its pending flag.
  FReceived.assign(FRows.size(), 127);
  FPending.assign(FRows.size(), false);
  // Comes last because Layout places the button and the status box, which must exist by then.
  Layout();
}

void TMotorPanel::resize(int x, int y, int w, int h) {
  Fl_Widget::resize(x, y, w, h);  // the children are placed by Layout, not scaled
  Layout();
}

void TMotorPanel::Layout() {
  const int available = h() - kStatus - kButton - 4 * kMargin;
  // The rows share the height left over, within 14 to 18 pixels. Ten rows in a panel 400 high have
  // 318 to share, 31 each, and are held to 18. The divisor is at least 1, so an empty panel does
  // not divide by zero.
  const int row = std::clamp(available / std::max<int>(1, static_cast<int>(FRows.size())), kMinRow, kMaxRow);
  int top = y() + kMargin;
  for (TRow* slider : FRowWidgets) {
    // One pixel less than the row's pitch keeps neighbours apart.
    slider->resize(x() + kMargin, top, w() - 2 * kMargin, row - 1);
    top += row;
  }
  if (FEmpty != nullptr) {
    FEmpty->resize(x() + kMargin, top, w() - 2 * kMargin, 4 * kMaxRow);
    top += 4 * kMaxRow;
    // Without rows the button has nothing to move.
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
  // A later position overwrites an earlier one, so Follow shows just the newest. It is stored as
  // received; Follow does the clamping.
  FReceived[row] = position;
  FPending[row] = true;
  FAnyPending = true;
}

void TMotorPanel::Follow() {
  // Spares the scan over the rows when nothing has arrived since the last call.
  if (!FAnyPending) return;
  FAnyPending = false;
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    if (!FPending[i]) continue;
    FPending[i] = false;
    FRowWidgets[i]->SetPosition(std::clamp(FReceived[i], 0, 255));
  }
}

// Shows the value at once, without waiting for Follow. A motor position still pending for the same
// row replaces it at the next Follow.
std::string TMotorPanel::JointReceived(const std::string& joint, float value) {
  for (TRow* row : FRowWidgets)
    if (row->Joint() && row->Model().Joint == joint) {
      row->SetJointValue(value);
      return joint + " = " + row->ValueText();
    }
  return "";
}

bool TMotorPanel::ShowsPosition(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  return row >= 0 && FRowWidgets[static_cast<std::size_t>(row)]->Known();
}

void TMotorPanel::ShowStatus(const std::string& text) {
  // The same text again costs no redraw.
  if (text == FStatusText) return;
  FStatusText = text;
  FStatus->copy_label(FStatusText.c_str());
}

// The row is found by comparing widget pointers. A joint's row also reports its motor position
// here, not a joint value.
void TMotorPanel::SliderMoved(Fl_Widget* slider, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (std::size_t i = 0; i < self->FRowWidgets.size(); ++i)
    if (self->FRowWidgets[i]->Slider == slider) {
      self->FRowWidgets[i]->Show();  // the panel gave it a position
      self->FMove(self->FRows[i].Motor, static_cast<std::int32_t>(self->FRowWidgets[i]->Slider->value()));
    }
}

// Ordinary motors are sent one at a time inside the loop, while joints are gathered and sent in a
// single call after it. Disabled rows keep their position.
void TMotorPanel::CentrePressed(Fl_Widget*, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  std::vector<TJointValue> zeros;  // robot joints go to their rest pose, by name
  for (std::size_t i = 0; i < self->FRows.size(); ++i) {
    if (!self->FRows[i].Enabled) continue;
    // Without a joint callback a joint's row is centred like an ordinary motor, at 127.
    if (self->FRowWidgets[i]->Joint() && self->FMoveJoints) {
      self->FRowWidgets[i]->SetJointValue(0);
      zeros.push_back({self->FRows[i].Joint, 0});
      continue;
    }
    self->FRowWidgets[i]->SetPosition(127);
    self->FMove(self->FRows[i].Motor, 127);
  }
  if (!zeros.empty()) self->FMoveJoints(zeros);
}

void TMotorPanel::ValueTyped(Fl_Widget* input, void* panel) {
  auto* self = static_cast<TMotorPanel*>(panel);
  for (TRow* row : self->FRowWidgets) {
    if (row->Field != input) continue;
    float value;
    if (!row->Model().TypedValue(row->Field->value(), value)) {
      // The message quotes the field, so it has to be built before RestoreField puts the old text
      // back.
      const std::string why = "\"" + std::string(row->Field->value()) + "\" is not a value for " + row->Model().Joint +
                              (row->Model().Sliding ? ": type millimetres, as 12.5" : ": type degrees, as -30");
      self->FSay ? self->FSay(why, true) : self->ShowStatus(why);
      row->RestoreField();
      return;
    }
    row->SetJointValue(value);
    const std::string said = row->Model().Joint + " set to " + row->ValueText();
    self->FSay ? self->FSay(said, false) : self->ShowStatus(said);
    const TJointValue joint{row->Model().Joint, value};
    // The span covers a local, so the callback must use it before returning and not keep it.
    if (self->FMoveJoints) self->FMoveJoints(std::span(&joint, 1));
  }
}

bool TMotorPanel::LimitsShownWhole(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  return row >= 0 && FRowWidgets[static_cast<std::size_t>(row)]->LimitsWhole();
}

bool TMotorPanel::Settable(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  // Asks for the slider's own active flag, which the constructor cleared for disabled rows; an
  // unknown motor gives false.
  return row >= 0 && FRowWidgets[static_cast<std::size_t>(row)]->Slider->active() != 0;
}

std::string TMotorPanel::ShownValue(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  return row < 0 ? "" : FRowWidgets[static_cast<std::size_t>(row)]->ShownValue();
}

std::string TMotorPanel::ShownLabel(std::uint32_t motor) const {
  const std::int32_t row = FRowOfMotor.Find(motor);
  return row < 0 ? "" : FRowWidgets[static_cast<std::size_t>(row)]->ShownLabel();
}

void TMotorPanel::Type(std::uint32_t motor, const std::string& text) {
  const std::int32_t row = FRowOfMotor.Find(motor);
  if (row < 0 || FRowWidgets[static_cast<std::size_t>(row)]->Field == nullptr) return;
  FRowWidgets[static_cast<std::size_t>(row)]->Field->value(text.c_str());
  // Setting the field's text does not run its callback, so the handler is called directly, as
  // Enter would.
  ValueTyped(FRowWidgets[static_cast<std::size_t>(row)]->Field, this);
}

TMotorPanel* MotorPanelForSession(int x, int h, TLiveSession& session, const TSkeleton& skeleton,
                                  std::function<void(const std::exception&)> error, std::function<void()> changed) {
  // The callbacks hold the session by reference, so it must outlive the panel. The error and
  // changed functions are copied.
  const auto apply = [&session, error, changed](const auto& act) {
    try {
      act(std::chrono::steady_clock::now());
    } catch (const std::exception& e) {
      error(e);
    }
    // Reached after a failure too, so the owner is told in either case.
    changed();
  };
  return new TMotorPanel(
      x, 0, h, MotorPanelRows(session.Map(), &skeleton, session.Figure().Kind == TFigureKind::Doll),
      [&session, apply](std::uint32_t motor, std::int32_t position) {
        const TMotorMessage message{motor, position};
        apply([&](auto now) { session.Live().Apply(std::span(&message, 1), TLiveModel::TSource::Panel, now); });
      },
      [&session, apply](std::span<const TJointValue> joints) {
        apply([&](auto now) { session.Live().ApplyJoints(joints, TLiveModel::TSource::Panel, now); });
      });
}

}  // namespace quillo
