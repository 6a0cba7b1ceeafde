#include "app/main_window.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/exceptions.h"

namespace quillo {

namespace {

// The start-up layout: the window's client size, the side panel's width and
// the bottom panel's height (the view takes the rest).
constexpr int kDesignWidth = 515, kDesignHeight = 418, kSideWidth = 107, kBottomHeight = 41;

// The right edge every inspector text must stay within: the side panel's
// edge less a margin, relative to the panel.
constexpr int kPanelTextRight = kSideWidth - 3;

// Gives `widget` a label size (its own at most, 8 at least) at which its
// label, drawn from `textLeft` (relative to the panel at `panelX`), ends
// before the panel's edge, and makes the widget reach that edge so that
// nothing clips the text.
void FitPanelText(Fl_Widget& widget, int panelX, int textLeft, int largest) {
  widget.size(panelX + kPanelTextRight - widget.x(), widget.h());
  const char* text = widget.label();
  int size = largest;
  for (; size > 8; --size) {
    fl_font(widget.labelfont(), size);
    int w = 0, h = 0;
    fl_measure(text != nullptr ? text : "", w, h, 0);
    if (textLeft + w <= kPanelTextRight) break;
  }
  widget.labelsize(size);
  widget.redraw_label();
}

// The windows alive, on the UI thread: a wake-up queued for a window that is
// gone finds it missing.
std::set<TFormZELK001*>& LiveForms() {
  static std::set<TFormZELK001*> forms;
  return forms;
}

}  // namespace

// ---- Start-up

TFormZELK001::TFormZELK001(const TViewerOptions& options)
    : Fl_Double_Window(237, 105, kDesignWidth, kDesignHeight, "FormZELK001"),
      FOptions(options),
      FClock(options.MaxFps, std::chrono::steady_clock::now()) {
  xclass("TFormZELK001");
  LiveForms().insert(this);
  FViewer.Camera = &FScene.GLCamera1;
  FViewer.OnInvalidate = [this] { Invalidate(); };
  std::optional<TStartedFigure> figure = Start();  // first: the built-in doll is read while the window is made
  BuildControls();
  if (FOptions.MotorPanel) size(w() + TMotorPanel::Width, h());  // the panel's room, whenever it comes
  if (FStartError.empty() && figure) Connect(std::move(*figure));
}

std::optional<TStartedFigure> TFormZELK001::Start() {
  TFigureStartOptions start;
  start.Model = FOptions.Model;
  start.DollFolder = FOptions.DollFolder;
  start.RosPackagePath = FOptions.RosPackagePath;
  TLiveSessionOptions session;
  session.Port = FOptions.Port;
  session.Record = FOptions.Record;
  session.RecordOverwrite = FOptions.RecordOverwrite;
  if (!FOptions.Web.empty()) session.Web = TWebViewOptions{FOptions.Web};
  const TModelOptions& model = FOptions.Model;
  if (model.Model.empty() && model.Adds.empty() && model.MotorMap.empty() && FOptions.Play.empty() &&
      FOptions.Web.empty()) {
    // The built-in doll alone, read while the window opens; nothing of the
    // user's can fail in it. A failed step is shown and the window goes on
    // with what was read.
    FLoader = std::jthread([this, start]() mutable {
      TStartedFigure figure;
      try {
        figure = StartFigure(FScene.Actor1, start);
      } catch (const std::exception& e) {
        FLoadError = e.what();
        start.Model.MotorMap.clear();
        figure = BindFigure(FScene.Actor1, start);
      }
      FLoading.set_value(std::move(figure));
      Fl::awake(Awake, this);
    });
  }
  try {
    FSession = std::make_unique<TLiveSession>(session);
  } catch (const std::exception& e) {
    FStartError = e.what();
    return std::nullopt;
  }
  if (FLoader.joinable()) return std::nullopt;
  TStartedFigure figure;
  try {
    figure = FScene.StartUp(start);
  } catch (const std::exception& e) {
    FStartError = e.what();
    return std::nullopt;
  }
  if (!FOptions.Play.empty() && !FScene.Play(FOptions.Play)) {
    std::string names;
    for (const std::string& name : FScene.AnimationNames()) names += (names.empty() ? "" : ", ") + name;
    FStartError = "--play: the model has no animation \"" + FOptions.Play + "\"" +
                  (names.empty() ? " (it has none)" : " (it has " + names + ")");
    return std::nullopt;
  }
  try {
    FSession->Start(FScene.Actor1, std::move(figure), Sinks(), [this] { Fl::awake(Awake, this); });
  } catch (const std::exception& e) {
    FStartError = std::string("--web ") + e.what();
    return std::nullopt;
  }
  return FSession->Figure();
}

// The figure is ready: it is shown, the session runs on it and the window's
// handlers are connected.
void TFormZELK001::Connect(TStartedFigure figure) {
  FReady = true;
  FSceneLoaded = std::chrono::steady_clock::now();
  for (const std::string& line : figure.Lines()) std::fprintf(stderr, "quillo: %s\n", line.c_str());
  if (!FSession->Started()) FSession->Start(FScene.Actor1, std::move(figure), Sinks());
  for (const std::string& line : FSession->Lines()) std::fprintf(stderr, "quillo: %s\n", line.c_str());
  FViewer.SetWorld(&FScene.GLWorld1);

  // The motor panel, built hidden beside the side panel.
  begin();
  FMotorPanel = new TMotorPanel(w(), 0, h(), MotorPanelRows(FSession->Map()),
                                [this](std::uint32_t motor, std::int32_t position) {
                                  const TMotorMessage message{motor, position};
                                  ApplyMotorMessages(std::span(&message, 1), true);
                                });
  end();
  if (!FOptions.MotorPanel) FMotorPanel->hide();  // else its room was kept from the start

  // The handlers.
  FBoneNumberEdit->when(FL_WHEN_CHANGED);
  FBoneNumberEdit->callback([](Fl_Widget*, void* self) { static_cast<TFormZELK001*>(self)->BoneNumberChanged(); },
                            this);
  FApplyButton->callback([](Fl_Widget*, void* self) { static_cast<TFormZELK001*>(self)->ApplyClicked(); }, this);
  FSkeletonCheck->callback(
      [](Fl_Widget*, void* self) {
        auto* form = static_cast<TFormZELK001*>(self);
        form->FLogic.ShowSkeleton(form->FSkeletonCheck->value() != 0);
        form->Invalidate();
      },
      this);
  for (int socket : FSession->Link().Descriptors()) Fl::add_fd(socket, FL_READ, Readable, this);
  FStatusLine.SetListening("Listening on UDP port " + std::to_string(FSession->Link().Port()) + " (loopback)");
  FView->Connect(*this);

  if (FOptions.Inspector) {
    // The inspector starts with bone 0 and, its box ticked, the skeleton drawn.
    BoneNumberChanged();
    FLogic.ShowSkeleton(FSkeletonCheck->value() != 0);
  }
  Layout();
  const std::string missing = FSession->Figure().MissingSummary();
  if (!missing.empty()) {
    SayStatus(missing);
    if (FOptions.Dialogs) {
      std::string lines;
      for (const std::string& line : FSession->Figure().Lines(false, false)) lines += line + "\n";
      fl_message_title(("Quillo: " + missing.substr(0, missing.find(':'))).c_str());
      fl_alert("%s", lines.c_str());
    }
  }
  FLastStep = std::chrono::steady_clock::now();
  FClock.SetPlaying(FScene.Playing());
  UpdateBottomLine();
  Invalidate();
  Fl::add_timeout(1.0, Tick, this);
  for (const TKeyAction action : FEarlyKeys) Do(action);
  FEarlyKeys.clear();
}

TLiveModel::TSinks TFormZELK001::Sinks() {
  TLiveModel::TSinks sinks;
  sinks.Error = [this](const std::exception& e) { ShowError(e); };
  sinks.Note = [this](const std::string& line) { SayStatus(line); };
  sinks.Applying = [this](std::span<const TMotorMessage> messages, TLiveModel::TSource source) {
    if (FScene.Playing()) {
      FScene.SetPlaying(false);  // the live doll wins
      FClock.SetPlaying(false);
      SayStatus("Paused: a motor message arrived (Space plays on)");
    }
    if (source == TLiveModel::TSource::Panel) {
      for (const TMotorMessage& message : messages) FStatusLine.PanelMessage(message);
    } else {
      FStatusLine.LinkMessages(messages);
      for (const TMotorMessage& message : messages) FMotorPanel->Received(message.Motor, message.Position);
    }
    Invalidate();
  };
  return sinks;
}

// The loading worker finished, or pages sent motor messages.
void TFormZELK001::Awake(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  if (!LiveForms().contains(self) || !self->FStartError.empty()) return;
  if (self->FReady) {
    self->FSession->PageMessages(std::chrono::steady_clock::now());
    return;
  }
  TStartedFigure figure = self->FLoading.get_future().get();
  if (!self->FLoadError.empty()) self->ShowError(Exception(self->FLoadError));
  self->FScene.Present(figure);
  self->Connect(std::move(figure));
}

TFormZELK001::~TFormZELK001() {
  LiveForms().erase(this);
  if (FLoader.joinable()) FLoader.join();
  if (FSession) {
    try {
      FSession->Finish();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillo: %s\n", e.what());
    }
    for (int socket : FSession->Link().Descriptors()) Fl::remove_fd(socket);
    FSession.reset();
  }
  Fl::remove_timeout(StepCallback, this);
  Fl::remove_idle(StepCallback, this);
  Fl::remove_timeout(SettleCallback, this);
  Fl::remove_timeout(Tick, this);
  Fl::remove_timeout(KeepMinimum, this);
}

void TFormZELK001::BuildControls() {
  begin();
  FView = new TGLViewWidget(0, 0, kDesignWidth - kSideWidth, kDesignHeight - kBottomHeight);
  const int px = kDesignWidth - kSideWidth;  // the side panel's left edge
  FSidePanel = new Fl_Group(px, 0, kSideWidth, kDesignHeight - kBottomHeight);
  FTitleLabel = new TCaptionBox(px, 0, kSideWidth, 32, "\r\nQuillo");
  FTitleLabel->labelfont(FL_HELVETICA_BOLD);
  FTitleLabel->labelsize(13);
  FTitleLabel->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
  for (int k = 0; k < 3; ++k) {
    FRotationEdits[static_cast<std::size_t>(k)] = new Fl_Input(px + 16, 136 + 32 * k, 80, 23);
    FRotationEdits[static_cast<std::size_t>(k)]->value("Edit2");
    FRotationEdits[static_cast<std::size_t>(k)]->textsize(12);
  }
  FSkeletonCheck = new Fl_Check_Button(px + 16, 240, 81, 17, "Skeleton");
  FBoneNumberEdit = new Fl_Int_Input(px + 16, 272, 50, 24);
  FBoneNameLabel = new Fl_Box(px + 16, 304, 80, 16, "Label2");
  FApplyButton = new Fl_Button(px + 16, 328, 75, 25, "Button1");
  FSkeletonCheck->value(1);
  FBoneNumberEdit->value("0");
  FBoneNameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  if (FOptions.Inspector) {
    // Captions of the shown inspector: what each field holds.
    const auto caption = [this](int x, int y, int w, const char* text, Fl_Align align) {
      auto* box = new Fl_Box(x, y, w, 16, text);
      box->labelsize(10);
      box->align(align | FL_ALIGN_INSIDE);
      FInspectorCaptions.push_back(box);
    };
    caption(px + 4, 118, 100, "Rotation (radians)", FL_ALIGN_LEFT);
    caption(px + 2, 139, 14, "x", FL_ALIGN_CENTER);
    caption(px + 2, 171, 14, "y", FL_ALIGN_CENTER);
    caption(px + 2, 203, 14, "z", FL_ALIGN_CENTER);
    caption(px + 68, 276, 36, "bone", FL_ALIGN_LEFT);
    FApplyButton->label("Apply");
  }
  FSidePanel->end();
  FSidePanel->resizable(nullptr);
  FBottomPanel = new Fl_Group(0, kDesignHeight - kBottomHeight, kDesignWidth, kBottomHeight);
  FStatusLabel = new Fl_Box(8, kDesignHeight - kBottomHeight + 4, 300, 33);
  FStatusLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  FStatusLabel->labelsize(11);
  FFrameLabel = new Fl_Box(320, kDesignHeight - kBottomHeight + 16, 120, 16, "Label3");
  FFrameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  FBottomPanel->end();
  FBottomPanel->resizable(nullptr);
  end();
  resizable(FView);

  // The texts of the inspector fit the panel: "Skeleton" here (its box comes
  // first), a long bone name when one is shown.
  FitPanelText(*FSkeletonCheck, px, 16 + 22, FSkeletonCheck->labelsize());
  FSidePanel->init_sizes();

  if (!FOptions.Inspector)
    for (Fl_Widget* hidden :
         std::initializer_list<Fl_Widget*>{FBoneNameLabel, FSkeletonCheck, FBoneNumberEdit, FRotationEdits[0],
                                           FRotationEdits[1], FRotationEdits[2], FApplyButton, FFrameLabel})
      hidden->hide();
}

// ---- Layout

void TFormZELK001::resize(int x, int y, int w, int h) {
  // The smallest size that holds every panel whole, also where no window
  // manager keeps to the size range asked for: the window is laid out at
  // that size and, once the toolkit has taken the smaller one, made so.
  const bool small = w < FMinWidth || h < FMinHeight;
  Fl_Double_Window::resize(x, y, std::max(w, FMinWidth), std::max(h, FMinHeight));
  Layout();
  if (small && shown()) Fl::add_timeout(0.0, KeepMinimum, this);
}

void TFormZELK001::KeepMinimum(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  if (self->shown()) XResizeWindow(fl_display, fl_xid(self), self->w(), self->h());
}

bool TFormZELK001::MotorPanelShown() const { return FMotorPanel != nullptr && FMotorPanel->visible(); }

void TFormZELK001::Layout() {
  // The panel's room is kept while the figure is read, when it is to be shown.
  const int panel = MotorPanelShown() || (!FReady && FOptions.MotorPanel) ? TMotorPanel::Width : 0;
  const int viewWidth = w() - kSideWidth - panel, viewHeight = h() - kBottomHeight;
  FView->resize(0, 0, viewWidth, viewHeight);
  FSidePanel->resize(viewWidth, 0, kSideWidth, viewHeight);
  FBottomPanel->resize(0, viewHeight, w() - panel, kBottomHeight);
  if (FMotorPanel != nullptr) FMotorPanel->resize(w() - TMotorPanel::Width, 0, TMotorPanel::Width, h());
  FScene.ViewWidth = viewWidth;
  FScene.ViewHeight = viewHeight;
  UpdateMinimum();
  redraw();
}

void TFormZELK001::UpdateMinimum() {
  const bool panel = MotorPanelShown();
  FMinWidth = kDesignWidth + (panel ? TMotorPanel::Width : 0);
  FMinHeight = std::max(kDesignHeight, panel ? TMotorPanel::MinimumHeight(FMotorPanel->Rows()) : 0);
  size_range(FMinWidth, FMinHeight);
}

TFormZELK001::TSnapshot TFormZELK001::Snapshot() const {
  const auto box = [](const Fl_Widget* w) {
    return w == nullptr ? TBox{} : TBox{w->x(), w->y(), w->w(), w->h(), w->visible() != 0};
  };
  const auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  TSnapshot s;
  s.Caption = text(label());
  for (const Fl_Box* caption : FInspectorCaptions)
    if (caption->visible()) s.InspectorCaptions.push_back(text(caption->label()));
  s.BoneNumber = text(FBoneNumberEdit->value());
  s.BoneName = text(FBoneNameLabel->label());
  s.ApplyCaption = text(FApplyButton->label());
  for (std::size_t k = 0; k < 3; ++k) s.Rotations[k] = text(FRotationEdits[k]->value());
  s.BottomStatus = text(FStatusLabel->label());
  s.Frame = text(FFrameLabel->label());
  s.View = box(FView);
  s.SidePanel = box(FSidePanel);
  s.BottomPanel = box(FBottomPanel);
  s.MotorPanel = box(FMotorPanel);
  s.FrameLabel = box(FFrameLabel);
  s.MinWidth = FMinWidth;
  s.MinHeight = FMinHeight;
  return s;
}

void TFormZELK001::ShowMotorPanel(bool show) {
  if (FMotorPanel == nullptr || show == MotorPanelShown()) return;
  if (show) {
    FMotorPanel->show();
    UpdateMinimum();
    size(w() + TMotorPanel::Width, h());
  } else {
    FMotorPanel->hide();
    UpdateMinimum();
    size(w() - TMotorPanel::Width, h());
  }
  Layout();
  Invalidate();
}

// ---- Keys

int TFormZELK001::handle(int event) {
  if (event == FL_SHOW) {
    FClock.SetVisible(true);
    Schedule();
  }
  // Keys no control took come here as shortcuts, whatever has the focus.
  if (event != FL_SHORTCUT) return Fl_Double_Window::handle(event);
  if (Fl::event_key() == FL_Escape) return 1;  // kept: a stray key press must not end a session
  const bool control = (Fl::event_state() & FL_CTRL) != 0;
  if (!control && (Fl::event_state() & FL_ALT) != 0) return Fl_Double_Window::handle(event);
  const std::optional<TKeyAction> action = KeyAction(Fl::event_key(), Fl::event_text(), control);
  if (!action) return Fl_Double_Window::handle(event);
  if (FReady)
    Do(*action);
  else
    FEarlyKeys.push_back(*action);  // pressed while the figure was read: done once it is shown
  return 1;
}

void TFormZELK001::Do(TKeyAction action) {
  if (!FReady) return;
  switch (action) {
    case TKeyAction::Screenshot: FView->RequestScreenshot(FOptions.LaunchFolder); break;
    case TKeyAction::Home: FScene.ResetCamera(); break;
    case TKeyAction::Frame: FScene.FrameModel(); break;
    case TKeyAction::Follow:
      FScene.SetFollow(!FScene.Following());
      SayStatus(FScene.Following() ? "The camera follows the model (T)" : "The camera no longer follows the model (T)");
      break;
    case TKeyAction::MotorPanel: ShowMotorPanel(!MotorPanelShown()); break;
    case TKeyAction::Grid:
      FScene.XYZGrid1.Visible = !FScene.XYZGrid1.Visible;
      SayStatus(FScene.XYZGrid1.Visible ? "The grid is shown (G)" : "The grid is hidden (G)");
      break;
    case TKeyAction::PlayPause:
      if (FScene.CurrentAnimation().empty())
        FScene.ChooseAnimation(0);
      else
        FScene.SetPlaying(!FScene.Playing());
      if (FScene.CurrentAnimation().empty()) SayStatus("The model has no animation to play");
      break;
    case TKeyAction::PreviousAnimation: FScene.ChooseAnimation(-1); break;
    case TKeyAction::NextAnimation: FScene.ChooseAnimation(1); break;
    case TKeyAction::Keys: ShowKeys(); return;
    case TKeyAction::Quit: hide(); return;
  }
  if (action == TKeyAction::PlayPause || action == TKeyAction::PreviousAnimation ||
      action == TKeyAction::NextAnimation) {
    const std::string playback = FScene.PlaybackCaption();
    if (!playback.empty()) SayStatus(playback);
  }
  FClock.SetPlaying(FScene.Playing());
  UpdateBottomLine();
  Invalidate();
}

void TFormZELK001::ShowKeys() {
  const std::string keys = KeysHelp();
  if (!FOptions.Dialogs) {
    std::fprintf(stderr, "%s", keys.c_str());
    return;
  }
  fl_message_title("Quillo: keys and mouse");
  fl_message_font(FL_COURIER, 12);  // the columns line up
  fl_message("%s", keys.c_str());
  fl_message_font(FL_HELVETICA, FL_NORMAL_SIZE);
}

void TFormZELK001::SayStatus(const std::string& text) {
  std::fprintf(stderr, "quillo: %s\n", text.c_str());  // the whole text, once
  fl_font(FStatusLabel->labelfont(), FStatusLabel->labelsize());
  FStatusText = FitText(text, FStatusLabel->w() - 4, [](const std::string& t) { return fl_width(t.c_str()); });
  FStatusLabel->label(FStatusText.c_str());
}

void TFormZELK001::UpdateBottomLine() {
  const std::string playback = FScene.PlaybackCaption();
  if (!playback.empty() && playback != FStatusText) {
    FStatusText = playback;
    FStatusLabel->label(FStatusText.c_str());
  }
  if (FLogic.FrameCaption() != FFrameText) {
    FFrameText = FLogic.FrameCaption();
    FFrameLabel->label(FFrameText.c_str());
  }
  if (!playback.empty() && !FFrameLabel->visible()) FFrameLabel->show();  // the frame beside the animation's name
}

// ---- The inspector

void TFormZELK001::BoneNumberChanged() {
  try {
    if (const std::optional<TJointView> view = FLogic.SelectBone(FBoneNumberEdit->value())) ShowJoint(*view);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TFormZELK001::ShowJoint(const TJointView& view) {
  FBoneNameLabel->copy_label(view.BoneName.c_str());
  FitPanelText(*FBoneNameLabel, FSidePanel->x(), 16 + 3, FL_NORMAL_SIZE);
  FSidePanel->init_sizes();
  for (std::size_t k = 0; k < 3; ++k) FRotationEdits[k]->value(view.Rotation[k].c_str());
}

void TFormZELK001::ApplyClicked() {
  try {
    FLogic.ApplyRotation(FBoneNumberEdit->value(),
                         {FRotationEdits[0]->value(), FRotationEdits[1]->value(), FRotationEdits[2]->value()});
  } catch (const std::exception& e) {
    ShowError(e);
  }
  Invalidate();
}

// ---- Errors

void TFormZELK001::ShowError(const std::exception& error) {
  const std::string message = std::string("quillo: ") + error.what();
  const auto now = TErrorThrottle::TClock::now();
  if (const std::optional<std::string> line = FErrors.Report(message, now)) std::fprintf(stderr, "%s\n", line->c_str());
  if (!FOptions.Dialogs || !FErrors.MayAlert(message, now)) return;
  FErrors.AlertRaised();  // the frame loop goes on while the alert is up
  fl_alert("%s", message.c_str());
  FErrors.AlertDismissed(message, TErrorThrottle::TClock::now());
}

// ---- The frame loop

void TFormZELK001::Invalidate() {
  FClock.Invalidate();
  Schedule();
}

// One step at the time the clock says: at once as an idle callback (which
// lets every waiting event through first), later as a timeout; none when
// nothing is due. Never a zero timeout from inside a step, which the toolkit
// would run again before it ever waits for events.
void TFormZELK001::Schedule() {
  FClock.SetVisible(FView->visible_r() != 0);
  const std::optional<TFrameClock::TTime> next = FClock.NextStep();
  if (FStepScheduled) {
    Fl::remove_timeout(StepCallback, this);
    Fl::remove_idle(StepCallback, this);
    FStepScheduled = false;
  }
  if (!next) return;
  const double wait = std::chrono::duration<double>(*next - std::chrono::steady_clock::now()).count();
  FStepScheduled = true;
  FStepIdle = wait <= 0;
  if (FStepIdle)
    Fl::add_idle(StepCallback, this);
  else
    Fl::add_timeout(wait, StepCallback, this);
}

void TFormZELK001::StepCallback(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  if (self->FStepIdle) Fl::remove_idle(StepCallback, form);
  self->FStepScheduled = false;
  self->StepFrame();
}

void TFormZELK001::StepFrame() {
  const auto now = std::chrono::steady_clock::now();
  const double delta = std::chrono::duration<double>(now - FLastStep).count();
  FLastStep = now;
  try {
    if (delta > 0) {
      FTime += delta;
      FScene.GLWorld1.Progress(delta, FTime);
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  if (FScene.Playing()) FSession->Live().PublishPose();  // the animation's frame
  if (FScene.FollowStep()) FClock.Invalidate();  // the followed model moved
  if (MotorPanelShown()) FMotorPanel->Follow();  // the link's positions, at most once a frame
  UpdateBottomLine();
  FClock.SetVisible(FView->visible_r() != 0);
  if (FClock.Step(now)) FView->redraw();
  Schedule();
}

void TFormZELK001::DrawView(int width, int height, bool newContext) {
  if (newContext) {
    FViewer.ReleaseGLHandles();  // a new context: upload again
    // At a frame cap, swaps wait for the display's refresh where the driver can.
    const char* control = SetSwapInterval(FOptions.MaxFps > 0 ? 1 : 0);
    if (FOptions.Stats) std::fprintf(stderr, "quillo: swap control: %s\n", control);
  }
  try {
    FViewer.Render(width, height);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TFormZELK001::ViewDrawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  FStats.FrameDrawn(start, end);
  if (FOptions.Stats && !FFirstFrameSaid) {
    FFirstFrameSaid = true;
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    std::fprintf(stderr,
                 "quillo: start-up: the first frame was swapped %.0f ms after the program started (%.0f ms to main, "
                 "%.0f ms until the window was shown, the model read meanwhile and joined %.0f ms after main, "
                 "%.0f ms until the first frame began, %.0f ms drawing it: OpenGL set-up, picture upload)\n",
                 ms(FOptions.Started, end), ms(FOptions.Started, FOptions.MainEntered),
                 ms(FOptions.MainEntered, FShown), ms(FOptions.MainEntered, FSceneLoaded), ms(FShown, start),
                 ms(start, end));
  }
}

void TFormZELK001::ViewMouseDown(int x, int y) { FLogic.MouseDown(x, y); }

void TFormZELK001::ViewMouseMove(bool held, int x, int y) {
  FLogic.MouseMove(held, x, y);
  if (held) Invalidate();  // the camera orbited
}

void TFormZELK001::ViewMouseUp(int x, int y) {
  const int lastX = FLogic.LastMouseX, lastY = FLogic.LastMouseY;
  FLogic.MouseUp(x, y);
  if (x != lastX || y != lastY) Invalidate();  // the rest of the drag
}

void TFormZELK001::ViewWheel(int steps) {
  if (FScene.Zoom(static_cast<float>(steps))) Invalidate();
}

void TFormZELK001::Tick(void* form) {
  static_cast<TFormZELK001*>(form)->EverySecond();
  Fl::repeat_timeout(1.0, Tick, form);
}

void TFormZELK001::EverySecond() {
  const auto now = std::chrono::steady_clock::now();
  FCaption = TDollWindowLogic::FrameRateCaption(static_cast<float>(FClock.Rate(now)));
  label(FCaption.c_str());
  FClock.ResetRate(now);
  FViewer.ResetFrameRate();
  FStatusLine.SetIgnored(FSession->Link().Refused());
  const std::string status = FStatusLine.Second();
  if (MotorPanelShown()) FMotorPanel->ShowStatus(status);
  try {
    FSession->EverySecond();  // the recording: at most the last second is lost in a crash
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // The figures start again each second, wanted or not, so that they never pile up.
  const std::string figures = FStats.Report(now);
  if (FOptions.Stats) std::fprintf(stderr, "quillo: %s\n", figures.c_str());
  for (const std::string& line : FErrors.Flush(TErrorThrottle::TClock::now()))
    std::fprintf(stderr, "%s\n", line.c_str());
}

// ---- Motor messages

void TFormZELK001::Readable(int socket, void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  const auto arrival = std::chrono::steady_clock::now();
  const TLiveSession::TRead read = self->FSession->Readable(socket, arrival);
  if (read.Messages.empty()) return;
  self->FStats.MessagesArrived(arrival, static_cast<int>(read.Messages.size()), self->FView->visible_r() != 0);
  self->Settle();
}

// The link's burst applied when it is due, or a timeout for then.
void TFormZELK001::Settle() {
  Fl::remove_timeout(SettleCallback, this);
  const auto now = std::chrono::steady_clock::now();
  if (const std::optional<TLiveModel::TClock::time_point> due = FSession->Live().Settle(now))
    Fl::add_timeout(std::max(1e-4, std::chrono::duration<double>(*due - now).count()), SettleCallback, this);
}

void TFormZELK001::SettleCallback(void* form) { static_cast<TFormZELK001*>(form)->Settle(); }

void TFormZELK001::ApplyMotorMessages(std::span<const TMotorMessage> messages, bool fromPanel) {
  if (!FReady) return;
  FSession->Live().Apply(messages, fromPanel ? TLiveModel::TSource::Panel : TLiveModel::TSource::Link,
                         std::chrono::steady_clock::now());
}

}  // namespace quillo
