/*
 * Lays out a narrow column of controls at fixed offsets and turns their events into calls on the
 * window's logic. Connect must come before the controls are used, because the handlers rely on the
 * pointer and the two functions it stores. A bone number goes to SelectBone, whose result
 * ShowJoint writes into the name and the three rotation fields; the button sends those fields back
 * as text. Exceptions from selecting or applying go to FError.
 */
#include "app/side_panel.h"

#include <FL/fl_draw.H>

namespace quillo {

namespace {

// The right edge every text must stay within: the panel's edge less a
// margin, relative to the panel.
constexpr int kTextRight = TSidePanel::Width - 3;

}  // namespace

// The controls are created in both modes and merely hidden without the inspector, so Connect and
// Texts can use their pointers without checking.
TSidePanel::TSidePanel(int x, int y, int h, bool inspector) : Fl_Group(x, y, Width, h), FInspector(inspector) {
  FTitleLabel = new TCaptionBox(x, y, Width, 32, "\r\nQuillo");
  FTitleLabel->labelfont(FL_HELVETICA_BOLD);
  FTitleLabel->labelsize(13);
  FTitleLabel->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
  for (int k = 0; k < 3; ++k) {
    FRotationEdits[static_cast<std::size_t>(k)] = new Fl_Input(x + 16, y + 136 + 32 * k, 80, 23);
    // Filler text, replaced when ShowJoint runs.
    FRotationEdits[static_cast<std::size_t>(k)]->value("Edit2");
    FRotationEdits[static_cast<std::size_t>(k)]->textsize(12);
  }
  FSkeletonCheck = new Fl_Check_Button(x + 16, y + 240, 81, 17, "Skeleton");
  FBoneNumberEdit = new Fl_Int_Input(x + 16, y + 272, 50, 24);
  FBoneNameLabel = new Fl_Box(x + 16, y + 304, 80, 16, "Label2");
  FApplyButton = new Fl_Button(x + 16, y + 328, 75, 25, "Button1");
  // Connect reads this tick and the bone number 0 below as the starting state.
  FSkeletonCheck->value(1);
  FBoneNumberEdit->value("0");
  FBoneNameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  if (inspector) {
    // Captions of the shown inspector: what each field holds.
    const auto caption = [this, x, y](int left, int top, int w, const char* text, Fl_Align align) {
      // The box keeps the pointer to its text; that works here because the captions are string
      // literals.
      auto* box = new Fl_Box(x + left, y + top, w, 16, text);
      box->labelsize(10);
      box->align(align | FL_ALIGN_INSIDE);
      FCaptions.push_back(box);
    };
    caption(4, 118, 100, "Rotation (radians)", FL_ALIGN_LEFT);
    caption(2, 139, 14, "x", FL_ALIGN_CENTER);
    caption(2, 171, 14, "y", FL_ALIGN_CENTER);
    caption(2, 203, 14, "z", FL_ALIGN_CENTER);
    caption(68, 276, 36, "bone", FL_ALIGN_LEFT);
    FApplyButton->label("Apply");
  }
  end();
  resizable(nullptr);
  // "Skeleton" fits (its box comes first); a long bone name when one is shown.
  FitText(*FSkeletonCheck, 16 + 22, FSkeletonCheck->labelsize());
  // FitText has changed a child's width, so the group must drop the sizes it remembered.
  init_sizes();
  if (!inspector)
    for (Fl_Widget* hidden :
         std::initializer_list<Fl_Widget*>{FBoneNameLabel, FSkeletonCheck, FBoneNumberEdit, FRotationEdits[0],
                                           FRotationEdits[1], FRotationEdits[2], FApplyButton})
      hidden->hide();
}

void TSidePanel::Connect(TDollWindowLogic& logic, std::function<void(const std::exception&)> error,
                         std::function<void()> changed) {
  // Kept as a pointer, so the logic must outlive the panel's use.
  FLogic = &logic;
  FError = std::move(error);
  FChanged = std::move(changed);
  // The bone is selected at each keystroke, without waiting for Enter.
  FBoneNumberEdit->when(FL_WHEN_CHANGED);
  FBoneNumberEdit->callback([](Fl_Widget*, void* self) { static_cast<TSidePanel*>(self)->BoneNumberChanged(); }, this);
  FApplyButton->callback([](Fl_Widget*, void* self) { static_cast<TSidePanel*>(self)->ApplyClicked(); }, this);
  FSkeletonCheck->callback(
      [](Fl_Widget*, void* self) {
        auto* panel = static_cast<TSidePanel*>(self);
        panel->FLogic->ShowSkeleton(panel->FSkeletonCheck->value() != 0);
        panel->FChanged();
      },
      this);
  // Runs after the members are set, since selecting a bone uses FLogic and may call FError.
  if (FInspector) {
    BoneNumberChanged();
    FLogic->ShowSkeleton(FSkeletonCheck->value() != 0);
  }
}

// Widens the widget to the text limit, then tries sizes downwards until the label fits. The limit
// is 104 pixels from the panel's left, so a bone name starting at 19 has 85.
void TSidePanel::FitText(Fl_Widget& widget, int textLeft, int largest) {
  widget.size(x() + kTextRight - widget.x(), widget.h());
  const char* text = widget.label();
  int size = largest;
  // Size 8 is taken without measuring, so a very long name can still run past the limit.
  for (; size > 8; --size) {
    fl_font(widget.labelfont(), size);
    // A width of 0 tells fl_measure not to wrap the text.
    int w = 0, h = 0;
    fl_measure(text != nullptr ? text : "", w, h, 0);
    if (textLeft + w <= kTextRight) break;
  }
  widget.labelsize(size);
  widget.redraw_label();
}

void TSidePanel::TypeBoneNumber(const std::string& text) {
  FBoneNumberEdit->value(text.c_str());
  BoneNumberChanged();
}

void TSidePanel::BoneNumberChanged() {
  // The number as it reads ("20", not "020" after typing behind the 0 shown).
  const std::string typed = FBoneNumberEdit->value();
  const std::size_t first = typed.find_first_not_of('0');
  if (typed.starts_with('0')) {  // "0" itself stays as it is
    // "020" has its first other digit at index 1 and becomes "20"; "000" has none and becomes "0".
    // Setting the field from code does not run the callback again.
    const std::string plain = first == std::string::npos ? "0" : typed.substr(first);
    FBoneNumberEdit->value(plain.c_str());
    // Puts the cursor behind the number, so typing goes on at its end.
    FBoneNumberEdit->position(static_cast<int>(plain.size()));
  }
  try {
    // When no joint comes back, the name and rotations shown before stay.
    if (const std::optional<TJointView> view = FLogic->SelectBone(FBoneNumberEdit->value())) ShowJoint(*view);
  } catch (const std::exception& e) {
    FError(e);
  }
}

void TSidePanel::ShowJoint(const TJointView& view) {
  FBoneNameLabel->copy_label(view.BoneName.c_str());
  // Starts from the normal size each time, so a short name grows back after a long one.
  FitText(*FBoneNameLabel, 16 + 3, FL_NORMAL_SIZE);
  init_sizes();
  for (std::size_t k = 0; k < 3; ++k) FRotationEdits[k]->value(view.Rotation[k].c_str());
}

void TSidePanel::ApplyClicked() {
  try {
    FLogic->ApplyRotation(FBoneNumberEdit->value(),
                          {FRotationEdits[0]->value(), FRotationEdits[1]->value(), FRotationEdits[2]->value()});
  } catch (const std::exception& e) {
    FError(e);
  }
  // Called after an error as well.
  FChanged();
}

void TSidePanel::ShowFigureName(const std::string& name) { FTitleLabel->copy_tooltip(name.c_str()); }

std::string TSidePanel::FigureName() const {
  // A tooltip never set is null, from which a string must not be built.
  return FTitleLabel->tooltip() != nullptr ? FTitleLabel->tooltip() : "";
}

// Reads the widgets themselves, so hidden fields still give their text; captions count only while
// visible.
TSidePanel::TTexts TSidePanel::Texts() const {
  const auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  TTexts texts;
  for (const Fl_Box* caption : FCaptions)
    if (caption->visible()) texts.Captions.push_back(text(caption->label()));
  texts.BoneNumber = text(FBoneNumberEdit->value());
  texts.BoneName = text(FBoneNameLabel->label());
  texts.ApplyCaption = text(FApplyButton->label());
  for (std::size_t k = 0; k < 3; ++k) texts.Rotations[k] = text(FRotationEdits[k]->value());
  return texts;
}

}  // namespace quillo
